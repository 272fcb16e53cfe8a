import QtQuick
import QtQuick.Layouts

// The data plan on the dashboard: used against the allowance as a bar with the percentage,
// the days left and the projection, marked when it passes the allowance.
Card {
    id: root

    required property QtObject plan

    implicitHeight: content.implicitHeight + 2 * padding

    ColumnLayout {
        id: content
        width: parent.width
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Text {
                textFormat: Text.PlainText
                text: "Data Plan"
                color: Theme.secondaryText
                font.pixelSize: Theme.subheadlineSize
                font.weight: Font.DemiBold
            }
            Item { Layout.fillWidth: true }
            Text {
                textFormat: Text.PlainText
                text: root.plan.daysLeftText
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize + 1
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Text {
                textFormat: Text.PlainText
                text: root.plan.usedText
                color: Theme.text
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            Item { Layout.fillWidth: true }
            Text {
                textFormat: Text.PlainText
                text: root.plan.percentText
                color: root.plan.overAllowance ? Theme.destructive : Theme.text
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
            }
        }

        Rectangle {
            objectName: "planBar"
            Accessible.role: Accessible.ProgressBar
            Accessible.name: "Data plan: " + root.plan.usedText + ", " + root.plan.percentText
            Layout.fillWidth: true
            implicitHeight: 8
            radius: 4
            color: Theme.accentSoft
            Rectangle {
                width: parent.width * root.plan.fraction
                height: parent.height
                radius: parent.radius
                color: root.plan.overAllowance ? Theme.destructive
                     : root.plan.fraction >= 0.8 ? Theme.warning : Theme.accent
            }
        }

        RowLayout {
            visible: root.plan.projectionText !== ""
            spacing: 6
            Symbol {
                visible: root.plan.projectionExceeds
                name: "exclamationmark.triangle.fill"
                color: Theme.warning
                size: 13
            }
            Text {
                textFormat: Text.PlainText
                text: root.plan.projectionText
                color: root.plan.projectionExceeds ? Theme.warning : Theme.secondaryText
                font.pixelSize: Theme.captionSize + 1
                font.weight: root.plan.projectionExceeds ? Font.DemiBold : Font.Normal
            }
        }
    }
}
