import QtQuick
import QtQuick.Controls

// A sheet over the main window while `shown` is true; "Done" and Escape ask for it to be
// dismissed, and the owner clears the flag. It always fits the window: its content scrolls,
// and the button row stays in view at the bottom. `footer` items sit left of "Done".
Popup {
    id: sheet

    required property bool shown
    property string title
    property int minimumWidth: 520
    property int maximumWidth: 820
    property int minimumHeight: 480
    default property alias content: body.data
    property alias footer: footerRow.data

    signal dismissed()

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: if (shown) dismissed()

    width: Math.min(parent.width - 16, Math.max(minimumWidth, Math.min(parent.width - 40, maximumWidth)))
    height: Math.min(parent.height - 16, Math.max(minimumHeight, parent.height - 40))
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2
    padding: 0

    background: Rectangle {
        color: Theme.window
        radius: Theme.radius
        border.width: 1
        border.color: Theme.cardOutline
    }
    contentItem: FocusScope {
        focus: true
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.title
        Item {
            id: body
            anchors.fill: parent
            anchors.bottomMargin: 52
        }
        Rectangle {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 52
            width: parent.width
            height: 1
            color: Theme.separator
        }
        Row {
            id: footerRow
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 10
            spacing: 8
        }
        ActionButton {
            objectName: "sheetDone"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 10
            prominent: true
            text: "Done"
            onClicked: sheet.dismissed()
        }
    }
}
