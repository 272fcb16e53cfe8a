import QtQuick
import QtQuick.Controls

// A scrolling settings page: a title and the sections beneath it. The controls take the
// theme's palette, so they match the page in a sheet of the main window and on their own.
Item {
    id: page

    property string title
    default property alias sections: column.data

    palette.window: Theme.panel
    palette.windowText: Theme.text
    palette.base: Theme.dark ? "#23252b" : "#ffffff"
    palette.alternateBase: Theme.window
    palette.text: Theme.text
    palette.button: Theme.buttonFill
    palette.buttonText: Theme.text
    palette.brightText: Theme.text
    palette.highlight: Theme.accent
    palette.highlightedText: "white"
    palette.placeholderText: Theme.tertiaryText
    palette.light: Theme.dark ? "#3a3d44" : "#ffffff"
    palette.midlight: Theme.dark ? "#32353b" : "#eceef2"
    palette.mid: Theme.dark ? "#4a4d55" : "#c9ccd3"
    palette.dark: Theme.dark ? "#101114" : "#a4a8b0"
    palette.shadow: "#000000"

    ScrollPage {
        id: flick
        anchors.fill: parent
        contentHeight: titleText.height + column.height + 72

        Text {
            id: titleText
            textFormat: Text.PlainText
            x: 24
            y: 24
            text: page.title
            color: Theme.text
            font.pixelSize: Theme.titleSize
            font.weight: Font.Bold
        }

        Column {
            id: column
            x: 24
            anchors.top: titleText.bottom
            anchors.topMargin: 18
            width: flick.width - 48
            spacing: 18
        }
    }
}
