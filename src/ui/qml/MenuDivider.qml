import QtQuick
import QtQuick.Controls

// The line between groups of a PopupMenu.
MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    contentItem: Rectangle {
        implicitWidth: 200
        implicitHeight: 1
        color: Theme.separator
    }
}
