import QtQuick

// The keyboard focus ring of every control: an outline just outside it while it has focus
// from the keyboard (text fields: while they have focus at all).
Rectangle {
    id: ring

    property Item control: parent
    // The item whose keyboard focus the ring shows, when not the one it surrounds (a list whose
    // current row it marks).
    property Item focusItem: control
    property real controlRadius: Theme.controlRadius
    property bool shown: control !== null && control.enabled
                                  && (control.visualFocus !== undefined ? control.visualFocus : control.activeFocus)

    objectName: "focusRing"
    anchors.fill: control
    anchors.margins: -3
    z: 10
    radius: controlRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    visible: shown
}
