import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The data plan part of the settings sheet: on or off, the monthly allowance, the reset day and
// whether uploads count. A value the model refuses stays in its field with the reason below.
FormSection {
    id: root

    required property QtObject model

    title: "Data Plan"

    component PlanField: FormTextField {
        inputMethodHints: Qt.ImhFormattedNumbersOnly
    }

    component FieldError: Text {
        textFormat: Text.PlainText
        width: parent.width
        visible: text !== ""
        color: Theme.destructive
        font.pixelSize: Theme.captionSize + 1
        wrapMode: Text.WordWrap
    }

    FormToggle {
        text: "Track a data plan"
        caption: "Shows how much of your monthly allowance is used, with a warning at 80% and 100%."
        checked: root.model.enabled
        onSwitched: on => root.model.enabled = on
    }

    Column {
        width: parent.width
        spacing: 8
        enabled: root.model.enabled

        GridLayout {
            columns: 3
            columnSpacing: 8
            rowSpacing: 8

            Text {
                textFormat: Text.PlainText
                text: "Monthly allowance"
                color: parent.enabled ? Theme.text : Theme.tertiaryText
                font.pixelSize: Theme.bodySize
            }
            PlanField {
                objectName: "planAllowanceField"
                Accessible.name: "Monthly allowance in GB"
                Layout.preferredWidth: 100
                placeholderText: "100"
                text: root.model.allowanceText
                onTextEdited: root.model.allowanceText = text
            }
            Text {
                textFormat: Text.PlainText
                text: "GB"
                color: parent.enabled ? Theme.text : Theme.tertiaryText
                font.pixelSize: Theme.bodySize
            }

            Text {
                textFormat: Text.PlainText
                text: "Resets on day"
                color: parent.enabled ? Theme.text : Theme.tertiaryText
                font.pixelSize: Theme.bodySize
            }
            PlanField {
                objectName: "planResetDayField"
                Accessible.name: "Resets on day of each month"
                Layout.preferredWidth: 100
                placeholderText: "1"
                text: root.model.resetDayText
                onTextEdited: root.model.resetDayText = text
            }
            Text {
                textFormat: Text.PlainText
                text: "of each month"
                color: parent.enabled ? Theme.text : Theme.tertiaryText
                font.pixelSize: Theme.bodySize
            }
        }

        FieldError { text: root.model.allowanceError }
        FieldError { text: root.model.resetDayError }

        FormToggle {
            text: "Count uploads toward the allowance"
            checked: root.model.countsUpload
            onSwitched: on => root.model.countsUpload = on
        }

        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: root.model.caption
            color: Theme.secondaryText
            font.pixelSize: Theme.captionSize + 1
            wrapMode: Text.WordWrap
        }
    }
}
