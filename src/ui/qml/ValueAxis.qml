import QtQuick

// Horizontal gridlines with their labels on the left of a plot area.
Item {
    id: root

    required property var ticks        // fraction, label
    required property real labelWidth

    Repeater {
        model: root.ticks
        delegate: Item {
            required property var modelData
            width: root.width
            height: 1
            y: Math.round((1 - modelData.fraction) * (root.height - 1))

            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                width: root.labelWidth - 8
                horizontalAlignment: Text.AlignRight
                text: modelData.label
                color: Theme.tertiaryText
                font.pixelSize: Theme.captionSize - 1
            }
            Rectangle {
                x: root.labelWidth
                width: root.width - root.labelWidth
                height: 1
                color: Theme.gridLine
            }
        }
    }
}
