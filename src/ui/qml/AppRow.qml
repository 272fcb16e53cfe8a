import QtQuick

// One application: its icon (or a dashed placeholder), name, download and upload.
Item {
    id: root

    required property var app   // key, name, downloadText, uploadText, iconSource

    implicitHeight: Math.max(24, name.implicitHeight, stats.height)

    Item {
        id: icon
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        Image {
            anchors.fill: parent
            visible: root.app.iconSource !== ""
            source: root.app.iconSource
            sourceSize: Qt.size(48, 48)
            fillMode: Image.PreserveAspectFit
            smooth: true
            cache: false
        }
        Symbol {
            anchors.fill: parent
            visible: root.app.iconSource === ""
            name: "app.dashed"
            color: Theme.tertiaryText
        }
    }
    Text {
        textFormat: Text.PlainText
        id: name
        anchors.left: icon.right
        anchors.leftMargin: 10
        anchors.right: stats.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: root.app.name
        color: Theme.text
        font.pixelSize: Theme.bodySize
        elide: Text.ElideRight
    }
    StatRow {
        id: stats
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        downloadText: root.app.downloadText
        uploadText: root.app.uploadText
        fontSize: Theme.captionSize + 1
    }
}
