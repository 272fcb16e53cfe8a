import QtQuick

// One group of a settings form: a small heading over a card whose rows stack downwards. Rows
// take the card's width; a Column rather than a layout, so wrapped captions get their height.
Column {
    id: section

    property string title
    default property alias rows: body.data

    spacing: 6

    Text {
        textFormat: Text.PlainText
        visible: section.title !== ""
        x: 4
        text: section.title
        color: Theme.secondaryText
        font.pixelSize: Theme.captionSize + 1
        font.weight: Font.DemiBold
    }

    Card {
        width: section.width
        padding: 14

        Column {
            id: body
            width: parent.width
            spacing: 10
        }
    }
}
