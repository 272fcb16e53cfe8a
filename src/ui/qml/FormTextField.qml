import QtQuick
import QtQuick.Controls

// The one text field of Brimly's forms: themed fill and outline, so typed text keeps its
// contrast in light and dark alike, and the focus ring while it has focus.
TextField {
    id: field

    color: Theme.text
    placeholderTextColor: Theme.tertiaryText
    selectionColor: Theme.accentFill
    selectedTextColor: Theme.textOnAccent
    font.pixelSize: Theme.bodySize
    verticalAlignment: TextInput.AlignVCenter
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    selectByMouse: true
    opacity: enabled ? 1 : 0.45
    Accessible.name: placeholderText

    background: Rectangle {
        implicitWidth: 240
        implicitHeight: 30
        radius: Theme.controlRadius
        color: Theme.buttonFill
        border.width: 1
        border.color: field.activeFocus ? Theme.focusRing : Theme.controlBorder
    }

    FocusRing { }
}
