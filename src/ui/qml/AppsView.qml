import QtQuick
import QtQuick.Controls

// The Apps screen: search and filters, then "Right Now", "Today", "This Month" and "Paused" as
// one list, so only the rows in view have delegates. The list model changes rows in place, so
// a refresh keeps the scroll position and an open row menu.
Item {
    id: root

    required property QtObject viewModel

    Item {
        id: controls
        x: 20
        y: 20
        width: root.width - 40
        height: Math.max(search.implicitHeight, systemSwitch.implicitHeight, settingsButton.implicitHeight)

        SearchField {
            id: search
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(240, parent.width - systemSwitch.width - settingsButton.width - 24)
            placeholderText: "Search apps"
            text: root.viewModel.searchText
            onTextEdited: root.viewModel.searchText = text
        }
        FormSwitch {
            id: systemSwitch
            anchors.left: search.right
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "Show system processes"
            checked: root.viewModel.showSystemProcesses
            onToggled: {
                root.viewModel.showSystemProcesses = checked
                checked = Qt.binding(() => root.viewModel.showSystemProcesses)
            }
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

    Text {
        id: note
        textFormat: Text.PlainText
        anchors.top: controls.bottom
        anchors.topMargin: 10
        x: 20
        width: root.width - 40
        text: root.viewModel.trackingNote
        color: Theme.secondaryText
        font.pixelSize: Theme.captionSize + 1
        wrapMode: Text.WordWrap
    }

    PopupMenu {
        id: rowMenu
        objectName: "appRowMenu"
        property string key
        property string name
        MenuEntry {
            text: "Pause Tracking for " + rowMenu.name
            onTriggered: root.viewModel.pause(rowMenu.key)
        }
    }

    ListView {
        id: list
        objectName: "appsList"
        anchors.top: note.bottom
        anchors.topMargin: 4
        anchors.bottom: parent.bottom
        x: 20
        width: root.width - 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.viewModel.list
        ScrollBar.vertical: ScrollBar { }
        Accessible.role: Accessible.List
        Accessible.name: "Applications"

        // One stop for Tab: the arrow keys move between applications, Enter or Space opens the
        // row's menu (or resumes a paused one).
        activeFocusOnTab: root.viewModel.hasChoices
        keyNavigationEnabled: false
        currentIndex: -1
        function selectable(i) {
            const kind = root.viewModel.list.get(i).kind
            return kind === "app" || kind === "paused"
        }
        function step(by) {
            let i = currentIndex
            do { i += by } while (i >= 0 && i < count && !selectable(i))
            if (i >= 0 && i < count) {
                currentIndex = i
                positionViewAtIndex(i, ListView.Contain)
            }
        }
        onActiveFocusChanged: if (activeFocus && (currentIndex < 0 || !selectable(currentIndex))) step(1)
        Keys.onUpPressed: step(-1)
        Keys.onDownPressed: step(1)
        Keys.onReturnPressed: if (currentItem) currentItem.activate()
        Keys.onSpacePressed: if (currentItem) currentItem.activate()
        Keys.onMenuPressed: if (currentItem) currentItem.activate()

        delegate: Item {
            id: entry
            required property var model
            readonly property var modelData: model
            readonly property string kind: model.kind
            width: ListView.view.width
            height: kind === "header" ? header.height
                                      : (kind === "app" ? 48 : (kind === "paused" ? 46 : 44))

            function activate() {
                if (kind === "app")
                    menuButton.clicked()
                else if (kind === "paused")
                    root.viewModel.resume(model.key)
            }

            Column {
                id: header
                visible: entry.kind === "header"
                width: parent.width
                topPadding: 18
                bottomPadding: 8
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    text: entry.kind === "header" ? entry.modelData.title : ""
                    color: Theme.text
                    font.pixelSize: Theme.headlineSize
                    font.weight: Font.DemiBold
                }
                Text {
                    textFormat: Text.PlainText
                    visible: text !== ""
                    text: entry.kind === "header" ? entry.modelData.subtitle : ""
                    color: Theme.secondaryText
                    font.pixelSize: Theme.captionSize + 1
                }
            }

            CardSegment {
                anchors.fill: parent
                visible: entry.kind !== "header"
                first: entry.modelData.first === true
                last: entry.modelData.last === true
            }
            FocusRing {
                anchors.margins: 1
                controlRadius: 8
                focusItem: list
                shown: entry.ListView.isCurrentItem && list.activeFocus
            }
            Rectangle {
                visible: entry.kind !== "header" && entry.modelData.first !== true
                x: 14
                width: parent.width - 28
                height: 1
                color: Theme.separator
            }

            Text {
                textFormat: Text.PlainText
                visible: entry.kind === "empty"
                x: 14
                width: parent.width - 28
                anchors.verticalCenter: parent.verticalCenter
                text: entry.kind === "empty" ? entry.modelData.title : ""
                color: Theme.secondaryText
                font.pixelSize: Theme.bodySize
                elide: Text.ElideRight
            }

            Item {
                visible: entry.kind === "app"
                x: 14
                width: parent.width - 28
                height: parent.height
                Item {
                    id: icon
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    Image {
                        anchors.fill: parent
                        visible: entry.kind === "app" && entry.modelData.iconSource !== ""
                        source: entry.kind === "app" ? entry.modelData.iconSource : ""
                        sourceSize: Qt.size(56, 56)
                        fillMode: Image.PreserveAspectFit
                        smooth: true
                        cache: false
                    }
                    Symbol {
                        anchors.fill: parent
                        visible: entry.kind === "app" && entry.modelData.iconSource === ""
                        name: "app.dashed"
                        color: Theme.tertiaryText
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.left: icon.right
                    anchors.leftMargin: 10
                    anchors.right: stats.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.kind === "app" ? entry.modelData.name : ""
                    color: Theme.text
                    font.pixelSize: Theme.bodySize
                    elide: Text.ElideRight
                }
                StatRow {
                    id: stats
                    anchors.right: menuButton.left
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    downloadText: entry.kind === "app" ? entry.modelData.downloadText : ""
                    uploadText: entry.kind === "app" ? entry.modelData.uploadText : ""
                    fontSize: Theme.captionSize + 1
                }
                IconButton {
                    id: menuButton
                    focusPolicy: Qt.NoFocus
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "ellipsis.circle"
                    symbolSize: 18
                    label: "More for " + entry.modelData.name
                    // Placed on the screen, not on the row, so a refresh cannot take it away.
                    onClicked: {
                        rowMenu.key = entry.modelData.key
                        rowMenu.name = entry.modelData.name
                        const below = menuButton.mapToItem(root, 0, menuButton.height)
                        rowMenu.popup(root, below.x, below.y)
                    }
                }
            }

            Item {
                visible: entry.kind === "paused"
                x: 14
                width: parent.width - 28
                height: parent.height
                Text {
                    textFormat: Text.PlainText
                    anchors.left: parent.left
                    anchors.right: resume.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.kind === "paused" ? entry.modelData.title : ""
                    color: Theme.text
                    font.pixelSize: Theme.bodySize
                    elide: Text.ElideRight
                }
                ActionButton {
                    id: resume
                    focusPolicy: Qt.NoFocus
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Resume"
                    onClicked: root.viewModel.resume(entry.modelData.key)
                }
            }
        }
        footer: Item { width: 1; height: 20 }
    }
}
