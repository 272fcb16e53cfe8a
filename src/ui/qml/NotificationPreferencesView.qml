import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Which groups of insight notifications are on, and the overnight window.
Item {
    id: root

    required property QtObject viewModel

    FormPage {
        anchors.fill: parent
        title: "Notifications"

        FormSection {
            width: parent.width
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
                width: parent.width
                text: root.viewModel.note
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize + 1
                wrapMode: Text.WordWrap
            }
        }

        FormSection {
            title: "Overnight Window"
            width: parent.width

            Repeater {
                model: [
                    { label: "Asleep by", start: true },
                    { label: "Awake by", start: false }
                ]
                delegate: RowLayout {
                    required property var modelData
                    width: parent ? parent.width : 0
                    spacing: 12
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: modelData.label
                        color: Theme.text
                        font.pixelSize: Theme.bodySize
                    }
                    FormComboBox {
                        id: picker
                        Layout.preferredWidth: 110
                        Accessible.name: modelData.label
                        model: root.viewModel.hourLabels
                        currentIndex: modelData.start ? root.viewModel.overnightStartHour
                                                      : root.viewModel.overnightEndHour
                        onActivated: index => {
                            if (modelData.start)
                                root.viewModel.overnightStartHour = index
                            else
                                root.viewModel.overnightEndHour = index
                            currentIndex = Qt.binding(() => modelData.start ? root.viewModel.overnightStartHour
                                                                           : root.viewModel.overnightEndHour)
                        }
                    }
                }
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: "Used to detect notable network activity while you're likely asleep."
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize + 1
                wrapMode: Text.WordWrap
            }
        }
    }
}
