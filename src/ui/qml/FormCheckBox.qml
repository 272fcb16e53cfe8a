import QtQuick
import QtQuick.Controls

// A check box in the theme: an outlined square that fills with the accent and a tick when on.
CheckBox {
    id: control

    padding: 0
    spacing: 8
    font.pixelSize: Theme.bodySize
    opacity: enabled ? 1 : 0.45

    indicator: Rectangle {
        implicitWidth: 18
        implicitHeight: 18
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 4
        color: control.checked ? Theme.accentFill : Theme.buttonFill
        border.width: control.checked ? 0 : 1.5
        border.color: Theme.controlBorder

        Symbol {
            anchors.centerIn: parent
            visible: control.checked
            name: "checkmark"
            color: Theme.textOnAccent
            size: 14
        }
    }

    contentItem: Text {
        textFormat: Text.PlainText
        leftPadding: control.indicator.width + control.spacing
        verticalAlignment: Text.AlignVCenter
        text: control.text
        font: control.font
        color: Theme.text
    }

    FocusRing {
        anchors.fill: control.indicator
        controlRadius: 4
    }
}
