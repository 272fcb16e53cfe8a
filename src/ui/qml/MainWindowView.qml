import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The main window: the tab strip, the screen of the shown tab and the View menu commands.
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
    palette.highlight: Theme.accent
    palette.highlightedText: "white"
    palette.toolTipBase: Theme.panel
    palette.toolTipText: Theme.text
    palette.placeholderText: Theme.tertiaryText
    palette.light: Theme.dark ? "#3a3d44" : "#ffffff"
    palette.midlight: Theme.dark ? "#32353b" : "#eceef2"
    palette.mid: Theme.dark ? "#4a4d55" : "#c9ccd3"
    palette.dark: Theme.dark ? "#101114" : "#a4a8b0"
    palette.shadow: "#000000"

    menuBar: MenuBar {
        Menu {
            id: viewMenu
            title: "View"

            Instantiator {
                model: window.windowModel.tabCommands
                delegate: MenuItem {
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
            MenuSeparator { }
            MenuItem {
                action: Action {
                    text: "History"
                    onTriggered: window.navigation.openHistory()
                }
            }
            MenuItem {
                action: Action {
                    text: "Settings…"
                    shortcut: "Ctrl+,"
                    onTriggered: window.navigation.openSettings()
                }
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
            Repeater {
                model: window.windowModel.tabs
                delegate: Rectangle {
                    id: tab
                    required property var modelData
                    readonly property bool selected: window.windowModel.displayedTab === modelData.raw
                    implicitWidth: tabRow.implicitWidth + 28
                    implicitHeight: 34
                    radius: 8
                    color: selected ? Theme.card : (tabArea.containsMouse ? Theme.hover : "transparent")
                    border.width: selected ? 1 : 0
                    border.color: Theme.cardOutline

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
                    MouseArea {
                        id: tabArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: window.navigation.selectedTab = tab.modelData.raw
                    }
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
        shown: window.navigation.showHistory
        minimumWidth: 600
        onDismissed: window.navigation.showHistory = false
        Loader {
            anchors.fill: parent
            active: historySheet.visible
            sourceComponent: LogsView { viewModel: window.windowModel.history }
        }
    }

    // The settings sheet; the notification preferences open inside it.
    Sheet {
        id: settingsSheet
        property bool showingPreferences: false
        shown: window.navigation.showSettings
        maximumWidth: 640
        onAboutToShow: showingPreferences = false
        onDismissed: window.navigation.showSettings = false
        Loader {
            anchors.fill: parent
            active: settingsSheet.visible && !settingsSheet.showingPreferences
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
}
