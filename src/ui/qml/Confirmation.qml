import QtQuick
import QtQuick.Controls

// A small modal question over a screen, closed by Escape like every sheet.
Popup {
    id: popup

    property string title

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    width: Math.min(parent.width - 40, 400)
    x: (parent.width - width) / 2
    y: (parent.height - height) / 3
    padding: 20

    background: Rectangle {
        Accessible.role: Accessible.AlertMessage
        Accessible.name: popup.title
        color: Theme.panel
        radius: Theme.radius
        border.width: 1
        border.color: Theme.cardOutline
    }
}
