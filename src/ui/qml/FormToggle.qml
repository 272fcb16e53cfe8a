import QtQuick
import QtQuick.Controls

// A labelled switch with an optional subtitle and caption; `switched` reports the user's
// choice and the switch keeps following `checked`.
Column {
    id: toggle

    property string text
    property string subtitle
    property string caption
    property bool checked
    signal switched(bool on)

    width: parent ? parent.width : implicitWidth
    spacing: 4

    Item {
        width: toggle.width
        height: Math.max(labels.implicitHeight, control.implicitHeight)

        Column {
            id: labels
            anchors.left: parent.left
            anchors.right: control.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: toggle.text
                color: Theme.text
                opacity: toggle.enabled ? 1 : 0.45
                font.pixelSize: Theme.bodySize
                wrapMode: Text.WordWrap
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                visible: toggle.subtitle !== ""
                text: toggle.subtitle
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize + 1
                wrapMode: Text.WordWrap
            }
        }

        FormSwitch {
            id: control
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: toggle.text
            Accessible.description: toggle.subtitle
            checked: toggle.checked
            onToggled: {
                toggle.switched(checked)
                checked = Qt.binding(() => toggle.checked)
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        width: toggle.width
        visible: toggle.caption !== ""
        text: toggle.caption
        color: Theme.secondaryText
        font.pixelSize: Theme.captionSize + 1
        wrapMode: Text.WordWrap
    }
}
