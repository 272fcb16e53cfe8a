import QtQuick
import QtQuick.Controls

// About Brimly: the version, the licence and where the data is kept.
Confirmation {
    id: about

    required property QtObject windowModel

    title: "About Brimly"

    contentItem: Column {
        spacing: 10
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "arrow.up.arrow.down.circle.fill"
            color: Theme.accent
            knockout: Theme.panel
            size: 48
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Brimly"
            color: Theme.text
            font.pixelSize: Theme.titleSize - 4
            font.weight: Font.Bold
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: about.windowModel.versionText
            color: Theme.secondaryText
            font.pixelSize: Theme.bodySize
        }
        Text {
            textFormat: Text.PlainText
            width: about.availableWidth
            horizontalAlignment: Text.AlignHCenter
            text: about.windowModel.licenceText
            color: Theme.secondaryText
            font.pixelSize: Theme.bodySize
            wrapMode: Text.WordWrap
        }
        Text {
            textFormat: Text.PlainText
            topPadding: 6
            text: "Data folder"
            color: Theme.text
            font.pixelSize: Theme.bodySize
            font.weight: Font.DemiBold
        }
        TextEdit {
            width: about.availableWidth
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            activeFocusOnTab: false
            wrapMode: TextEdit.WrapAnywhere
            text: about.windowModel.dataFolder
            color: Theme.secondaryText
            selectionColor: Theme.accentFill
            selectedTextColor: Theme.textOnAccent
            font.pixelSize: Theme.captionSize + 1
            Accessible.role: Accessible.StaticText
            Accessible.name: "Data folder: " + text
        }
        Row {
            anchors.right: parent.right
            topPadding: 6
            spacing: 10
            ActionButton {
                text: "Open Data Folder"
                onClicked: about.windowModel.openDataFolder()
            }
            ActionButton {
                prominent: true
                text: "Close"
                onClicked: about.close()
            }
        }
    }
}
