import QtQuick
import QtQuick.Controls

// The Speed Test tab: the progress ring with the live speed, the failure message or the result
// card, and the action button. Every value shown comes from the view model.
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
            spacing: 20

            Item {
                width: column.width
                height: Math.max(title.implicitHeight, settingsButton.implicitHeight)
                Text {
                    textFormat: Text.PlainText
                    id: title
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Speed Test"
                    color: Theme.text
                    font.pixelSize: Theme.titleSize
                    font.weight: Font.Bold
                }
                ActionButton {
                    id: settingsButton
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Settings"
                    symbol: "gearshape"
                    onClicked: root.viewModel.openSettings()
                }
            }

            Text {
                textFormat: Text.PlainText
                width: column.width
                height: implicitHeight
                horizontalAlignment: Text.AlignHCenter
                text: root.viewModel.headerText
                color: Theme.secondaryText
                font.pixelSize: Theme.headlineSize
            }

            Item {
                width: column.width
                height: 220

                Item {
                    id: ring
                    width: 220
                    height: 220
                    anchors.horizontalCenter: parent.horizontalCenter
                    Accessible.role: Accessible.ProgressBar
                    Accessible.name: root.viewModel.speedText + " " + root.viewModel.statusText

                    readonly property real lineWidth: 14
                    property real shownFraction: root.viewModel.progressFraction
                    Behavior on shownFraction { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }

                    // The pulse of a running transfer; back at rest otherwise.
                    SequentialAnimation on scale {
                        running: root.viewModel.transferRunning
                        loops: Animation.Infinite
                        NumberAnimation { from: 1.0; to: 1.03; duration: 900; easing.type: Easing.InOutQuad }
                        NumberAnimation { from: 1.03; to: 1.0; duration: 900; easing.type: Easing.InOutQuad }
                        onStopped: ring.scale = 1
                    }

                    Canvas {
                        id: canvas
                        anchors.fill: parent
                        property real fraction: ring.shownFraction
                        property color track: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.22)
                        property color accent: Theme.accent
                        onFractionChanged: requestPaint()
                        onTrackChanged: requestPaint()
                        onAccentChanged: requestPaint()

                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            const w = ring.lineWidth
                            const r = (Math.min(width, height) - w) / 2
                            const cx = width / 2
                            const cy = height / 2
                            ctx.lineWidth = w
                            ctx.strokeStyle = track
                            ctx.beginPath()
                            ctx.arc(cx, cy, r, 0, 2 * Math.PI, false)
                            ctx.stroke()
                            if (fraction <= 0)
                                return
                            const gradient = ctx.createLinearGradient(0, 0, width, height)
                            gradient.addColorStop(0, Qt.lighter(accent, 1.35))
                            gradient.addColorStop(1, accent)
                            ctx.strokeStyle = gradient
                            ctx.lineCap = "round"
                            ctx.beginPath()
                            const start = -Math.PI / 2
                            ctx.arc(cx, cy, r, start, start + 2 * Math.PI * Math.min(fraction, 1), false)
                            ctx.stroke()
                        }
                    }

                    Column {
                        anchors.centerIn: parent
                        width: parent.width - 2 * ring.lineWidth - 24
                        spacing: 2
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: root.viewModel.speedText
                            color: Theme.text
                            font.pixelSize: 48
                            font.weight: Font.Bold
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 20
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: root.viewModel.statusText
                            color: Theme.secondaryText
                            font.pixelSize: Theme.subheadlineSize
                            elide: Text.ElideRight
                        }
                    }
                }
            }

            Text {
                textFormat: Text.PlainText
                width: column.width
                visible: root.viewModel.phase === "failed"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.viewModel.failureMessage
                color: Theme.secondaryText
                font.pixelSize: Theme.headlineSize
            }

            Card {
                width: column.width
                visible: root.viewModel.resultsVisible

                Column {
                    width: parent.width
                    spacing: 12
                    Repeater {
                        model: [
                            { label: "Download speed", value: root.viewModel.downloadText },
                            { label: "Upload speed", value: root.viewModel.uploadText },
                            { label: "Latency", value: root.viewModel.latencyText }
                        ]
                        Item {
                            required property var modelData
                            width: parent.width
                            height: Math.max(label.implicitHeight, value.implicitHeight)
                            Text {
                                textFormat: Text.PlainText
                                id: label
                                anchors.left: parent.left
                                width: parent.width / 2 - 8
                                elide: Text.ElideRight
                                text: parent.modelData.label
                                color: Theme.secondaryText
                                font.pixelSize: Theme.bodySize
                            }
                            Text {
                                textFormat: Text.PlainText
                                id: value
                                anchors.right: parent.right
                                width: parent.width / 2 - 8
                                horizontalAlignment: Text.AlignRight
                                elide: Text.ElideLeft
                                text: parent.modelData.value
                                color: Theme.text
                                font.pixelSize: Theme.bodySize
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                }
            }

            ActionButton {
                width: column.width
                prominent: true
                enabled: !root.viewModel.isRunning
                text: root.viewModel.buttonText
                onClicked: root.viewModel.startTest()
            }

            ActionButton {
                width: column.width
                visible: root.viewModel.canCancel
                text: "Cancel"
                onClicked: root.viewModel.cancelTest()
            }
        }
    }
}
