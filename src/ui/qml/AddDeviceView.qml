import QtQuick
import QtQuick.Controls

// The Add Device sheet: show a pairing code, or enter one shown by another device.
Item {
    id: root

    required property QtObject viewModel
    readonly property string phase: viewModel.phase

    component Caption: Text {
        textFormat: Text.PlainText
        color: Theme.secondaryText
        font.pixelSize: Theme.captionSize + 1
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }
    component Waiting: Row {
        property alias text: label.text
        spacing: 8
        Spinner {
            anchors.verticalCenter: parent.verticalCenter
            size: 16
        }
        Text {
            id: label
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.secondaryText
            font.pixelSize: Theme.bodySize
        }
    }
    component Field: FormTextField {
        width: parent.width
    }

    ScrollPage {
        id: flick
        anchors.fill: parent
        contentHeight: column.height + 40

        Column {
            id: column
            x: 24
            y: 20
            width: flick.width - 48
            spacing: 16

            Item {
                width: column.width
                height: heading.implicitHeight
                Text {
                    id: heading
                    textFormat: Text.PlainText
                    text: "Add Device"
                    color: Theme.text
                    font.pixelSize: Theme.titleSize - 4
                    font.weight: Font.Bold
                }
                IconButton {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "xmark.circle.fill"
                    symbolSize: 22
                    knockout: Theme.window
                    label: "Close"
                    onClicked: root.viewModel.close()
                }
            }
            Text {
                textFormat: Text.PlainText
                width: column.width
                text: root.viewModel.intro
                color: Theme.secondaryText
                font.pixelSize: Theme.bodySize
                wrapMode: Text.WordWrap
            }
            SegmentedControl {
                label: "Pairing"
                width: Math.min(column.width, 320)
                anchors.horizontalCenter: parent.horizontalCenter
                options: root.viewModel.modeTitles
                current: root.viewModel.modeTitle
                onActivated: option => root.viewModel.selectMode(option)
            }

            // Show Code
            Waiting {
                visible: root.phase === "preparing"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Preparing…"
            }
            Column {
                visible: root.phase === "advertising" && root.viewModel.showingCode
                width: column.width
                spacing: 12
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 176
                    height: 176
                    radius: 8
                    color: "white"
                    Image {
                        anchors.centerIn: parent
                        width: 160
                        height: 160
                        source: root.viewModel.qrSource
                        smooth: false
                        mipmap: false
                        cache: false
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.viewModel.code
                    color: Theme.text
                    font.pixelSize: 32
                    font.weight: Font.Bold
                    font.letterSpacing: 4
                }
                Caption {
                    width: parent.width
                    text: "Enter this code on the other device, or scan the QR code."
                }
                Waiting {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Waiting for the other device…"
                }
            }
            Column {
                visible: root.phase === "awaitingApproval"
                width: column.width
                spacing: 10
                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "checkmark.shield"
                    color: Theme.accent
                    size: 44
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.viewModel.requesterName
                    color: Theme.text
                    font.pixelSize: Theme.headlineSize + 2
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.viewModel.requestText
                    color: Theme.text
                    font.pixelSize: Theme.bodySize
                    wrapMode: Text.WordWrap
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10
                    ActionButton {
                        text: "Decline"
                        enabled: !root.viewModel.answered
                        onClicked: root.viewModel.respond(false)
                    }
                    ActionButton {
                        prominent: true
                        text: "Trust Device"
                        enabled: !root.viewModel.answered
                        onClicked: root.viewModel.respond(true)
                    }
                }
            }

            // Either side
            Column {
                visible: root.phase === "paired"
                width: column.width
                spacing: 12
                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "checkmark.circle.fill"
                    color: Theme.upload
                    knockout: Theme.window
                    size: 44
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.viewModel.pairedText
                    color: Theme.text
                    font.pixelSize: Theme.headlineSize
                    font.weight: Font.DemiBold
                    wrapMode: Text.WordWrap
                }
                ActionButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    prominent: true
                    text: "Done"
                    onClicked: root.viewModel.close()
                }
            }
            Column {
                visible: root.phase === "failed"
                width: column.width
                spacing: 12
                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "exclamationmark.triangle.fill"
                    color: Theme.warning
                    knockout: Theme.window
                    size: 40
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.viewModel.failureMessage
                    color: Theme.text
                    font.pixelSize: Theme.bodySize
                    wrapMode: Text.WordWrap
                }
                ActionButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Try Again"
                    onClicked: root.viewModel.tryAgain()
                }
            }

            // Enter Code
            Column {
                visible: root.phase === "browsing"
                width: column.width
                spacing: 10
                Text {
                    textFormat: Text.PlainText
                    text: "Nearby: choose the device showing a code"
                    color: Theme.text
                    font.pixelSize: Theme.headlineSize
                    font.weight: Font.DemiBold
                }
                Waiting {
                    visible: root.viewModel.nearby.length === 0
                    text: "Looking for nearby devices showing a code…"
                }
                Repeater {
                    model: root.viewModel.nearby
                    delegate: AbstractButton {
                        id: nearbyRow
                        required property var modelData
                        width: column.width
                        height: 44
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.name
                        onClicked: root.viewModel.chooseNearby(nearbyRow.modelData.deviceId)
                        background: Rectangle {
                            radius: 8
                            color: nearbyRow.hovered ? Theme.hover : Theme.card
                            border.width: 1
                            border.color: Theme.cardOutline
                        }
                        FocusRing { }
                        Symbol {
                            id: nearbySymbol
                            anchors.left: parent.left
                            anchors.leftMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            name: nearbyRow.modelData.symbol
                            color: Theme.accent
                            size: 20
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.left: nearbySymbol.right
                            anchors.leftMargin: 10
                            anchors.right: nearbyChevron.left
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            text: nearbyRow.modelData.name
                            color: Theme.text
                            font.pixelSize: Theme.bodySize
                            elide: Text.ElideRight
                        }
                        Symbol {
                            id: nearbyChevron
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron.right"
                            color: Theme.tertiaryText
                            size: 13
                        }
                    }
                }
                LinkButton {
                    text: "Enter connection details manually"
                    onClicked: root.viewModel.enterManually()
                }
            }
            Column {
                visible: root.phase === "codeFor"
                width: column.width
                spacing: 12
                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 56
                    height: 56
                    Symbol {
                        anchors.centerIn: parent
                        name: root.viewModel.codeForSymbol
                        color: Theme.accent
                        size: 44
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.viewModel.codeForTitle
                    color: Theme.text
                    font.pixelSize: Theme.headlineSize
                    wrapMode: Text.WordWrap
                }
                Field {
                    placeholderText: "Code"
                    horizontalAlignment: TextInput.AlignHCenter
                    font.pixelSize: 32
                    font.family: "monospace"
                    text: root.viewModel.typedCode
                    onTextEdited: root.viewModel.typedCode = text
                    onAccepted: root.viewModel.join()
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10
                    ActionButton {
                        text: "Back"
                        onClicked: root.viewModel.back()
                    }
                    ActionButton {
                        prominent: true
                        text: "Join"
                        enabled: root.viewModel.canJoin
                        onClicked: root.viewModel.join()
                    }
                }
            }
            Column {
                visible: root.phase === "manual"
                width: column.width
                spacing: 10
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: "From the other device's \"Show Code\" screen:"
                    color: Theme.text
                    font.pixelSize: Theme.bodySize
                    wrapMode: Text.WordWrap
                }
                Field {
                    placeholderText: "IP address"
                    text: root.viewModel.manualHost
                    onTextEdited: root.viewModel.manualHost = text
                }
                Field {
                    placeholderText: "Port"
                    inputMethodHints: Qt.ImhDigitsOnly
                    text: root.viewModel.manualPort
                    onTextEdited: root.viewModel.manualPort = text
                }
                Field {
                    placeholderText: "Device ID (from the QR code)"
                    text: root.viewModel.manualDeviceId
                    onTextEdited: root.viewModel.manualDeviceId = text
                }
                Field {
                    placeholderText: "Code"
                    text: root.viewModel.typedCode
                    onTextEdited: root.viewModel.typedCode = text
                    onAccepted: root.viewModel.join()
                }
                Row {
                    spacing: 10
                    ActionButton {
                        text: "Back"
                        onClicked: root.viewModel.back()
                    }
                    ActionButton {
                        prominent: true
                        text: "Join"
                        enabled: root.viewModel.canJoin
                        onClicked: root.viewModel.join()
                    }
                }
            }
            Spinner {
                visible: root.viewModel.joining
                anchors.horizontalCenter: parent.horizontalCenter
                size: 24
            }
        }
    }
}
