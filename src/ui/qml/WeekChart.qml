import QtQuick
import QtQuick.Controls

// "Last 7 Days": the total and one bar per day with traffic.
Card {
    id: root

    required property QtObject viewModel
    property bool animateWeekChart: false

    implicitHeight: column.height + 2 * padding
    Component.onCompleted: animateWeekChart = true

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
                text: "Last 7 Days"
                color: Theme.text
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
            }
            Text {
                textFormat: Text.PlainText
                anchors.right: parent.right
                text: root.viewModel.weekTotalText
                color: Theme.text
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
            }
        }

        Item {
            id: chart
            Accessible.role: Accessible.Chart
            Accessible.name: "Last 7 Days"
            Accessible.description: root.viewModel.weekSummary
            readonly property real axisWidth: 68
            readonly property real headroom: 18
            readonly property real plotHeight: 110
            readonly property real plotWidth: width - axisWidth
            readonly property int count: root.viewModel.weekBars.length

            width: parent.width
            height: headroom + plotHeight + 22

            ValueAxis {
                x: 0
                y: chart.headroom
                width: chart.width
                height: chart.plotHeight
                ticks: root.viewModel.weekTicks
                labelWidth: chart.axisWidth
            }

            Repeater {
                model: root.viewModel.weekBars
                delegate: Item {
                    id: slot
                    required property var modelData
                    required property int index
                    property real barHeight: root.animateWeekChart
                                                      ? Math.max(2, modelData.fraction * chart.plotHeight) : 0

                    x: chart.axisWidth + index * chart.plotWidth / Math.max(1, chart.count)
                    width: chart.plotWidth / Math.max(1, chart.count)
                    height: chart.height

                    Behavior on barHeight {
                        NumberAnimation { duration: 450; easing.type: Easing.OutCubic }
                    }

                    Text {
                        textFormat: Text.PlainText
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: chart.headroom + chart.plotHeight - slot.barHeight - height - 2
                        text: slot.modelData.valueText
                        color: Theme.secondaryText
                        font.pixelSize: Theme.captionSize - 1
                    }

                    // Rounded at the top only: the lower corners are clipped off at the baseline.
                    Item {
                        id: barClip
                        width: Math.min(44, parent.width * 0.58)
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: chart.headroom + chart.plotHeight - slot.barHeight
                        height: slot.barHeight
                        clip: true
                        Rectangle {
                            width: parent.width
                            height: parent.height + radius
                            radius: 5
                            gradient: Gradient {
                                GradientStop { position: 0.0; color: Theme.accent }
                                GradientStop { position: 1.0; color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.45) }
                            }
                        }
                    }

                    Text {
                        textFormat: Text.PlainText
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: chart.headroom + chart.plotHeight + 6
                        text: slot.modelData.label
                        color: Theme.secondaryText
                        font.pixelSize: Theme.captionSize
                    }

                    MouseArea {
                        id: hoverArea
                        anchors.fill: parent
                        hoverEnabled: true
                    }
                    ToolTip.visible: hoverArea.containsMouse
                    ToolTip.text: slot.modelData.tooltip
                    ToolTip.delay: 300
                }
            }
        }
    }
}
