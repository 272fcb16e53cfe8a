import QtQuick
import QtQuick.Controls

// The paired devices with what each used today, the Add Device sheet and a device's detail
// sheet.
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
            y: 20
            width: flick.width - 40
            spacing: 16

            Item {
                width: column.width
                height: Math.max(title.implicitHeight, addButton.implicitHeight)
                Text {
                    id: title
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Trusted Devices"
                    color: Theme.text
                    font.pixelSize: Theme.titleSize
                    font.weight: Font.Bold
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    ActionButton {
                        text: "Settings"
                        symbol: "gearshape"
                        onClicked: root.viewModel.openSettings()
                    }
                    ActionButton {
                        id: addButton
                        prominent: true
                        text: "Add Device"
                        onClicked: root.viewModel.openAddDevice()
                    }
                }
            }

            Text {
                textFormat: Text.PlainText
                width: column.width
                text: root.viewModel.note
                color: Theme.secondaryText
                font.pixelSize: Theme.bodySize
                wrapMode: Text.WordWrap
            }

            // No devices yet.
            Column {
                visible: !root.viewModel.hasPeers
                width: column.width
                topPadding: 40
                spacing: 10
                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "laptopcomputer.and.iphone"
                    color: Theme.tertiaryText
                    size: 44
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.viewModel.emptyTitle
                    color: Theme.text
                    font.pixelSize: Theme.headlineSize
                    font.weight: Font.DemiBold
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.viewModel.emptyText
                    color: Theme.secondaryText
                    font.pixelSize: Theme.bodySize
                    wrapMode: Text.WordWrap
                }
            }

            Card {
                visible: root.viewModel.hasPeers
                width: column.width
                implicitHeight: summary.height + 2 * padding
                Column {
                    id: summary
                    width: parent.width
                    spacing: 6
                    Text {
                        textFormat: Text.PlainText
                        text: root.viewModel.summaryTitle
                        color: Theme.secondaryText
                        font.pixelSize: Theme.captionSize
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: root.viewModel.combinedText
                        color: Theme.text
                        font.pixelSize: Theme.statSize + 4
                        font.weight: Font.DemiBold
                    }
                    StatRow {
                        downloadText: root.viewModel.downloadText
                        uploadText: root.viewModel.uploadText
                        fontSize: Theme.bodySize
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: root.viewModel.summaryLine
                        color: Theme.secondaryText
                        font.pixelSize: Theme.captionSize
                    }
                }
            }

            Repeater {
                model: root.viewModel.rows
                delegate: AbstractButton {
                    id: row
                    required property var modelData
                    width: column.width
                    height: 64
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.name + ", " + modelData.statusText
                                     + (modelData.offline ? ", offline" : "")
                                     + (modelData.usageText !== "" ? ", " + modelData.usageText + " today" : "")
                    onClicked: root.viewModel.selectPeer(row.modelData.deviceId)
                    background: Rectangle {
                        radius: Theme.radius
                        color: row.hovered ? Theme.hover : Theme.card
                        border.width: 1
                        border.color: Theme.cardOutline
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    FocusRing { controlRadius: Theme.radius }
                    Symbol {
                        id: platform
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.modelData.symbol
                        color: Theme.accent
                        size: 26
                    }
                    Column {
                        anchors.left: platform.right
                        anchors.leftMargin: 14
                        anchors.right: usage.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: row.modelData.name
                            color: Theme.text
                            font.pixelSize: Theme.bodySize + 1
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        Row {
                            spacing: 6
                            Spinner {
                                visible: row.modelData.waiting
                                anchors.verticalCenter: parent.verticalCenter
                                size: 14
                            }
                            Text {
                                textFormat: Text.PlainText
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.modelData.statusText
                                color: Theme.secondaryText
                                font.pixelSize: Theme.captionSize + 1
                            }
                            Rectangle {
                                visible: row.modelData.offline
                                anchors.verticalCenter: parent.verticalCenter
                                width: offlineText.implicitWidth + 10
                                height: offlineText.implicitHeight + 4
                                radius: height / 2
                                color: Theme.warningSoft
                                Text {
                                    id: offlineText
                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    text: "Offline"
                                    color: Theme.warning
                                    font.pixelSize: Theme.captionSize
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                    }
                    Row {
                        id: usage
                        anchors.right: chevron.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        Text {
                            textFormat: Text.PlainText
                            visible: row.modelData.usageText !== ""
                            text: row.modelData.usageText
                            color: Theme.text
                            font.pixelSize: Theme.bodySize + 3
                            font.weight: Font.DemiBold
                        }
                        Spinner {
                            visible: row.modelData.syncing
                            anchors.verticalCenter: parent.verticalCenter
                            size: 14
                        }
                        Text {
                            textFormat: Text.PlainText
                            visible: row.modelData.syncing
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Syncing…"
                            color: Theme.secondaryText
                            font.pixelSize: Theme.captionSize + 1
                        }
                    }
                    Symbol {
                        id: chevron
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.right"
                        color: Theme.tertiaryText
                        size: 14
                    }
                }
            }
        }
    }

    Sheet {
        id: addSheet
        title: "Add Device"
        shown: root.viewModel.addDevice.shown
        minimumWidth: 480
        maximumWidth: 560
        onDismissed: root.viewModel.addDevice.close()
        Loader {
            anchors.fill: parent
            active: addSheet.visible
            focus: true
            sourceComponent: AddDeviceView { viewModel: root.viewModel.addDevice }
        }
    }

    Sheet {
        id: detailSheet
        title: root.viewModel.detail ? root.viewModel.detail.name : ""
        shown: root.viewModel.detail !== null
        minimumWidth: 480
        maximumWidth: 560
        minimumHeight: 520
        onDismissed: root.viewModel.closeDetail()
        Loader {
            anchors.fill: parent
            active: detailSheet.visible && root.viewModel.detail !== null
            focus: true
            sourceComponent: PeerDetailView { viewModel: root.viewModel.detail }
        }
    }
}
