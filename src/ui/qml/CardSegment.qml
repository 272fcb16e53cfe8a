import QtQuick

// A slice of a card for list rows: the first slice has the card's top corners, the last its
// bottom corners, and the ones between only its sides, so a card can span many list delegates.
Item {
    property bool first: false
    property bool last: false

    clip: true

    Rectangle {
        readonly property real overhang: 2 * Theme.radius
        x: 0
        y: parent.first ? 0 : -overhang
        width: parent.width
        height: parent.height + (parent.first ? 0 : overhang) + (parent.last ? 0 : overhang)
        radius: Theme.radius
        color: Theme.card
        border.width: 1
        border.color: Theme.cardOutline
    }
}
