import QtQuick

// A hint banner with a symbol, a text and a close button; tappable when `tappable` is set.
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

    MouseArea {
        anchors.fill: parent
        enabled: root.tappable
        cursorShape: root.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.tapped()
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
    Rectangle {
        id: closeButton
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 28
        radius: 14
        color: closeArea.containsMouse ? Theme.hover : "transparent"
        Symbol {
            anchors.centerIn: parent
            name: "xmark"
            color: Theme.secondaryText
            size: 14
        }
        MouseArea {
            id: closeArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.dismissed()
        }
    }
}
