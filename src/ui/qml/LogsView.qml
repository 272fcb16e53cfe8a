import QtQuick
import QtQuick.Controls

// The history log: every recorded day by month, newest first, a search over dates and the
// export of the whole history as CSV (the window shows the save dialog).
Item {
    id: root

    required property QtObject viewModel

    signal exportRequested()

    Item {
        id: header
        x: 20
        y: 20
        width: root.width - 40
        height: Math.max(title.implicitHeight, exportButton.implicitHeight)
        Text {
            id: title
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: "History"
            color: Theme.text
            font.pixelSize: Theme.titleSize - 4
            font.weight: Font.Bold
        }
        ActionButton {
            id: exportButton
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "Export CSV"
            symbol: "square.and.arrow.up"
            enabled: root.viewModel.hasRows
            onClicked: root.exportRequested()
        }
    }

    SearchField {
        id: search
        anchors.top: header.bottom
        anchors.topMargin: 12
        x: 20
        width: root.width - 40
        placeholderText: "Search by date (e.g. September, or 2026)"
        text: root.viewModel.searchText
        onTextEdited: root.viewModel.searchText = text
    }

    Rectangle {
        id: errorBanner
        anchors.top: search.bottom
        anchors.topMargin: visible ? 12 : 0
        x: 20
        width: root.width - 40
        height: visible ? errorText.implicitHeight + 20 : 0
        visible: root.viewModel.exportError !== ""
        radius: 8
        color: Theme.warningSoft
        border.width: 1
        border.color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.5)
        Text {
            id: errorText
            textFormat: Text.PlainText
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 24 - dismiss.width - 8
            text: root.viewModel.exportError
            color: Theme.text
            font.pixelSize: Theme.bodySize
            wrapMode: Text.Wrap
        }
        ActionButton {
            id: dismiss
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            plain: true
            text: "Dismiss"
            onClicked: root.viewModel.clearExportError()
        }
    }

    Text {
        textFormat: Text.PlainText
        anchors.top: errorBanner.bottom
        anchors.topMargin: 16
        x: 20
        width: root.width - 40
        visible: text !== ""
        text: root.viewModel.emptyText
        color: Theme.secondaryText
        font.pixelSize: Theme.bodySize
        wrapMode: Text.Wrap
    }

    ListView {
        id: list
        anchors.top: errorBanner.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom
        x: 20
        width: root.width - 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.viewModel.list
        ScrollBar.vertical: ScrollBar { }
        Accessible.role: Accessible.List
        Accessible.name: "Recorded days"
        // The days are read, not chosen: the keys scroll the list.
        activeFocusOnTab: count > 0
        keyNavigationEnabled: false
        function scrollBy(pixels) {
            contentY = Math.max(originY, Math.min(originY + contentHeight - height, contentY + pixels))
        }
        Keys.onUpPressed: scrollBy(-40)
        Keys.onDownPressed: scrollBy(40)
        Keys.onPressed: event => {
            if (event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown) {
                scrollBy(event.key === Qt.Key_PageUp ? -height * 0.9 : height * 0.9)
                event.accepted = true
            }
        }

        delegate: Item {
            id: line
            required property int index
            required property string kind
            required property string title
            required property string value
            required property var downloadText
            required property var uploadText
            required property var fraction
            required property bool last
            readonly property bool month: kind === "month"
            readonly property real gap: month && index > 0 ? 20 : 0

            width: ListView.view.width
            height: gap + (month ? 44 : 56)

            CardSegment {
                y: line.gap
                width: parent.width
                height: parent.height - line.gap
                first: line.month
                last: line.last
            }

            // Month header: title and the month's total.
            Text {
                textFormat: Text.PlainText
                visible: line.month
                x: 12
                y: line.gap + 14
                width: parent.width - 24 - monthTotal.implicitWidth - 12
                text: line.month ? line.title : ""
                color: Theme.text
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Text {
                id: monthTotal
                textFormat: Text.PlainText
                visible: line.month
                anchors.right: parent.right
                anchors.rightMargin: 12
                y: line.gap + 15
                text: line.month ? line.value : ""
                color: Theme.secondaryText
                font.pixelSize: Theme.bodySize
            }

            // Day: long date over a bar, total over download and upload.
            Item {
                visible: !line.month
                x: 12
                width: parent.width - 24
                height: parent.height
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.separator
                }
                Text {
                    id: dayTitle
                    textFormat: Text.PlainText
                    y: 9
                    width: bars.width
                    text: line.month ? "" : line.title
                    color: Theme.text
                    font.pixelSize: Theme.bodySize
                    elide: Text.ElideRight
                }
                Item {
                    id: bars
                    anchors.top: dayTitle.bottom
                    anchors.topMargin: 8
                    width: parent.width - dayStats.width - 24
                    height: 4
                    Rectangle {
                        width: Math.max(2, parent.width * (line.month ? 0 : line.fraction))
                        height: 4
                        radius: 2
                        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
                    }
                }
                Column {
                    id: dayStats
                    anchors.right: parent.right
                    y: 8
                    spacing: 3
                    Text {
                        textFormat: Text.PlainText
                        anchors.right: parent.right
                        text: line.month ? "" : line.value
                        color: Theme.text
                        font.pixelSize: Theme.bodySize
                        font.weight: Font.DemiBold
                    }
                    StatRow {
                        anchors.right: parent.right
                        spacing: 10
                        downloadText: line.month ? "" : line.downloadText
                        uploadText: line.month ? "" : line.uploadText
                        fontSize: Theme.captionSize
                    }
                }
            }
        }
        footer: Item { width: 1; height: 20 }
    }

    FocusRing {
        control: list
        shown: list.activeFocus
    }
}
