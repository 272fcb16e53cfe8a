import QtQuick
import QtQuick.Controls

// The router part of the settings sheet: comparison on or off, the router's address and its
// admin password. The password field is cleared once saved; the stored password is never shown.
FormSection {
    id: root

    required property QtObject model

    title: "Router"

    FormToggle {
        text: "Compare with my router"
        caption: "Reads your router's own traffic counters and shows how much of its traffic this computer accounts for."
        checked: root.model.enabled
        onSwitched: on => root.model.enabled = on
    }

    Grid {
        id: fields
        columns: 2
        columnSpacing: 12
        rowSpacing: 8
        verticalItemAlignment: Grid.AlignVCenter
        readonly property real fieldWidth: Math.min(280, parent.width - addressLabel.width - passwordSave.width - 2 * columnSpacing)

        Text {
            id: addressLabel
            textFormat: Text.PlainText
            text: "Router address"
            color: Theme.text
            font.pixelSize: Theme.bodySize
        }
        FormTextField {
            id: addressField
            width: fields.fieldWidth
            Accessible.name: "Router address"
            text: root.model.lanAddress
            placeholderText: "192.168.0.1"
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhUrlCharactersOnly
            onEditingFinished: {
                if (!root.model.setLanAddress(text))
                    return
                text = Qt.binding(function() { return root.model.lanAddress })
            }
        }

        Text {
            textFormat: Text.PlainText
            text: "Admin password"
            color: Theme.text
            font.pixelSize: Theme.bodySize
        }
        Row {
            spacing: 8
            FormTextField {
                id: passwordField
                width: fields.fieldWidth
                Accessible.name: "Admin password"
                echoMode: TextInput.Password
                placeholderText: root.model.passwordPlaceholder
                font.pixelSize: Theme.bodySize
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText
                onAccepted: passwordSave.save()
            }
            ActionButton {
                id: passwordSave
                Accessible.name: "Save password"
                anchors.verticalCenter: parent.verticalCenter
                text: "Save"
                enabled: passwordField.text !== ""
                function save() {
                    if (passwordField.text === "")
                        return
                    root.model.setPassword(passwordField.text)
                    passwordField.clear()
                }
                onClicked: save()
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        width: parent.width
        visible: text !== ""
        text: root.model.addressError
        color: Theme.warning
        font.pixelSize: Theme.captionSize
        wrapMode: Text.WordWrap
    }

    Text {
        textFormat: Text.PlainText
        width: parent.width
        visible: text !== ""
        text: root.model.passwordMessage
        color: Theme.secondaryText
        font.pixelSize: Theme.captionSize
        wrapMode: Text.WordWrap
    }

    Text {
        textFormat: Text.PlainText
        width: parent.width
        text: root.model.statusText
        color: root.model.statusIsError ? Theme.warning : Theme.secondaryText
        font.pixelSize: Theme.captionSize
        wrapMode: Text.Wrap
    }
}
