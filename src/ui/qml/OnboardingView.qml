import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The three-step introduction: the current step, page dots and one button that moves on.
Item {
    id: root

    required property QtObject viewModel

    focus: true
    Keys.onReturnPressed: root.viewModel.advance()
    Keys.onEnterPressed: root.viewModel.advance()

    component Bullet: RowLayout {
        id: bullet
        property string symbol
        property string text
        property string heading
        Layout.fillWidth: true
        spacing: 12
        Symbol {
            Layout.alignment: Qt.AlignTop
            name: bullet.symbol
            color: Theme.accent
            size: 18
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: text !== ""
                text: bullet.heading
                color: Theme.text
                font.pixelSize: Theme.bodySize
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: bullet.text
                color: bullet.heading === "" ? Theme.text : Theme.secondaryText
                font.pixelSize: Theme.bodySize
                wrapMode: Text.WordWrap
            }
        }
    }

    component StepTitle: Text {
        textFormat: Text.PlainText
        Layout.alignment: Qt.AlignHCenter
        color: Theme.text
        font.pixelSize: Theme.titleSize
        font.weight: Font.Bold
    }

    Component {
        id: welcomeStep
        ColumnLayout {
            spacing: 18
            Symbol {
                Layout.alignment: Qt.AlignHCenter
                name: "arrow.up.arrow.down.circle.fill"
                color: Theme.accent
                knockout: Theme.window
                size: 56
            }
            StepTitle { text: "Welcome to Brimly" }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6
                spacing: 12
                Bullet { symbol: "gauge"; text: "See exactly how much you're downloading and uploading, right now and over time." }
                Bullet { symbol: "chart.bar"; text: "Daily and monthly totals, with alerts before you hit a limit you set." }
                Bullet { symbol: "lock.shield"; text: root.viewModel.privacyHeading }
                Repeater {
                    model: root.viewModel.privacyItems
                    delegate: Text {
                        required property string modelData
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        Layout.leftMargin: 30
                        Layout.topMargin: -6
                        text: "• " + modelData
                        color: Theme.secondaryText
                        font.pixelSize: Theme.captionSize + 1
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }
    }

    Component {
        id: devicesStep
        ColumnLayout {
            spacing: 16
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 0
                Symbol { name: "laptopcomputer"; color: Theme.accent; size: 64 }
                Item {
                    implicitWidth: 56
                    implicitHeight: 64
                    Row {
                        id: link
                        anchors.centerIn: parent
                        spacing: 4
                        Repeater {
                            model: 3
                            Rectangle { width: 5; height: 5; radius: 2.5; color: Theme.accent }
                        }
                        SequentialAnimation on opacity {
                            loops: Animation.Infinite
                            NumberAnimation { from: 1; to: 0.3; duration: 900; easing.type: Easing.InOutQuad }
                            NumberAnimation { from: 0.3; to: 1; duration: 900; easing.type: Easing.InOutQuad }
                        }
                    }
                }
                Symbol { name: "iphone"; color: Theme.accent; size: 64 }
            }
            StepTitle { text: "Add your other devices" }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Pair your iPhone, iPad, or Android phone over your own Wi-Fi to see everyone's usage in one place. No account, no cloud, just your local network."
                color: Theme.secondaryText
                font.pixelSize: Theme.bodySize
                wrapMode: Text.WordWrap
            }
            Card {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 300
                padding: 12
                ColumnLayout {
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: root.viewModel.sampleDevices
                        delegate: RowLayout {
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 10
                            Symbol { name: modelData.symbol; color: Theme.secondaryText; size: 22 }
                            Text {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: modelData.name
                                color: Theme.text
                                font.pixelSize: Theme.bodySize
                                elide: Text.ElideRight
                            }
                            ColumnLayout {
                                spacing: 1
                                Text {
                                    textFormat: Text.PlainText
                                    Layout.alignment: Qt.AlignRight
                                    text: modelData.total
                                    color: Theme.text
                                    font.pixelSize: Theme.subheadlineSize
                                    font.weight: Font.DemiBold
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    Layout.alignment: Qt.AlignRight
                                    text: "↓ " + modelData.download + "  ↑ " + modelData.upload
                                    color: Theme.secondaryText
                                    font.pixelSize: Theme.captionSize
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: notificationsStep
        ColumnLayout {
            spacing: 18
            Symbol {
                Layout.alignment: Qt.AlignHCenter
                name: "bell"
                color: Theme.accent
                size: 48
            }
            StepTitle { text: "Stay informed" }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 14
                Bullet {
                    symbol: "gauge"
                    heading: "Threshold alerts"
                    text: "Get notified the moment your daily or monthly usage crosses a limit you choose."
                }
                Bullet {
                    symbol: "speedometer"
                    heading: "Speed spikes"
                    text: "An optional heads-up when combined speed jumps unusually high."
                }
            }
            ActionButton {
                Layout.alignment: Qt.AlignHCenter
                visible: !root.viewModel.requested
                text: "Turn On Notifications"
                onClicked: root.viewModel.turnOnNotifications()
            }
        }
    }

    // Centred when it fits, scrolling on a small screen.
    ScrollPage {
        id: page
        anchors.fill: parent
        contentHeight: Math.max(height, steps.implicitHeight + 48)

        ColumnLayout {
            id: steps
            x: (page.width - width) / 2
            y: Math.max(24, (page.height - implicitHeight) / 2)
            width: Math.min(page.width - 64, 440)
            spacing: 22

            Loader {
                Layout.fillWidth: true
                sourceComponent: [welcomeStep, devicesStep, notificationsStep][Math.min(root.viewModel.step, 2)]
            }

            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                Repeater {
                    model: root.viewModel.stepCount
                    Rectangle {
                        required property int index
                        width: 6
                        height: 6
                        radius: 3
                        color: index === root.viewModel.step ? Theme.accent
                            : Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.3)
                    }
                }
            }

            ActionButton {
                Layout.fillWidth: true
                prominent: true
                text: root.viewModel.buttonText
                onClicked: root.viewModel.advance()
            }
        }
    }
}
