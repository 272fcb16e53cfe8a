import QtQuick
import QtQuick.Controls

// A vertically scrolling page that brings the control with the keyboard focus into view, so
// Tab never moves to something off screen.
Flickable {
    id: page

    contentWidth: width
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar { }

    function reveal(item) {
        if (!item || item === page)
            return
        let ancestor = item.parent
        while (ancestor && ancestor !== page.contentItem)
            ancestor = ancestor.parent
        if (!ancestor)
            return
        const top = item.mapToItem(page.contentItem, 0, 0).y - 16
        const bottom = top + item.height + 32
        if (top < contentY)
            contentY = Math.max(0, top)
        else if (bottom > contentY + height)
            contentY = Math.max(0, Math.min(contentHeight - height, bottom - height))
    }

    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() { page.reveal(page.Window.activeFocusItem) }
    }
}
