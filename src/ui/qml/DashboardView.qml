import QtQuick
import QtQuick.Controls

// The dashboard: live cards, the week and 24-hour charts, the app lists, the interfaces and,
// with router comparison on, the router's own view.
// Plain positioners rather than layouts: sections appear and disappear with the data, and a
// Column re-flows on every visibility change.
Item {
    id: root

    required property QtObject viewModel

    ScrollPage {
        id: flick
        anchors.fill: parent
        contentHeight: column.height + 40

        Column {
            id: column
            x: 20
            y: 20
            width: flick.width - 40
            spacing: 20

            Item {
                width: column.width
                height: Math.max(title.implicitHeight, settingsButton.implicitHeight)
                Text {
                    textFormat: Text.PlainText
                    id: title
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Dashboard"
                    color: Theme.text
                    font.pixelSize: Theme.titleSize
                    font.weight: Font.Bold
                }
                ActionButton {
                    id: settingsButton
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Settings"
                    symbol: "gearshape"
                    onClicked: root.viewModel.openSettings()
                }
            }

            Coachmark {
                width: column.width
                visible: root.viewModel.coachmarkVisible
                systemImage: "laptopcomputer.and.iphone"
                text: root.viewModel.coachmarkText
                tappable: root.viewModel.coachmarkTappable
                onDismissed: root.viewModel.dismissCoachmark()
                onTapped: root.viewModel.tapCoachmark()
            }

            Row {
                id: cards
                readonly property real cardWidth: (column.width - 2 * spacing) / 3
                spacing: 16
                StatCard { width: cards.cardWidth; card: root.viewModel.summary.currentSpeed }
                StatCard { width: cards.cardWidth; card: root.viewModel.summary.today }
                StatCard { width: cards.cardWidth; card: root.viewModel.summary.thisMonth }
            }

            DataPlanCard {
                width: column.width
                visible: root.viewModel.plan.visible
                plan: root.viewModel.plan
            }

            WeekChart {
                width: column.width
                visible: root.viewModel.weekVisible
                viewModel: root.viewModel
            }

            HourlyChart {
                width: column.width
                viewModel: root.viewModel
            }

            // Side by side when there is room, with equal heights.
            Grid {
                id: appLists
                readonly property bool wide: column.width >= 820
                readonly property real cardWidth: wide ? (column.width - columnSpacing) / 2 : column.width
                columns: wide ? 2 : 1
                columnSpacing: 16
                rowSpacing: 20
                AppListCard {
                    id: liveApps
                    width: appLists.cardWidth
                    height: appLists.wide ? Math.max(implicitHeight, todayApps.implicitHeight) : implicitHeight
                    title: "Top Apps Right Now"
                    rows: root.viewModel.liveAppRows
                    emptyText: root.viewModel.liveAppsEmptyText
                }
                AppListCard {
                    id: todayApps
                    width: appLists.cardWidth
                    height: appLists.wide ? Math.max(implicitHeight, liveApps.implicitHeight) : implicitHeight
                    title: "Top Apps Today"
                    rows: root.viewModel.topAppRows
                    emptyText: root.viewModel.topAppsEmptyText
                }
            }

            Text {
                textFormat: Text.PlainText
                width: column.width
                visible: text !== ""
                text: root.viewModel.activeInterfacesText
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize + 1
                wrapMode: Text.WordWrap
            }

            BroadbandSection {
                width: column.width
                visible: root.viewModel.router.visible
                section: root.viewModel.router
            }
        }
    }
}
