import QtQuick

// The router comparison on the dashboard: connection badge, this month's four metrics and the
// last failure. Router messages are outside text, so every text is plain.
Card {
    id: root

    required property QtObject section

    Column {
        width: parent.width
        spacing: 12

        Item {
            width: parent.width
            height: Math.max(heading.implicitHeight, badge.implicitHeight)
            Text {
                id: heading
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: root.section.title
                color: Theme.text
                font.pixelSize: Theme.subheadlineSize
                font.weight: Font.DemiBold
            }
            Row {
                id: badge
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                readonly property color tint: root.section.connected ? Theme.upload : Theme.warning
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: root.section.statusSymbol
                    color: badge.tint
                    knockout: Theme.card.a < 1 ? Theme.window : Theme.card
                    size: 13
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.section.statusText
                    color: badge.tint
                    font.pixelSize: Theme.captionSize
                }
            }
        }

        Text {
            textFormat: Text.PlainText
            width: parent.width
            visible: !root.section.hasComparison
            text: root.section.waitingText
            color: Theme.secondaryText
            font.pixelSize: Theme.bodySize
            wrapMode: Text.WordWrap
        }

        Row {
            id: metrics
            visible: root.section.hasComparison
            spacing: 20
            readonly property real metricWidth: (parent.width - 3 * spacing) / 4
            Repeater {
                model: root.section.metrics
                Column {
                    required property var modelData
                    width: metrics.metricWidth
                    spacing: 2
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: parent.modelData.title
                        color: Theme.secondaryText
                        font.pixelSize: Theme.captionSize
                        elide: Text.ElideRight
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: parent.modelData.value
                        color: Theme.text
                        font.pixelSize: Theme.headlineSize + 3
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                }
            }
        }

        Text {
            textFormat: Text.PlainText
            width: parent.width
            visible: root.section.hasComparison && text !== ""
            text: root.section.coverageNote
            color: Theme.secondaryText
            font.pixelSize: Theme.captionSize + 1
            wrapMode: Text.WordWrap
        }

        Text {
            textFormat: Text.PlainText
            width: parent.width
            visible: text !== ""
            text: root.section.errorText
            color: Theme.warning
            font.pixelSize: Theme.captionSize
            wrapMode: Text.Wrap
        }
    }
}
