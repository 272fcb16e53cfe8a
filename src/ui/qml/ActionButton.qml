import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The button of every screen: bordered by default, filled with the accent when `prominent`,
// text only when `plain`, red text when `destructive`. Disabled, it fades and stops reacting.
// A button with only a symbol needs `toolTip`, which is also its accessible name.
Button {
    id: control

    property string symbol
    property bool prominent: false
    property bool plain: false
    property bool destructive: false
    property string toolTip
    readonly property color foreground: prominent ? Theme.textOnAccent
        : destructive ? Theme.destructive : (plain ? Theme.secondaryText : Theme.text)

    leftPadding: 12
    rightPadding: 12
    topPadding: 7
    bottomPadding: 7
    font.pixelSize: Theme.bodySize
    opacity: enabled ? 1 : 0.45

    Accessible.role: Accessible.Button
    Accessible.name: text !== "" ? text : toolTip
    ToolTip.visible: toolTip !== "" && hovered
    ToolTip.text: toolTip
    ToolTip.delay: 500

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
            visible: control.text !== ""
            textFormat: Text.PlainText
            text: control.text
            color: control.foreground
            font: control.font
        }
        Item { Layout.fillWidth: true }
    }

    background: Rectangle {
        implicitHeight: 32
        radius: Theme.controlRadius
        color: {
            if (control.prominent)
                return control.down ? Qt.darker(Theme.accentFill, 1.15)
                     : control.hovered && control.enabled ? Qt.lighter(Theme.accentFill, 1.08) : Theme.accentFill
            if (control.down)
                return Theme.pressed
            if (control.hovered && control.enabled)
                return Theme.hover
            return control.plain ? "transparent" : Theme.buttonFill
        }
        border.width: control.prominent || control.plain ? 0 : 1
        border.color: Theme.cardOutline
    }

    FocusRing { }
}
