import QtQuick

// Download (blue, arrow down) and upload (green, arrow up) values side by side.
Row {
    id: root

    property string downloadText
    property string uploadText
    property int fontSize: Theme.captionSize

    spacing: 12

    Row {
        spacing: 4
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.down"
            color: Theme.download
            size: root.fontSize + 1
        }
        Text {
            textFormat: Text.PlainText
            text: root.downloadText
            color: Theme.secondaryText
            font.pixelSize: root.fontSize
        }
    }
    Row {
        spacing: 4
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.up"
            color: Theme.upload
            size: root.fontSize + 1
        }
        Text {
            textFormat: Text.PlainText
            text: root.uploadText
            color: Theme.secondaryText
            font.pixelSize: root.fontSize
        }
    }
}
