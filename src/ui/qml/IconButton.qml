import QtQuick
import QtQuick.Controls

// A small borderless button that shows only a symbol; `label` names it for screen readers and
// in its tool tip.
Button {
    id: control

    required property string label
    property string symbol
    property color tint: Theme.secondaryText
    property color knockout: Theme.window
    property real symbolSize: 16

    implicitWidth: 28
    implicitHeight: 28
    padding: 0
    opacity: enabled ? 1 : 0.45

    Accessible.role: Accessible.Button
    Accessible.name: label
    ToolTip.visible: hovered
    ToolTip.text: label
    ToolTip.delay: 500

    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            name: control.symbol
            color: control.hovered ? Theme.text : control.tint
            knockout: control.knockout
            size: control.symbolSize
        }
    }
    background: Rectangle {
        radius: 6
        color: control.down ? Theme.pressed : control.hovered ? Theme.hover : "transparent"
    }

    FocusRing { controlRadius: 6 }
}
