import QtQuick
import QtQuick.Controls

// A text field with a magnifying glass, for filtering lists as the user types.
FormTextField {
    leftPadding: 30

    Symbol {
        x: 9
        anchors.verticalCenter: parent.verticalCenter
        name: "magnifyingglass"
        color: Theme.tertiaryText
        size: 14
    }
}
