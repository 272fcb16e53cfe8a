import QtQuick
import QtQuick.Controls

// A text field with a magnifying glass, for filtering lists as the user types.
TextField {
    id: field

    leftPadding: 30
    font.pixelSize: Theme.bodySize
    color: Theme.text
    placeholderTextColor: Theme.tertiaryText
    selectByMouse: true

    background: Rectangle {
        implicitWidth: 240
        implicitHeight: 30
        radius: 8
        color: Theme.buttonFill
        border.width: 1
        border.color: field.activeFocus ? Theme.accent : Theme.cardOutline
    }

    Symbol {
        x: 9
        anchors.verticalCenter: parent.verticalCenter
        name: "magnifyingglass"
        color: Theme.tertiaryText
        size: 14
    }
}
