import QtQuick
import QtQuick.Controls

// "Last 24 Hours": download and upload per clock hour, or a note while there is no data.
Card {
    id: root

    required property QtObject viewModel

    implicitHeight: column.height + 2 * padding

    component LegendItem: Row {
        id: legendItem
        required property string title
        required property color swatch
        spacing: 6
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            radius: 3
            color: legendItem.swatch
        }
        Text {
            textFormat: Text.PlainText
            text: legendItem.title
            color: Theme.secondaryText
            font.pixelSize: Theme.captionSize + 1
        }
    }

    Column {
        id: column
        width: parent.width
        spacing: 14

        Item {
            width: parent.width
            height: heading.implicitHeight
            Text {
                textFormat: Text.PlainText
                id: heading
                text: "Last 24 Hours"
                color: Theme.text
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: root.viewModel.hasHourlyPoints
                spacing: 14
                LegendItem { title: "Download"; swatch: Theme.download }
                LegendItem { title: "Upload"; swatch: Theme.upload }
            }
        }

        Text {
            textFormat: Text.PlainText
            width: parent.width
            visible: !root.viewModel.hasHourlyPoints
            text: root.viewModel.hourlyEmptyText
            color: Theme.secondaryText
            font.pixelSize: Theme.bodySize
            wrapMode: Text.WordWrap
        }

        Item {
            id: chart
            Accessible.role: Accessible.Chart
            Accessible.name: "Last 24 Hours"
            Accessible.description: root.viewModel.hourlySummary
            readonly property real axisWidth: 68
            readonly property real plotHeight: 140
            readonly property real plotWidth: width - axisWidth
            readonly property real slotWidth: plotWidth / Math.max(1, root.viewModel.hourlySlotCount)
            readonly property real barWidth: Math.max(2, Math.min(12, slotWidth * 0.36))

            visible: root.viewModel.hasHourlyPoints
            width: parent.width
            height: plotHeight + 24

            ValueAxis {
                width: chart.width
                height: chart.plotHeight
                ticks: root.viewModel.hourlyTicks
                labelWidth: chart.axisWidth
            }

            Repeater {
                model: root.viewModel.hourlyBars
                delegate: Item {
                    id: hour
                    required property var modelData
                    x: chart.axisWidth + modelData.slot * chart.slotWidth
                    width: chart.slotWidth
                    height: chart.plotHeight

                    Rectangle {
                        x: parent.width / 2 - chart.barWidth - 0.5
                        width: chart.barWidth
                        height: Math.max(1, hour.modelData.downloadFraction * chart.plotHeight)
                        y: chart.plotHeight - height
                        radius: Math.min(2, width / 2)
                        color: Theme.download
                    }
                    Rectangle {
                        x: parent.width / 2 + 0.5
                        width: chart.barWidth
                        height: Math.max(1, hour.modelData.uploadFraction * chart.plotHeight)
                        y: chart.plotHeight - height
                        radius: Math.min(2, width / 2)
                        color: Theme.upload
                    }
                    MouseArea {
                        id: hoverArea
                        anchors.fill: parent
                        hoverEnabled: true
                    }
                    ToolTip.visible: hoverArea.containsMouse
                    ToolTip.text: hour.modelData.tooltip
                    ToolTip.delay: 300
                }
            }

            Repeater {
                model: root.viewModel.hourlyTimeLabels
                delegate: Text {
                    textFormat: Text.PlainText
                    required property var modelData
                    x: Math.min(chart.width - width,
                                chart.axisWidth + (modelData.slot + 0.5) * chart.slotWidth - width / 2)
                    y: chart.plotHeight + 6
                    text: modelData.text
                    color: Theme.secondaryText
                    font.pixelSize: Theme.captionSize
                }
            }
        }
    }
}
