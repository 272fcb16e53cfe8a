import QtQuick

// A stat card: title, combined value, and the download and upload values below it.
// `card` holds the texts (title, combinedText, downloadText, uploadText) from the view model.
Card {
    id: root

    required property var card

    implicitHeight: column.height + 2 * padding

    Column {
        id: column
        width: parent.width
        spacing: 6

        Text {
            textFormat: Text.PlainText
            text: root.card.title
            color: Theme.secondaryText
            font.pixelSize: Theme.subheadlineSize
            font.weight: Font.Medium
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: root.card.combinedText
            color: Theme.text
            font.pixelSize: Theme.statSize
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        StatRow {
            downloadText: root.card.downloadText
            uploadText: root.card.uploadText
        }
    }
}
