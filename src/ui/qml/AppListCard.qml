import QtQuick

// A titled list of app rows, or a message when the list is empty.
Card {
    id: root

    required property string title
    required property var rows
    required property string emptyText

    implicitHeight: column.height + 2 * padding

    Column {
        id: column
        width: parent.width
        spacing: 10

        Text {
            textFormat: Text.PlainText
            text: root.title
            color: Theme.text
            font.pixelSize: Theme.headlineSize
            font.weight: Font.DemiBold
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            visible: root.rows.length === 0
            text: root.emptyText
            color: Theme.secondaryText
            font.pixelSize: Theme.bodySize
            wrapMode: Text.WordWrap
        }
        Repeater {
            model: root.rows
            delegate: Column {
                required property var modelData
                required property int index
                width: column.width
                spacing: 10
                Rectangle {
                    width: parent.width
                    height: 1
                    visible: index > 0
                    color: Theme.separator
                }
                AppRow {
                    width: parent.width
                    app: modelData
                }
            }
        }
    }
}
