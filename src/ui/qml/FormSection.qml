import QtQuick
import QtQuick.Layouts

// One group of a settings form: a small heading over a card whose rows stack downwards.
ColumnLayout {
    id: section

    property string title
    default property alias rows: body.data

    spacing: 6

    Text {
        textFormat: Text.PlainText
        visible: section.title !== ""
        text: section.title
        color: Theme.secondaryText
        font.pixelSize: Theme.captionSize + 1
        font.weight: Font.DemiBold
        Layout.leftMargin: 4
    }

    Card {
        Layout.fillWidth: true
        padding: 14

        ColumnLayout {
            id: body
            width: parent.width
            spacing: 10
        }
    }
}
