import QtQuick
import QtQuick.Controls

// A hint banner with a symbol, a text and a close button; the banner itself is a button when
// `tappable` is set.
Rectangle {
    id: root

    required property string systemImage
    required property string text
    property bool tappable: false

    signal dismissed()
    signal tapped()

    implicitHeight: Math.max(label.implicitHeight, closeButton.height) + 24
    radius: Theme.radius
    color: Theme.accentSoft
    border.width: 1
    border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)

    AbstractButton {
        id: banner
        anchors.fill: parent
        enabled: root.tappable
        focusPolicy: root.tappable ? Qt.StrongFocus : Qt.NoFocus
        Accessible.role: Accessible.Button
        Accessible.name: root.text
        onClicked: root.tapped()
        background: Rectangle {
            radius: Theme.radius
            color: banner.hovered ? Theme.hover : "transparent"
        }
        HoverHandler {
            enabled: root.tappable
            cursorShape: Qt.PointingHandCursor
        }
        FocusRing { controlRadius: Theme.radius }
    }

    Symbol {
        id: symbol
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        name: root.systemImage
        color: Theme.accent
        size: 22
    }
    Text {
        textFormat: Text.PlainText
        id: label
        anchors.left: symbol.right
        anchors.leftMargin: 12
        anchors.right: closeButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        color: Theme.text
        font.pixelSize: Theme.bodySize
        wrapMode: Text.WordWrap
    }
    IconButton {
        id: closeButton
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        symbol: "xmark"
        symbolSize: 14
        label: "Dismiss"
        onClicked: root.dismissed()
    }
}
