import QtQuick

// A row of equally wide choices, one of them current.
Rectangle {
    id: root

    required property var options   // labels
    required property string current
    signal activated(string option)

    implicitWidth: 160
    implicitHeight: 28
    radius: 7
    color: Theme.hover
    border.width: 1
    border.color: Theme.cardOutline

    Row {
        anchors.fill: parent
        anchors.margins: 2
        Repeater {
            model: root.options
            delegate: Rectangle {
                id: segment
                required property string modelData
                readonly property bool selected: modelData === root.current
                width: (root.width - 4) / root.options.length
                height: root.height - 4
                radius: 5
                color: selected ? Theme.buttonFill : (area.containsMouse ? Theme.hover : "transparent")
                border.width: selected ? 1 : 0
                border.color: Theme.cardOutline
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: segment.modelData
                    color: segment.selected ? Theme.text : Theme.secondaryText
                    font.pixelSize: Theme.bodySize - 1
                    font.weight: segment.selected ? Font.DemiBold : Font.Normal
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.activated(segment.modelData)
                }
            }
        }
    }
}
