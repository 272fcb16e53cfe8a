import QtQuick

// A small activity indicator: an open ring turning while visible.
Canvas {
    id: root

    property color color: Theme.secondaryText
    property real size: 14

    implicitWidth: size
    implicitHeight: size
    onColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const r = Math.min(width, height) / 2 - 1.5
        ctx.strokeStyle = root.color
        ctx.lineWidth = 2
        ctx.lineCap = "round"
        ctx.beginPath()
        ctx.arc(width / 2, height / 2, r, 0, Math.PI * 1.5, false)
        ctx.stroke()
    }
    RotationAnimator on rotation {
        running: root.visible
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
    }
}
