import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The settings form. Every control writes through at once; the view model owns the two text
// fields and refuses what does not parse.
Item {
    id: root

    required property QtObject viewModel
    // Without notification preferences there is nothing for the "Notifications" link to open.
    property bool hasNotificationPreferences: true
    // The router section, built elsewhere; shown between "Insights" and "Data" when set.
    property Component routerSection: null

    signal openNotificationPreferences()

    FormPage {
        anchors.fill: parent
        title: "Settings"

            FormSection {
                title: "General"
                width: parent.width
                FormToggle {
                    text: "Launch at login"
                    caption: "Starts Brimly in the system tray when you sign in, without opening its window."
                    checked: root.viewModel.launchAtLogin
                    onSwitched: on => root.viewModel.launchAtLogin = on
                }
            }

            FormSection {
                title: "Per-App Tracking"
                width: parent.width
                FormToggle {
                    text: "Track usage per app (Apps tab)"
                    caption: "Shows which apps are using your connection. On unless you turn it off; it uses a little more CPU than the rest of Brimly."
                    checked: root.viewModel.perAppTrackingEnabled
                    onSwitched: on => root.viewModel.perAppTrackingEnabled = on
                }
            }

            FormSection {
                title: "Alerts"
                width: parent.width

                FormToggle {
                    text: "Enable usage alerts"
                    checked: root.viewModel.alertsEnabled
                    onSwitched: on => root.viewModel.alertsEnabled = on
                }

                Column {
                    width: parent.width
                    spacing: 10
                    enabled: root.viewModel.alertsEnabled

                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: "Notify when today's total data use passes:"
                        color: parent.enabled ? Theme.text : Theme.tertiaryText
                        font.pixelSize: Theme.bodySize
                        wrapMode: Text.WordWrap
                    }

                    Flow {
                        width: parent.width
                        spacing: 16
                        Repeater {
                            model: root.viewModel.presetThresholds
                            delegate: FormCheckBox {
                                required property var modelData
                                text: modelData.label
                                checked: modelData.checked
                                onToggled: root.viewModel.setPresetThreshold(modelData.value, checked)
                            }
                        }
                    }

                    RowLayout {
                        spacing: 8
                        FormTextField {
                            id: customField
                            Layout.preferredWidth: 140
                            placeholderText: "Custom limit (GB)"
                            text: root.viewModel.customThresholdText
                            onTextEdited: root.viewModel.customThresholdText = text
                            onAccepted: root.viewModel.addCustomThreshold()
                        }
                        ActionButton {
                            text: "Add"
                            enabled: root.viewModel.canAddCustomThreshold
                            onClicked: root.viewModel.addCustomThreshold()
                        }
                    }

                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        visible: text !== ""
                        text: root.viewModel.customThresholdError
                        color: Theme.destructive
                        font.pixelSize: Theme.captionSize + 1
                        wrapMode: Text.WordWrap
                    }

                    Repeater {
                        model: root.viewModel.customThresholds
                        delegate: RowLayout {
                            required property var modelData
                            width: parent ? parent.width : 0
                            spacing: 8
                            Text {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: modelData.label
                                color: Theme.text
                                font.pixelSize: Theme.bodySize
                            }
                            IconButton {
                                label: "Remove " + modelData.label
                                symbol: "xmark.circle.fill"
                                knockout: Theme.cardSolid
                                onClicked: root.viewModel.removeThreshold(modelData.value)
                            }
                        }
                    }

                    FormToggle {
                        text: "Notify when my speed passes a limit"
                        checked: root.viewModel.speedAlertEnabled
                        onSwitched: on => root.viewModel.speedAlertEnabled = on
                    }

                    RowLayout {
                        visible: root.viewModel.speedAlertEnabled
                        spacing: 8
                        FormTextField {
                            Layout.preferredWidth: 100
                            placeholderText: "Mbps"
                            text: root.viewModel.speedAlertText
                            onTextEdited: root.viewModel.speedAlertText = text
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: "Mbps"
                            color: Theme.text
                            font.pixelSize: Theme.bodySize
                        }
                    }

                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        visible: root.viewModel.speedAlertEnabled && text !== ""
                        text: root.viewModel.speedAlertError
                        color: Theme.destructive
                        font.pixelSize: Theme.captionSize + 1
                        wrapMode: Text.WordWrap
                    }
                }
            }

            DataPlanSettingsSection {
                width: parent.width
                model: root.viewModel.dataPlan
            }

            FormSection {
                title: "Insights"
                width: parent.width
                visible: root.hasNotificationPreferences

                ItemDelegate {
                    id: notificationsLink
                    width: parent.width
                    focusPolicy: Qt.StrongFocus
                    padding: 4
                    Accessible.role: Accessible.Button
                    Accessible.name: "Notifications"
                    onClicked: root.openNotificationPreferences()
                    FocusRing { controlRadius: 6 }
                    background: Rectangle {
                        radius: 6
                        color: notificationsLink.down ? Theme.pressed : notificationsLink.hovered ? Theme.hover : "transparent"
                    }
                    contentItem: RowLayout {
                        spacing: 10
                        Symbol { name: "bell"; color: Theme.accent; size: 16 }
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: "Notifications"
                            color: Theme.text
                            font.pixelSize: Theme.bodySize
                        }
                        Symbol { name: "chevron.right"; color: Theme.tertiaryText; size: 14 }
                    }
                }
            }

            // Router section: RouterSettingsSection goes here, handed in as `routerSection`.
            Loader {
                width: parent.width
                active: root.routerSection !== null
                visible: active
                sourceComponent: root.routerSection
            }

            FormSection {
                title: "Data"
                width: parent.width

                RowLayout {
                    spacing: 10
                    ActionButton {
                        visible: root.viewModel.canOpenHistory
                        symbol: "clock.arrow.circlepath"
                        text: "History"
                        onClicked: root.viewModel.openHistory()
                    }
                    ActionButton {
                        destructive: true
                        symbol: "trash"
                        text: "Reset All Data"
                        onClicked: root.viewModel.showResetConfirmation = true
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.viewModel.dataCaption
                    color: Theme.secondaryText
                    font.pixelSize: Theme.captionSize + 1
                    wrapMode: Text.WordWrap
                }
            }
    }

    Confirmation {
        id: resetConfirmation
        objectName: "resetConfirmation"
        title: "This permanently deletes all recorded usage history. This cannot be undone."
        Component.onCompleted: if (root.viewModel.showResetConfirmation) open()
        Connections {
            target: root.viewModel
            function onShowResetConfirmationChanged() {
                if (root.viewModel.showResetConfirmation)
                    resetConfirmation.open()
                else
                    resetConfirmation.close()
            }
        }
        onClosed: root.viewModel.showResetConfirmation = false
        contentItem: Column {
            spacing: 16
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: resetConfirmation.title
                color: Theme.text
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                ActionButton {
                    text: "Cancel"
                    onClicked: root.viewModel.showResetConfirmation = false
                }
                ActionButton {
                    destructive: true
                    text: "Delete All History"
                    onClicked: root.viewModel.confirmReset()
                }
            }
        }
    }
}
