import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A labelled switch with an optional caption and subtitle; `switched` reports the user's choice
// and the switch keeps following `checked`.
ColumnLayout {
    id: toggle

    property string text
    property string subtitle
    property string caption
    property bool checked
    signal switched(bool on)

    spacing: 4
    Layout.fillWidth: true

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: toggle.text
                color: toggle.enabled ? Theme.text : Theme.tertiaryText
                font.pixelSize: Theme.bodySize
                wrapMode: Text.WordWrap
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: toggle.subtitle !== ""
                text: toggle.subtitle
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize + 1
                wrapMode: Text.WordWrap
            }
        }

        Switch {
            id: control
            checked: toggle.checked
            onToggled: {
                toggle.switched(checked)
                checked = Qt.binding(() => toggle.checked)
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: toggle.caption !== ""
        text: toggle.caption
        color: Theme.secondaryText
        font.pixelSize: Theme.captionSize + 1
        wrapMode: Text.WordWrap
    }
}
