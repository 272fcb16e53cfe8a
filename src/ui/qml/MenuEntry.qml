import QtQuick
import QtQuick.Controls

// One entry of a PopupMenu: its text and, on the right, its action's shortcut.
MenuItem {
    id: entry

    readonly property string shortcutText: action && typeof action.shortcut === "string" ? action.shortcut : ""

    implicitWidth: Math.max(200, label.implicitWidth + shortcutLabel.implicitWidth + 48)
    implicitHeight: 28
    leftPadding: 10
    rightPadding: 10
    font.pixelSize: Theme.bodySize

    contentItem: Item {
        Text {
            id: label
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: entry.text
            font: entry.font
            color: entry.highlighted ? Theme.textOnAccent : (entry.enabled ? Theme.text : Theme.tertiaryText)
        }
        Text {
            id: shortcutLabel
            textFormat: Text.PlainText
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: entry.shortcutText
            font: entry.font
            color: entry.highlighted ? Theme.textOnAccent : Theme.secondaryText
        }
    }

    background: Rectangle {
        radius: 6
        color: entry.highlighted ? Theme.accentFill : "transparent"
    }
}
