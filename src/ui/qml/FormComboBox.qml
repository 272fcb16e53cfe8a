import QtQuick
import QtQuick.Controls

// A drop-down choice among texts, drawn like the text fields, with a list in the theme.
ComboBox {
    id: control

    font.pixelSize: Theme.bodySize
    opacity: enabled ? 1 : 0.45

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 30
        radius: Theme.controlRadius
        color: control.pressed ? Qt.darker(Theme.buttonFill, Theme.dark ? 0.85 : 1.04) : Theme.buttonFill
        border.width: 1
        border.color: control.hovered ? Theme.controlBorder : Theme.cardOutline
    }

    contentItem: Text {
        textFormat: Text.PlainText
        leftPadding: 10
        rightPadding: control.indicator.width + 4
        verticalAlignment: Text.AlignVCenter
        text: control.displayText
        font: control.font
        color: Theme.text
        elide: Text.ElideRight
    }

    indicator: Symbol {
        x: control.width - width - 8
        y: (control.height - height) / 2
        name: "chevron.down"
        color: Theme.secondaryText
        size: 12
    }

    delegate: ItemDelegate {
        id: entry
        required property var modelData
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        highlighted: control.highlightedIndex === index
        padding: 6
        leftPadding: 8
        contentItem: Text {
            textFormat: Text.PlainText
            text: entry.modelData
            font: control.font
            color: entry.highlighted ? Theme.textOnAccent : Theme.text
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 6
            color: entry.highlighted ? Theme.accentFill : "transparent"
        }
    }

    popup: Popup {
        y: control.height + 4
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 280)
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator { }
        }
        background: Rectangle {
            radius: Theme.controlRadius
            color: Theme.panel
            border.width: 1
            border.color: Theme.cardOutline
        }
    }

    FocusRing { }
}
