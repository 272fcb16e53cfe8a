import QtQuick
import QtQuick.Controls

// One month of daily totals as a grid of shaded days, with month stepping and the selected
// day's total. Any model with the calendar's properties and slots can drive it.
Column {
    id: root

    required property QtObject calendar
    readonly property real columnSpacing: 6
    readonly property real cellWidth: Math.max(10, (width - 6 * columnSpacing) / 7)

    spacing: 12

    Item {
        width: root.width
        height: 30
        ActionButton {
            id: previous
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.left"
            toolTip: "Previous Month"
            leftPadding: 8
            rightPadding: 8
            onClicked: root.calendar.shiftMonth(-1)
        }
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: root.calendar.monthTitle
            color: Theme.text
            font.pixelSize: Theme.headlineSize
            font.weight: Font.DemiBold
        }
        ActionButton {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.right"
            toolTip: "Next Month"
            leftPadding: 8
            rightPadding: 8
            enabled: root.calendar.canGoForward
            onClicked: root.calendar.shiftMonth(1)
        }
    }

    Row {
        spacing: root.columnSpacing
        Repeater {
            model: root.calendar.weekdaySymbols
            delegate: Text {
                required property string modelData
                textFormat: Text.PlainText
                width: root.cellWidth
                horizontalAlignment: Text.AlignHCenter
                text: modelData
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize
            }
        }
    }

    // One stop for Tab; the arrow keys move the selected day.
    Grid {
        id: grid
        activeFocusOnTab: true
        Accessible.role: Accessible.Table
        Accessible.name: root.calendar.monthTitle
        Accessible.description: root.calendar.selectedText
        Keys.onLeftPressed: root.calendar.moveSelection(-1)
        Keys.onRightPressed: root.calendar.moveSelection(1)
        Keys.onUpPressed: root.calendar.moveSelection(-7)
        Keys.onDownPressed: root.calendar.moveSelection(7)
        // Arriving by Tab shows where the keys start.
        onActiveFocusChanged: if (activeFocus) root.calendar.moveSelection(0)
        columns: 7
        columnSpacing: root.columnSpacing
        rowSpacing: root.columnSpacing
        Repeater {
            model: root.calendar.cells
            delegate: Item {
                id: cell
                required property var modelData
                width: root.cellWidth
                height: 30
                readonly property color shade: Qt.rgba(Theme.accentFill.r, Theme.accentFill.g, Theme.accentFill.b,
                                                       cell.modelData.blank ? 0 : cell.modelData.fillOpacity)

                Rectangle {
                    anchors.fill: parent
                    visible: !cell.modelData.blank
                    radius: 6
                    color: cell.shade
                    border.width: cell.modelData.today ? 1.5 : (cell.modelData.selected ? 1 : 0)
                    border.color: cell.modelData.today ? Theme.accent : Theme.secondaryText
                    Behavior on border.width { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: !cell.modelData.blank
                    text: cell.modelData.day
                    // Black or white after the shade, so every day number keeps its contrast.
                    color: Theme.readableOn(Qt.tint(Theme.cardSolid, cell.shade))
                    font.pixelSize: Theme.captionSize + 1
                }
                Rectangle {
                    visible: cell.modelData.overThreshold
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 3
                    width: 5
                    height: 5
                    radius: 2.5
                    color: Theme.warning
                }
                AbstractButton {
                    id: area
                    anchors.fill: parent
                    enabled: !cell.modelData.blank
                    focusPolicy: Qt.NoFocus
                    Accessible.role: Accessible.Cell
                    Accessible.name: cell.modelData.tooltip
                    onClicked: root.calendar.toggleDay(cell.modelData.key)
                }
                FocusRing {
                    controlRadius: 6
                    focusItem: grid
                    shown: grid.activeFocus && cell.modelData.selected === true
                }
                ToolTip.visible: area.hovered
                ToolTip.text: cell.modelData.tooltip
                ToolTip.delay: 400
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        width: root.width
        visible: text !== ""
        text: root.calendar.selectedText
        color: Theme.secondaryText
        font.pixelSize: Theme.captionSize + 1
    }

    Item {
        width: root.width
        height: totalCaption.implicitHeight
        Text {
            id: totalCaption
            textFormat: Text.PlainText
            text: "Month Total"
            color: Theme.secondaryText
            font.pixelSize: Theme.subheadlineSize
        }
        Text {
            textFormat: Text.PlainText
            anchors.right: parent.right
            text: root.calendar.monthTotalText
            color: Theme.text
            font.pixelSize: Theme.subheadlineSize
            font.weight: Font.DemiBold
        }
    }
}
