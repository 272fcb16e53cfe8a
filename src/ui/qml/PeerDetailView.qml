import QtQuick
import QtQuick.Controls

// One paired device: today's report, Sync Now, its stored history as a 30-bar chart and a
// calendar, renaming and removal.
Item {
    id: root

    required property QtObject viewModel

    ScrollPage {
        id: flick
        anchors.fill: parent
        contentHeight: column.height + 40

        Column {
            id: column
            x: 20
            y: 16
            width: flick.width - 40
            spacing: 16

            Item {
                width: column.width
                height: 44
                IconButton {
                    id: back
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "chevron.left"
                    label: "Back"
                    onClicked: root.viewModel.close()
                }
                Rectangle {
                    id: badge
                    anchors.left: back.right
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 40
                    radius: 10
                    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15)
                    Symbol {
                        anchors.centerIn: parent
                        name: root.viewModel.platformSymbol
                        color: Theme.accent
                        size: 24
                    }
                }
                Column {
                    id: nameColumn
                    anchors.left: badge.right
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(Math.max(nameText.implicitWidth, platformText.implicitWidth), column.width - x - 40)
                    Text {
                        id: nameText
                        textFormat: Text.PlainText
                        width: parent.width
                        text: root.viewModel.name
                        color: Theme.text
                        font.pixelSize: Theme.titleSize - 4
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                    }
                    Text {
                        id: platformText
                        textFormat: Text.PlainText
                        text: root.viewModel.platformName
                        color: Theme.secondaryText
                        font.pixelSize: Theme.captionSize + 1
                    }
                }
                IconButton {
                    anchors.left: nameColumn.right
                    anchors.leftMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "pencil"
                    label: "Rename Device"
                    onClicked: root.viewModel.beginRename()
                }
            }

            Card {
                visible: root.viewModel.hasToday
                width: column.width
                implicitHeight: todayColumn.height + 2 * padding
                Column {
                    id: todayColumn
                    spacing: 6
                    Text {
                        textFormat: Text.PlainText
                        text: "Today"
                        color: Theme.secondaryText
                        font.pixelSize: Theme.subheadlineSize
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: root.viewModel.todayTotalText
                        color: Theme.text
                        font.pixelSize: Theme.statSize
                        font.weight: Font.DemiBold
                    }
                    StatRow {
                        downloadText: root.viewModel.todayDownloadText
                        uploadText: root.viewModel.todayUploadText
                    }
                }
            }

            Text {
                textFormat: Text.PlainText
                visible: !root.viewModel.canSync
                width: column.width
                text: root.viewModel.syncExplanation
                color: Theme.secondaryText
                font.pixelSize: Theme.bodySize
                wrapMode: Text.WordWrap
            }
            Row {
                visible: root.viewModel.canSync
                spacing: 10
                ActionButton {
                    visible: !root.viewModel.isSyncing
                    symbol: "arrow.triangle.2.circlepath"
                    text: "Sync Now"
                    onClicked: root.viewModel.runSyncNow()
                }
                ActionButton {
                    visible: root.viewModel.isSyncing
                    enabled: false
                    text: "Syncing…"
                }
                Spinner {
                    visible: root.viewModel.isSyncing
                    anchors.verticalCenter: parent.verticalCenter
                    size: 20
                }
            }
            Text {
                textFormat: Text.PlainText
                visible: root.viewModel.canSync && root.viewModel.syncFailed
                width: column.width
                text: root.viewModel.syncFailedText
                color: Theme.warning
                font.pixelSize: Theme.captionSize + 1
                wrapMode: Text.WordWrap
            }

            Text {
                textFormat: Text.PlainText
                visible: !root.viewModel.hasHistory
                text: root.viewModel.historyEmptyText
                color: Theme.secondaryText
                font.pixelSize: Theme.bodySize
            }

            Card {
                visible: root.viewModel.hasHistory
                width: column.width
                implicitHeight: chartColumn.height + 2 * padding
                Column {
                    id: chartColumn
                    width: parent.width
                    spacing: 8
                    Text {
                        textFormat: Text.PlainText
                        text: "Last 30 Days"
                        color: Theme.text
                        font.pixelSize: Theme.headlineSize
                        font.weight: Font.DemiBold
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: "Data"
                        color: Theme.tertiaryText
                        font.pixelSize: Theme.captionSize
                    }
                    Item {
                        id: chart
                        Accessible.role: Accessible.Chart
                        Accessible.name: "Last 30 Days"
                        Accessible.description: root.viewModel.chartSummary
                        readonly property real axisWidth: 64
                        readonly property real plotHeight: 200
                        readonly property real plotWidth: width - axisWidth
                        readonly property int slots: Math.max(1, root.viewModel.chartSlotCount)
                        readonly property real slotWidth: plotWidth / slots
                        width: parent.width
                        height: plotHeight + 22

                        ValueAxis {
                            width: chart.width
                            height: chart.plotHeight
                            ticks: root.viewModel.chartTicks
                            labelWidth: chart.axisWidth
                        }
                        Repeater {
                            model: root.viewModel.chartBars
                            delegate: Item {
                                id: bar
                                required property var modelData
                                readonly property real barHeight: Math.max(2, modelData.fraction * chart.plotHeight)
                                x: chart.axisWidth + modelData.slot * chart.slotWidth
                                width: chart.slotWidth
                                height: chart.plotHeight
                                Item {
                                    width: Math.max(2, Math.min(18, bar.width * 0.7))
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    y: chart.plotHeight - bar.barHeight
                                    height: bar.barHeight
                                    clip: true
                                    Rectangle {
                                        width: parent.width
                                        height: parent.height + radius
                                        radius: 3
                                        gradient: Gradient {
                                            GradientStop {
                                                position: 0.0
                                                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b,
                                                               bar.modelData.today ? 1.0 : 0.55)
                                            }
                                            GradientStop {
                                                position: 1.0
                                                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b,
                                                               bar.modelData.today ? 0.7 : 0.25)
                                            }
                                        }
                                    }
                                }
                                MouseArea {
                                    id: barArea
                                    anchors.fill: parent
                                    hoverEnabled: true
                                }
                                ToolTip.visible: barArea.containsMouse
                                ToolTip.text: modelData.tooltip
                                ToolTip.delay: 300
                            }
                        }
                        Repeater {
                            model: root.viewModel.chartDateLabels
                            delegate: Text {
                                required property var modelData
                                textFormat: Text.PlainText
                                x: chart.axisWidth + modelData.slot * chart.slotWidth
                                y: chart.plotHeight + 6
                                text: modelData.text
                                color: Theme.secondaryText
                                font.pixelSize: Theme.captionSize - 1
                            }
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Day"
                        color: Theme.tertiaryText
                        font.pixelSize: Theme.captionSize - 1
                    }
                }
            }

            Card {
                visible: root.viewModel.hasHistory
                width: column.width
                implicitHeight: calendarView.height + 2 * padding
                UsageCalendarView {
                    id: calendarView
                    width: parent.width
                    calendar: root.viewModel.calendar
                }
            }

            ActionButton {
                destructive: true
                symbol: "trash"
                text: "Remove This Device"
                onClicked: root.viewModel.askRemove()
            }
        }
    }

    Confirmation {
        id: renameDialog
        title: "Rename Device"
        visible: root.viewModel.isRenaming
        onClosed: if (root.viewModel.isRenaming) root.viewModel.cancelRename()
        onOpened: nameField.forceActiveFocus()
        contentItem: Column {
            spacing: 14
            Text {
                textFormat: Text.PlainText
                text: "Rename Device"
                color: Theme.text
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
            }
            FormTextField {
                id: nameField
                width: renameDialog.availableWidth
                placeholderText: "Name"
                text: root.viewModel.renameText
                onTextEdited: root.viewModel.renameText = text
                onAccepted: root.viewModel.saveRename()
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                ActionButton {
                    text: "Cancel"
                    onClicked: root.viewModel.cancelRename()
                }
                ActionButton {
                    prominent: true
                    text: "Save"
                    onClicked: root.viewModel.saveRename()
                }
            }
        }
    }

    Confirmation {
        id: removeDialog
        title: root.viewModel.removeMessage
        visible: root.viewModel.showRemoveConfirm
        onClosed: if (root.viewModel.showRemoveConfirm) root.viewModel.cancelRemove()
        contentItem: Column {
            spacing: 16
            Text {
                textFormat: Text.PlainText
                width: removeDialog.availableWidth
                text: root.viewModel.removeMessage
                color: Theme.text
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                ActionButton {
                    text: "Cancel"
                    onClicked: root.viewModel.cancelRemove()
                }
                ActionButton {
                    destructive: true
                    text: "Remove Trust"
                    onClicked: root.viewModel.confirmRemove()
                }
            }
        }
    }
}
