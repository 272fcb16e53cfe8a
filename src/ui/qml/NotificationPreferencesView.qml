import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Which groups of insight notifications are on, and the overnight window.
Item {
    id: root

    required property QtObject viewModel

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: column
            x: 24
            y: 24
            width: flick.width - 48
            spacing: 18

            Text {
                textFormat: Text.PlainText
                text: "Notifications"
                color: Theme.text
                font.pixelSize: Theme.titleSize
                font.weight: Font.Bold
            }

            FormSection {
                Layout.fillWidth: true
                Repeater {
                    model: root.viewModel.groups
                    delegate: FormToggle {
                        required property var modelData
                        text: modelData.title
                        subtitle: modelData.subtitle
                        checked: modelData.enabled
                        onSwitched: on => root.viewModel.setGroupEnabled(modelData.raw, on)
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: root.viewModel.note
                    color: Theme.secondaryText
                    font.pixelSize: Theme.captionSize + 1
                    wrapMode: Text.WordWrap
                }
            }

            FormSection {
                title: "Overnight Window"
                Layout.fillWidth: true

                Repeater {
                    model: [
                        { label: "Asleep by", start: true },
                        { label: "Awake by", start: false }
                    ]
                    delegate: RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 12
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: modelData.label
                            color: Theme.text
                            font.pixelSize: Theme.bodySize
                        }
                        ComboBox {
                            Layout.preferredWidth: 110
                            font.pixelSize: Theme.bodySize
                            model: root.viewModel.hourLabels
                            currentIndex: modelData.start ? root.viewModel.overnightStartHour
                                                          : root.viewModel.overnightEndHour
                            onActivated: index => {
                                if (modelData.start)
                                    root.viewModel.overnightStartHour = index
                                else
                                    root.viewModel.overnightEndHour = index
                            }
                        }
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: "Used to detect notable network activity while you're likely asleep."
                    color: Theme.secondaryText
                    font.pixelSize: Theme.captionSize + 1
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
}
