import QtQuick
import QtQuick.Controls

// The one text field of Brimly's forms: themed fill and outline, so typed text keeps its
// contrast in light and dark alike.
TextField {
    id: field

    color: Theme.text
    placeholderTextColor: Theme.tertiaryText
    font.pixelSize: Theme.bodySize
    selectByMouse: true

    background: Rectangle {
        implicitWidth: 240
        implicitHeight: 30
        radius: 8
        color: Theme.buttonFill
        border.width: 1
        border.color: field.activeFocus ? Theme.accent : Theme.cardOutline
    }
}
