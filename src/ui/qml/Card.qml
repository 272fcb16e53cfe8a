import QtQuick

// The rounded, outlined background every dashboard section sits on.
Rectangle {
    default property alias content: inner.data
    property int padding: 16

    implicitWidth: inner.implicitWidth + 2 * padding
    implicitHeight: inner.implicitHeight + 2 * padding
    radius: Theme.radius
    color: Theme.card
    border.width: 1
    border.color: Theme.cardOutline

    Item {
        id: inner
        x: parent.padding
        y: parent.padding
        width: parent.width - 2 * parent.padding
        height: parent.height - 2 * parent.padding
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
