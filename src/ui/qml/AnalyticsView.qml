import QtQuick
import QtQuick.Controls

// The analytics screen: Trends (today against yesterday, the chart and three figures) or the
// month calendar.
Item {
    id: root

    required property QtObject viewModel
    readonly property bool trends: viewModel.section === "Trends"

    ScrollPage {
        id: flick
        anchors.fill: parent
        contentHeight: column.height + 40

        Column {
            id: column
            x: 20
            y: 20
            width: flick.width - 40
            spacing: 24
            opacity: root.viewModel.animateIn ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.OutCubic } }

            Item {
                width: column.width
                height: Math.max(title.implicitHeight, settingsButton.implicitHeight)
                Text {
                    id: title
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Analytics"
                    color: Theme.text
                    font.pixelSize: Theme.titleSize
                    font.weight: Font.Bold
                }
                SegmentedControl {
                    anchors.left: title.right
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    width: 160
                    label: "View"
                    options: root.viewModel.sectionOptions
                    current: root.viewModel.section
                    onActivated: option => root.viewModel.section = option
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    ActionButton {
                        visible: root.viewModel.hasHistoryAction
                        symbol: "clock.arrow.circlepath"
                        toolTip: "History"
                        leftPadding: 9
                        rightPadding: 9
                        onClicked: root.viewModel.openHistory()
                    }
                    ActionButton {
                        id: settingsButton
                        visible: root.viewModel.hasSettingsAction
                        symbol: "gearshape"
                        toolTip: "Settings"
                        leftPadding: 9
                        rightPadding: 9
                        onClicked: root.viewModel.openSettings()
                    }
                }
            }

            Item {
                visible: !root.viewModel.hasPoints
                width: column.width
                height: 200
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: "No history yet."
                    color: Theme.secondaryText
                    font.pixelSize: Theme.bodySize
                }
            }

            Card {
                visible: root.viewModel.hasPoints && !root.trends
                width: Math.min(column.width, 560)
                implicitHeight: calendarView.height + 2 * padding
                UsageCalendarView {
                    id: calendarView
                    width: parent.width
                    calendar: root.viewModel.calendar
                }
            }

            Row {
                id: dayCards
                visible: root.viewModel.hasPoints && root.trends
                readonly property real cardWidth: (column.width - spacing) / 2
                spacing: 16
                Card {
                    id: todayCard
                    width: dayCards.cardWidth
                    height: Math.max(implicitHeight, yesterdayCard.implicitHeight)
                    padding: 14
                    Column {
                        spacing: 6
                        Text {
                            textFormat: Text.PlainText
                            text: "Today"
                            color: Theme.secondaryText
                            font.pixelSize: Theme.subheadlineSize
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: root.viewModel.todayText
                            color: Theme.text
                            font.pixelSize: Theme.statSize
                            font.weight: Font.Bold
                        }
                        Row {
                            visible: root.viewModel.changeText !== ""
                            spacing: 4
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: root.viewModel.changeUp ? "arrow.up.right" : "arrow.down.right"
                                color: root.viewModel.changeUp ? Theme.warning : Theme.upload
                                size: 13
                            }
                            Text {
                                textFormat: Text.PlainText
                                text: root.viewModel.changeText
                                color: root.viewModel.changeUp ? Theme.warning : Theme.upload
                                font.pixelSize: Theme.captionSize + 1
                            }
                        }
                    }
                }
                Card {
                    id: yesterdayCard
                    width: dayCards.cardWidth
                    height: todayCard.height
                    padding: 14
                    Column {
                        spacing: 6
                        Text {
                            textFormat: Text.PlainText
                            text: "Yesterday"
                            color: Theme.secondaryText
                            font.pixelSize: Theme.subheadlineSize
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: root.viewModel.yesterdayText
                            color: Theme.text
                            font.pixelSize: Theme.statSize
                            font.weight: Font.Bold
                        }
                    }
                }
            }

            Card {
                visible: root.viewModel.hasPoints && root.trends
                width: column.width
                implicitHeight: chartColumn.height + 2 * padding
                Column {
                    id: chartColumn
                    width: parent.width
                    spacing: 12
                    Item {
                        width: parent.width
                        height: 28
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.viewModel.chartCaption
                            color: Theme.text
                            font.pixelSize: Theme.headlineSize
                            font.weight: Font.DemiBold
                        }
                        Row {
                            anchors.right: parent.right
                            spacing: 10
                            SegmentedControl {
                                width: 160
                                label: "Range"
                                options: root.viewModel.timeRangeOptions
                                current: root.viewModel.timeRange
                                onActivated: option => root.viewModel.timeRange = option
                            }
                            SegmentedControl {
                                width: 140
                                label: "Chart style"
                                options: root.viewModel.chartStyleOptions
                                current: root.viewModel.chartStyle
                                onActivated: option => root.viewModel.chartStyle = option
                            }
                        }
                    }
                    TrendChart {
                        width: parent.width
                        height: implicitHeight
                        viewModel: root.viewModel
                    }
                    // The threshold rule's legend, clear of every bar and point.
                    Row {
                        visible: root.viewModel.thresholdVisible
                        spacing: 6
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 14
                            height: 2
                            color: Theme.warning
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: root.viewModel.thresholdText
                            color: Theme.secondaryText
                            font.pixelSize: Theme.captionSize + 1
                        }
                    }
                }
            }

            Row {
                id: figures
                visible: root.viewModel.hasPoints && root.trends
                readonly property int count: root.viewModel.peakText === "" ? 2 : 3
                readonly property real cardWidth: (column.width - (count - 1) * spacing) / count
                spacing: 16
                Repeater {
                    model: [
                        { title: "Daily Average", value: root.viewModel.averageText },
                        { title: "Peak Day", value: root.viewModel.peakText },
                        { title: "Days Tracked", value: root.viewModel.daysTrackedText }
                    ]
                    delegate: Card {
                        required property var modelData
                        visible: modelData.value !== ""
                        width: figures.cardWidth
                        padding: 14
                        Column {
                            spacing: 6
                            Text {
                                textFormat: Text.PlainText
                                text: modelData.title
                                color: Theme.secondaryText
                                font.pixelSize: Theme.subheadlineSize
                            }
                            Text {
                                textFormat: Text.PlainText
                                width: figures.cardWidth - 28
                                text: modelData.value
                                color: Theme.text
                                font.pixelSize: Theme.headlineSize + 2
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }
        }
    }
}
