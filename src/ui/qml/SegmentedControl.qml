import QtQuick
import QtQuick.Controls

// A row of equally wide choices, one of them current. One stop for Tab; the arrow keys move
// the choice. `label` names the group for screen readers.
Rectangle {
    id: root

    required property var options   // labels
    required property string current
    property string label
    signal activated(string option)

    readonly property int currentIndex: options.indexOf(current)

    implicitWidth: 160
    implicitHeight: 28
    radius: 7
    color: Theme.hover
    border.width: 1
    border.color: Theme.cardOutline

    activeFocusOnTab: true
    Accessible.role: Accessible.PageTabList
    Accessible.name: label
    Keys.onLeftPressed: step(-1)
    Keys.onRightPressed: step(1)

    function step(by) {
        const next = Math.max(0, Math.min(options.length - 1, currentIndex + by))
        if (next !== currentIndex)
            activated(options[next])
    }

    Row {
        anchors.fill: parent
        anchors.margins: 2
        Repeater {
            model: root.options
            delegate: TabButton {
                id: segment
                required property string modelData
                readonly property bool selected: modelData === root.current
                width: (root.width - 4) / root.options.length
                height: root.height - 4
                focusPolicy: Qt.NoFocus
                text: modelData
                checked: selected
                onClicked: {
                    root.activated(segment.modelData)
                    checked = Qt.binding(() => segment.selected)
                }
                background: Rectangle {
                    radius: 5
                    color: segment.selected ? Theme.buttonFill : (segment.hovered ? Theme.hover : "transparent")
                    border.width: segment.selected ? 1 : 0
                    border.color: Theme.cardOutline
                }
                contentItem: Text {
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: segment.modelData
                    color: segment.selected ? Theme.text : Theme.secondaryText
                    font.pixelSize: Theme.bodySize - 1
                    font.weight: segment.selected ? Font.DemiBold : Font.Normal
                }
            }
        }
    }

    FocusRing {
        controlRadius: root.radius
        shown: root.activeFocus
    }
}
