import QtQuick
import QtQuick.Controls

// A menu in the theme: rounded, with highlighted entries in the accent and their shortcuts on
// the right.
Menu {
    id: menu

    padding: 4
    delegate: MenuEntry { }

    background: Rectangle {
        implicitWidth: 220
        radius: Theme.controlRadius
        color: Theme.panel
        border.width: 1
        border.color: Theme.cardOutline
    }
}
