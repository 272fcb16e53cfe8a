import QtQuick
import QtQuick.Controls

// A text in the accent colour that acts as a button, underlined while pointed at.
AbstractButton {
    id: control

    topPadding: 6
    bottomPadding: 2
    font.pixelSize: Theme.bodySize
    Accessible.role: Accessible.Link
    Accessible.name: text

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        color: Theme.accent
        font.pixelSize: control.font.pixelSize
        font.underline: control.hovered
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    FocusRing { controlRadius: 4 }
}
