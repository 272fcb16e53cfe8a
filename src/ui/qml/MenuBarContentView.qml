import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The panel the tray item opens: current speed, today, this month and the two actions.
Window {
    id: panel

    required property QtObject summary
    // The data plan's line; hidden without one.
    property QtObject plan: null

    signal openDashboardRequested()
    signal quitRequested()

    title: "Brimly"
    width: 280
    height: content.implicitHeight + 32
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: Theme.panel

    component Section: ColumnLayout {
        id: section
        required property string heading
        required property var card
        property int valueSize: 18
        spacing: 3
        Text {
            textFormat: Text.PlainText
            text: section.heading
            color: Theme.secondaryText
            font.pixelSize: Theme.subheadlineSize
            font.weight: Font.DemiBold
        }
        Text {
            textFormat: Text.PlainText
            text: section.card.combinedText
            color: Theme.text
            font.pixelSize: section.valueSize
            font.weight: Font.DemiBold
        }
        StatRow {
            downloadText: section.card.downloadText
            uploadText: section.card.uploadText
            fontSize: Theme.captionSize + 1
        }
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: Theme.cardOutline
    }

    ColumnLayout {
        id: content
        x: 16
        y: 16
        width: panel.width - 32
        spacing: 14

        RowLayout {
            spacing: 8
            Symbol {
                name: "arrow.up.arrow.down.circle.fill"
                color: Theme.accent
                knockout: Theme.panel
                size: 22
            }
            Text {
                textFormat: Text.PlainText
                text: "Brimly"
                color: Theme.text
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
            }
        }

        Section {
            heading: "Current Speed"
            card: panel.summary.currentSpeed
            valueSize: 28
        }

        Divider { }

        Section {
            heading: "Today"
            card: panel.summary.today
        }

        Section {
            heading: "This Month"
            card: panel.summary.thisMonth
        }

        ColumnLayout {
            visible: panel.plan !== null && panel.plan.visible
            spacing: 3
            Text {
                textFormat: Text.PlainText
                text: "Data Plan"
                color: Theme.secondaryText
                font.pixelSize: Theme.subheadlineSize
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "planLine"
                textFormat: Text.PlainText
                Layout.maximumWidth: content.width
                text: panel.plan ? panel.plan.summaryLine : ""
                color: panel.plan && panel.plan.overAllowance ? Theme.destructive : Theme.text
                font.pixelSize: Theme.bodySize
                elide: Text.ElideRight
            }
        }

        Divider { }

        ActionButton {
            Layout.fillWidth: true
            prominent: true
            text: "Open Dashboard"
            symbol: "rectangle.on.rectangle"
            onClicked: panel.openDashboardRequested()
        }

        ActionButton {
            Layout.fillWidth: true
            Layout.topMargin: -8
            plain: true
            text: "Quit Brimly"
            onClicked: panel.quitRequested()
        }
    }

    Shortcut {
        sequence: "Ctrl+O"
        onActivated: panel.openDashboardRequested()
    }
}
