import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts

// The main window: the menus, the tab strip, the screen of the shown tab, the history and
// settings sheets, About and the export dialog.
ApplicationWindow {
    id: window

    required property QtObject windowModel
    readonly property QtObject navigation: windowModel.navigation

    title: "Brimly"
    minimumWidth: 720
    minimumHeight: 520
    width: 980
    height: 780
    color: Theme.window

    // Menus, scroll bars and tool tips take the theme's colours too.
    palette.window: Theme.panel
    palette.windowText: Theme.text
    palette.base: Theme.panel
    palette.alternateBase: Theme.window
    palette.text: Theme.text
    palette.button: Theme.buttonFill
    palette.buttonText: Theme.text
    palette.brightText: Theme.text
    palette.highlight: Theme.accentFill
    palette.highlightedText: Theme.textOnAccent
    palette.toolTipBase: Theme.panel
    palette.toolTipText: Theme.text
    palette.placeholderText: Theme.tertiaryText
    palette.light: Theme.dark ? "#3a3d44" : "#ffffff"
    palette.midlight: Theme.dark ? "#32353b" : "#eceef2"
    palette.mid: Theme.dark ? "#4a4d55" : "#c9ccd3"
    palette.dark: Theme.dark ? "#101114" : "#a4a8b0"
    palette.shadow: "#000000"

    // The tab left or right of the shown one, selected and given the keyboard focus.
    function moveTab(by) {
        const tabs = windowModel.tabs
        let index = 0
        for (let i = 0; i < tabs.length; ++i) {
            if (tabs[i].raw === windowModel.displayedTab)
                index = i
        }
        const next = (index + by + tabs.length) % tabs.length
        navigation.selectedTab = tabs[next].raw
        const button = tabButtons.itemAt(next)
        if (button)
            button.forceActiveFocus(Qt.TabFocusReason)
    }

    function exportHistory() {
        saveDialog.open()
    }

    menuBar: MenuBar {
        visible: !window.windowModel.showOnboarding
        background: Rectangle {
            implicitHeight: 26
            color: Theme.window
        }
        delegate: MenuBarItem {
            id: menuBarItem
            font.pixelSize: Theme.bodySize
            Accessible.name: text.replace("&", "")
            contentItem: Text {
                textFormat: Text.PlainText
                text: menuBarItem.text.replace("&", "")
                font: menuBarItem.font
                color: menuBarItem.highlighted ? Theme.textOnAccent : Theme.text
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 5
                color: menuBarItem.highlighted ? Theme.accentFill : "transparent"
            }
        }

        PopupMenu {
            title: "&File"
            Action {
                text: "Export History…"
                shortcut: "Ctrl+E"
                onTriggered: window.exportHistory()
            }
            MenuDivider { }
            Action {
                text: "Close Window"
                shortcut: "Ctrl+W"
                onTriggered: window.close()
            }
            Action {
                text: "Quit Brimly"
                shortcut: "Ctrl+Q"
                onTriggered: window.windowModel.quit()
            }
        }

        PopupMenu {
            id: viewMenu
            title: "&View"

            Instantiator {
                model: window.windowModel.tabCommands
                delegate: MenuEntry {
                    required property var modelData
                    action: Action {
                        text: modelData.title
                        shortcut: modelData.shortcut
                        onTriggered: window.navigation.openTab(modelData.raw)
                    }
                }
                onObjectAdded: (index, object) => viewMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => viewMenu.removeItem(object)
            }
            MenuDivider { }
            Action {
                text: "History"
                shortcut: "Ctrl+H"
                onTriggered: window.navigation.openHistory()
            }
            Action {
                text: "Settings…"
                shortcut: "Ctrl+,"
                onTriggered: window.navigation.openSettings()
            }
        }

        PopupMenu {
            title: "&Help"
            Action {
                text: "About Brimly"
                onTriggered: about.open()
            }
        }
    }

    header: Rectangle {
        // The introduction has the window to itself until it is finished.
        visible: !window.windowModel.showOnboarding
        implicitHeight: 52
        color: Theme.window

        Row {
            anchors.centerIn: parent
            spacing: 4
            Accessible.role: Accessible.PageTabList
            Accessible.name: "Sections"
            Repeater {
                id: tabButtons
                model: window.windowModel.tabs
                delegate: TabButton {
                    id: tab
                    required property var modelData
                    readonly property bool selected: window.windowModel.displayedTab === modelData.raw
                    // One stop for Tab, on the shown tab; the arrow keys move between tabs.
                    focusPolicy: selected ? Qt.StrongFocus : Qt.ClickFocus
                    implicitWidth: tabRow.implicitWidth + 28
                    implicitHeight: 34
                    text: modelData.title
                    checked: selected
                    Keys.onLeftPressed: window.moveTab(-1)
                    Keys.onRightPressed: window.moveTab(1)
                    onClicked: {
                        window.navigation.selectedTab = modelData.raw
                        checked = Qt.binding(() => tab.selected)
                    }

                    background: Rectangle {
                        radius: 8
                        color: tab.selected ? Theme.card : (tab.hovered ? Theme.hover : "transparent")
                        border.width: tab.selected ? 1 : 0
                        border.color: Theme.cardOutline
                    }
                    contentItem: Item {
                        RowLayout {
                            id: tabRow
                            anchors.centerIn: parent
                            spacing: 7
                            Symbol {
                                name: tab.modelData.symbol
                                color: tab.selected ? Theme.accent : Theme.secondaryText
                                size: 17
                            }
                            Text {
                                textFormat: Text.PlainText
                                text: tab.modelData.title
                                color: tab.selected ? Theme.text : Theme.secondaryText
                                font.pixelSize: Theme.bodySize
                                font.weight: tab.selected ? Font.DemiBold : Font.Normal
                            }
                        }
                    }
                    FocusRing { }
                }
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.separator
        }
    }

    Component {
        id: dashboardScreen
        DashboardView { viewModel: window.windowModel.dashboard }
    }

    Component {
        id: appsScreen
        AppsView { viewModel: window.windowModel.apps }
    }

    Component {
        id: analyticsScreen
        AnalyticsView { viewModel: window.windowModel.analytics }
    }

    Component {
        id: routerSectionComponent
        RouterSettingsSection { model: window.windowModel.routerSettings }
    }

    Component {
        id: speedTestScreen
        SpeedTestView { viewModel: window.windowModel.speedTest }
    }

    Component {
        id: devicesScreen
        DevicesView { viewModel: window.windowModel.devices }
    }

    Component {
        id: onboardingScreen
        OnboardingView { viewModel: window.windowModel.onboarding }
    }

    Loader {
        anchors.fill: parent
        // The introduction's button is the default keyboard action.
        focus: true
        sourceComponent: {
            if (window.windowModel.showOnboarding)
                return onboardingScreen
            switch (window.windowModel.displayedTab) {
            case "dashboard": return dashboardScreen
            case "apps": return appsScreen
            case "analytics": return analyticsScreen
            case "speedTest": return speedTestScreen
            case "devices": return window.windowModel.devices ? devicesScreen : null
            }
            return null
        }
    }

    // The history sheet, over the tabs until "Done".
    Sheet {
        id: historySheet
        title: "History"
        shown: window.navigation.showHistory
        minimumWidth: 600
        onDismissed: window.navigation.showHistory = false
        Loader {
            anchors.fill: parent
            active: historySheet.visible
            focus: true
            sourceComponent: LogsView {
                viewModel: window.windowModel.history
                onExportRequested: window.exportHistory()
            }
        }
    }

    // The settings sheet; the notification preferences open inside it.
    Sheet {
        id: settingsSheet
        property bool showingPreferences: false
        title: showingPreferences ? "Notifications" : "Settings"
        shown: window.navigation.showSettings
        maximumWidth: 640
        onAboutToShow: showingPreferences = false
        onDismissed: window.navigation.showSettings = false
        Loader {
            anchors.fill: parent
            active: settingsSheet.visible && !settingsSheet.showingPreferences
            focus: active
            sourceComponent: SettingsView {
                viewModel: window.windowModel.settings
                routerSection: window.windowModel.hasRouterSettings ? routerSectionComponent : null
                hasNotificationPreferences: window.windowModel.notificationPreferences !== null
                onOpenNotificationPreferences: settingsSheet.showingPreferences = true
            }
        }
        Loader {
            anchors.fill: parent
            active: settingsSheet.visible && settingsSheet.showingPreferences
            focus: active
            sourceComponent: NotificationPreferencesView {
                viewModel: window.windowModel.notificationPreferences
            }
        }
        footer: ActionButton {
            visible: settingsSheet.showingPreferences
            plain: true
            symbol: "chevron.left"
            text: "Settings"
            onClicked: settingsSheet.showingPreferences = false
        }
    }

    AboutView {
        id: about
        objectName: "aboutDialog"
        windowModel: window.windowModel
    }

    // "Export History…" and the history's "Export CSV": the platform's save dialog where the
    // desktop has one (the portal), else Qt's own, saving as comma-separated text.
    FileDialog {
        id: saveDialog
        objectName: "saveDialog"
        title: "Export Usage History"
        fileMode: FileDialog.SaveFile
        acceptLabel: "Save"
        nameFilters: ["Comma-separated values (*.csv)"]
        defaultSuffix: "csv"
        currentFolder: window.windowModel.history.exportFolder
        selectedFile: window.windowModel.history.exportProposedFile
        onAccepted: window.windowModel.history.exportTo(selectedFile)
    }
}
