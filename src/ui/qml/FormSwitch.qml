import QtQuick
import QtQuick.Controls

// An on/off switch: a pill with a knob, the accent when on. With `text`, the label sits to its
// right and is part of the control.
Switch {
    id: control

    padding: 0
    spacing: 8
    font.pixelSize: Theme.bodySize
    opacity: enabled ? 1 : 0.45
    Accessible.role: Accessible.CheckBox

    indicator: Rectangle {
        implicitWidth: 36
        implicitHeight: 20
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Theme.accentFill : Theme.buttonFill
        border.width: control.checked ? 0 : 1
        border.color: Theme.controlBorder

        Rectangle {
            width: 14
            height: 14
            radius: 7
            y: 3
            x: control.checked ? parent.width - width - 3 : 3
            color: control.checked ? Theme.textOnAccent : Theme.controlBorder
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        }
    }

    contentItem: Text {
        visible: control.text !== ""
        textFormat: Text.PlainText
        leftPadding: control.indicator.width + control.spacing
        verticalAlignment: Text.AlignVCenter
        text: control.text
        font: control.font
        color: Theme.text
    }

    FocusRing {
        anchors.fill: control.indicator
        controlRadius: control.indicator.radius
    }
}
