import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A button drawn with the theme's colours: bordered by default, filled with the accent when
// `prominent`, text only when `plain`, red text when `destructive`.
Button {
    id: control

    property string symbol
    property bool prominent: false
    property bool plain: false
    property bool destructive: false
    readonly property color foreground: prominent ? "white"
        : destructive ? Theme.destructive : (plain ? Theme.secondaryText : Theme.text)

    leftPadding: 12
    rightPadding: 12
    topPadding: 7
    bottomPadding: 7
    font.pixelSize: Theme.bodySize

    contentItem: RowLayout {
        spacing: 7
        Item { Layout.fillWidth: true }
        Symbol {
            visible: control.symbol !== ""
            name: control.symbol
            color: control.foreground
            size: 15
        }
        Text {
            textFormat: Text.PlainText
            text: control.text
            color: control.foreground
            font: control.font
        }
        Item { Layout.fillWidth: true }
    }

    background: Rectangle {
        implicitHeight: 32
        radius: 8
        color: {
            if (control.prominent)
                return control.down ? Qt.darker(Theme.accent, 1.15)
                                    : control.hovered ? Qt.lighter(Theme.accent, 1.08) : Theme.accent
            if (control.down)
                return Theme.pressed
            if (control.hovered)
                return Theme.hover
            return control.plain ? "transparent" : Theme.buttonFill
        }
        border.width: control.prominent || control.plain ? 0 : 1
        border.color: Theme.cardOutline
    }
}
