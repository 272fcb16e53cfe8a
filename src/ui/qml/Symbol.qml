import QtQuick

// A small line symbol drawn on a 24-unit grid, tinted with `color`.
Canvas {
    id: root

    property string name
    property color color: "black"
    property color knockout: "white"   // inner marks of filled symbols
    property real size: 16

    implicitWidth: size
    implicitHeight: size

    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onKnockoutChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    function arrow(ctx, x, from, to, headSize) {
        const h = headSize === undefined ? 5 : headSize
        const head = from < to ? -h : h
        ctx.beginPath()
        ctx.moveTo(x, from)
        ctx.lineTo(x, to)
        ctx.moveTo(x - h, to + head)
        ctx.lineTo(x, to)
        ctx.lineTo(x + h, to + head)
        ctx.stroke()
    }

    function laptopAndPhone(ctx) {
        ctx.beginPath()
        ctx.roundedRect(2.5, 5, 13, 9.5, 1.5, 1.5)
        ctx.moveTo(0.8, 17.8)
        ctx.lineTo(17.2, 17.8)
        ctx.stroke()
        ctx.beginPath()
        ctx.roundedRect(17.2, 9, 5.8, 11, 1.6, 1.6)
        ctx.stroke()
    }

    function gauge(ctx, withTicks) {
        ctx.beginPath()
        ctx.arc(12, 14, 9.5, Math.PI * 0.8, Math.PI * 2.2, false)
        ctx.stroke()
        if (withTicks) {
            for (let i = 0; i <= 4; ++i) {
                const a = Math.PI * (0.9 + i * 0.3)
                ctx.beginPath()
                ctx.moveTo(12 + Math.cos(a) * 6.5, 14 + Math.sin(a) * 6.5)
                ctx.lineTo(12 + Math.cos(a) * 7.8, 14 + Math.sin(a) * 7.8)
                ctx.stroke()
            }
        }
        ctx.beginPath()
        ctx.moveTo(12, 14)
        ctx.lineTo(12 + Math.cos(-Math.PI / 3.2) * 6.5, 14 + Math.sin(-Math.PI / 3.2) * 6.5)
        ctx.stroke()
        ctx.beginPath()
        ctx.arc(12, 14, 1.8, 0, Math.PI * 2, false)
        ctx.fill()
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const s = Math.min(width, height) / 24
        ctx.scale(s, s)
        ctx.strokeStyle = root.color
        ctx.fillStyle = root.color
        ctx.lineWidth = 2
        ctx.lineCap = "round"
        ctx.lineJoin = "round"

        switch (name) {
        case "arrow.down":
            arrow(ctx, 12, 4, 20)
            break
        case "arrow.up":
            arrow(ctx, 12, 20, 4)
            break
        case "xmark":
            ctx.beginPath()
            ctx.moveTo(6.5, 6.5); ctx.lineTo(17.5, 17.5)
            ctx.moveTo(17.5, 6.5); ctx.lineTo(6.5, 17.5)
            ctx.stroke()
            break
        case "gearshape": {
            const teeth = 8
            ctx.beginPath()
            for (let i = 0; i < teeth * 2; ++i) {
                const a0 = (i - 0.5) * Math.PI / teeth
                const a1 = (i + 0.5) * Math.PI / teeth
                const r = i % 2 === 0 ? 10.5 : 8.2
                ctx.lineTo(12 + Math.cos(a0) * r, 12 + Math.sin(a0) * r)
                ctx.lineTo(12 + Math.cos(a1) * r, 12 + Math.sin(a1) * r)
            }
            ctx.closePath()
            ctx.fill()
            ctx.globalCompositeOperation = "destination-out"
            ctx.beginPath()
            ctx.arc(12, 12, 3.6, 0, Math.PI * 2, false)
            ctx.fill()
            break
        }
        case "laptopcomputer.and.iphone":
        case "devices":
            laptopAndPhone(ctx)
            break
        case "arrow.up.arrow.down.circle.fill":
            ctx.beginPath()
            ctx.arc(12, 12, 11.5, 0, Math.PI * 2, false)
            ctx.fill()
            ctx.strokeStyle = root.knockout
            ctx.lineWidth = 2
            arrow(ctx, 8.5, 17, 7, 3)
            arrow(ctx, 15.5, 7, 17, 3)
            break
        case "rectangle.on.rectangle":
            ctx.beginPath()
            ctx.moveTo(8, 7)
            ctx.lineTo(8, 5.5)
            ctx.arcTo(8, 3.5, 10, 3.5, 2)
            ctx.lineTo(19.5, 3.5)
            ctx.arcTo(21.5, 3.5, 21.5, 5.5, 2)
            ctx.lineTo(21.5, 13)
            ctx.arcTo(21.5, 15, 19.5, 15, 2)
            ctx.lineTo(18, 15)
            ctx.stroke()
            ctx.beginPath()
            ctx.roundedRect(2.5, 8.5, 13.5, 11.5, 2, 2)
            ctx.stroke()
            break
        case "app.dashed":
            ctx.lineWidth = 1.6
            ctx.setLineDash([2.2, 2.0])
            ctx.beginPath()
            ctx.roundedRect(2.5, 2.5, 19, 19, 5, 5)
            ctx.stroke()
            break
        case "gauge":
            gauge(ctx, false)
            break
        case "speedometer":
            gauge(ctx, true)
            break
        case "chart.bar":
            ctx.beginPath()
            ctx.moveTo(3, 20.5); ctx.lineTo(21, 20.5)
            ctx.stroke()
            ctx.beginPath()
            ctx.roundedRect(4.5, 11, 3.6, 7, 1, 1)
            ctx.roundedRect(10.2, 4, 3.6, 14, 1, 1)
            ctx.roundedRect(15.9, 8, 3.6, 10, 1, 1)
            ctx.fill()
            break
        case "stack":
            ctx.beginPath()
            ctx.moveTo(12, 3); ctx.lineTo(21, 7.5); ctx.lineTo(12, 12); ctx.lineTo(3, 7.5); ctx.closePath()
            ctx.stroke()
            ctx.beginPath()
            ctx.moveTo(3, 12); ctx.lineTo(12, 16.5); ctx.lineTo(21, 12)
            ctx.moveTo(3, 16.5); ctx.lineTo(12, 21); ctx.lineTo(21, 16.5)
            ctx.stroke()
            break
        case "magnifyingglass":
            ctx.beginPath()
            ctx.arc(10.5, 10.5, 6.5, 0, Math.PI * 2, false)
            ctx.moveTo(15.2, 15.2); ctx.lineTo(20.5, 20.5)
            ctx.stroke()
            break
        case "chevron.left":
            ctx.beginPath()
            ctx.moveTo(15, 5); ctx.lineTo(8, 12); ctx.lineTo(15, 19)
            ctx.stroke()
            break
        case "chevron.right":
            ctx.beginPath()
            ctx.moveTo(9, 5); ctx.lineTo(16, 12); ctx.lineTo(9, 19)
            ctx.stroke()
            break
        case "chevron.down":
            ctx.beginPath()
            ctx.moveTo(5, 9); ctx.lineTo(12, 16); ctx.lineTo(19, 9)
            ctx.stroke()
            break
        case "checkmark":
            ctx.lineWidth = 2.6
            ctx.beginPath()
            ctx.moveTo(5, 12.5); ctx.lineTo(10, 17.5); ctx.lineTo(19.5, 6.5)
            ctx.stroke()
            break
        case "clock.arrow.circlepath":
            ctx.beginPath()
            ctx.arc(12, 12, 8.5, Math.PI * 1.05, Math.PI * 2.85, false)
            ctx.stroke()
            ctx.beginPath()
            ctx.moveTo(1.8, 8.5); ctx.lineTo(3.6, 12.6); ctx.lineTo(7.2, 10)
            ctx.stroke()
            ctx.beginPath()
            ctx.moveTo(12, 7.5); ctx.lineTo(12, 12); ctx.lineTo(15, 14)
            ctx.stroke()
            break
        case "square.and.arrow.up":
            ctx.beginPath()
            ctx.moveTo(8.5, 9.5); ctx.lineTo(5, 9.5); ctx.lineTo(5, 21); ctx.lineTo(19, 21); ctx.lineTo(19, 9.5); ctx.lineTo(15.5, 9.5)
            ctx.stroke()
            arrow(ctx, 12, 14.5, 2.5, 4)
            break
        case "arrow.up.right":
            ctx.beginPath()
            ctx.moveTo(6, 18); ctx.lineTo(18, 6)
            ctx.moveTo(9, 6); ctx.lineTo(18, 6); ctx.lineTo(18, 15)
            ctx.stroke()
            break
        case "arrow.down.right":
            ctx.beginPath()
            ctx.moveTo(6, 6); ctx.lineTo(18, 18)
            ctx.moveTo(18, 9); ctx.lineTo(18, 18); ctx.lineTo(9, 18)
            ctx.stroke()
            break
        case "ellipsis.circle":
            ctx.beginPath()
            ctx.arc(12, 12, 10, 0, Math.PI * 2, false)
            ctx.stroke()
            for (const x of [7.5, 12, 16.5]) {
                ctx.beginPath()
                ctx.arc(x, 12, 1.4, 0, Math.PI * 2, false)
                ctx.fill()
            }
            break
        case "bell":
            ctx.beginPath()
            ctx.moveTo(5, 17)
            ctx.lineTo(5, 11)
            ctx.bezierCurveTo(5, 6.5, 8, 4, 12, 4)
            ctx.bezierCurveTo(16, 4, 19, 6.5, 19, 11)
            ctx.lineTo(19, 17)
            ctx.lineTo(20.5, 18.5)
            ctx.lineTo(3.5, 18.5)
            ctx.closePath()
            ctx.stroke()
            ctx.beginPath()
            ctx.moveTo(10, 21.5); ctx.lineTo(14, 21.5)
            ctx.stroke()
            break
        case "trash":
            ctx.beginPath()
            ctx.moveTo(3.5, 6); ctx.lineTo(20.5, 6)
            ctx.moveTo(9, 6); ctx.lineTo(9.5, 3); ctx.lineTo(14.5, 3); ctx.lineTo(15, 6)
            ctx.moveTo(5.5, 6); ctx.lineTo(7, 21); ctx.lineTo(17, 21); ctx.lineTo(18.5, 6)
            ctx.moveTo(10, 10); ctx.lineTo(10, 17)
            ctx.moveTo(14, 10); ctx.lineTo(14, 17)
            ctx.stroke()
            break
        case "xmark.circle.fill":
            ctx.beginPath()
            ctx.arc(12, 12, 11, 0, Math.PI * 2, false)
            ctx.fill()
            ctx.strokeStyle = root.knockout
            ctx.beginPath()
            ctx.moveTo(8, 8); ctx.lineTo(16, 16)
            ctx.moveTo(16, 8); ctx.lineTo(8, 16)
            ctx.stroke()
            break
        case "lock.shield":
            ctx.beginPath()
            ctx.moveTo(12, 2); ctx.lineTo(20.5, 5.5); ctx.lineTo(20.5, 11)
            ctx.bezierCurveTo(20.5, 16.5, 16.5, 20.5, 12, 22)
            ctx.bezierCurveTo(7.5, 20.5, 3.5, 16.5, 3.5, 11)
            ctx.lineTo(3.5, 5.5); ctx.closePath()
            ctx.stroke()
            ctx.beginPath()
            ctx.roundedRect(8.5, 11, 7, 5.5, 1, 1)
            ctx.fill()
            ctx.beginPath()
            ctx.arc(12, 10.5, 2.3, Math.PI, 0, false)
            ctx.lineWidth = 1.6
            ctx.stroke()
            break
        case "laptopcomputer":
            ctx.beginPath()
            ctx.roundedRect(4, 5, 16, 11, 1.5, 1.5)
            ctx.moveTo(1.5, 19); ctx.lineTo(22.5, 19)
            ctx.stroke()
            break
        case "iphone":
            ctx.beginPath()
            ctx.roundedRect(7, 2.5, 10, 19, 2.2, 2.2)
            ctx.moveTo(10.5, 18.5); ctx.lineTo(13.5, 18.5)
            ctx.stroke()
            break
        case "candybarphone":
            ctx.beginPath()
            ctx.roundedRect(7.5, 2.5, 9, 19, 1.5, 1.5)
            ctx.moveTo(7.5, 11); ctx.lineTo(16.5, 11)
            ctx.stroke()
            ctx.beginPath()
            ctx.arc(10.5, 14.5, 0.6, 0, Math.PI * 2, false)
            ctx.arc(13.5, 14.5, 0.6, 0, Math.PI * 2, false)
            ctx.arc(10.5, 17.5, 0.6, 0, Math.PI * 2, false)
            ctx.arc(13.5, 17.5, 0.6, 0, Math.PI * 2, false)
            ctx.fill()
            break
        case "desktopcomputer":
            ctx.beginPath()
            ctx.roundedRect(2.5, 3.5, 19, 13, 1.5, 1.5)
            ctx.moveTo(10, 16.5); ctx.lineTo(9, 20.5)
            ctx.moveTo(14, 16.5); ctx.lineTo(15, 20.5)
            ctx.moveTo(7.5, 20.5); ctx.lineTo(16.5, 20.5)
            ctx.stroke()
            break
        case "checkmark.shield":
            ctx.beginPath()
            ctx.moveTo(12, 2); ctx.lineTo(20.5, 5.5); ctx.lineTo(20.5, 11)
            ctx.bezierCurveTo(20.5, 16.5, 16.5, 20.5, 12, 22)
            ctx.bezierCurveTo(7.5, 20.5, 3.5, 16.5, 3.5, 11)
            ctx.lineTo(3.5, 5.5); ctx.closePath()
            ctx.stroke()
            ctx.beginPath()
            ctx.moveTo(8, 12); ctx.lineTo(11, 15); ctx.lineTo(16, 9)
            ctx.stroke()
            break
        case "arrow.triangle.2.circlepath":
            ctx.beginPath()
            ctx.arc(12, 12, 8, Math.PI * 1.1, Math.PI * 1.9, false)
            ctx.stroke()
            ctx.beginPath()
            ctx.arc(12, 12, 8, Math.PI * 0.1, Math.PI * 0.9, false)
            ctx.stroke()
            ctx.beginPath()
            ctx.moveTo(20.5, 5.5); ctx.lineTo(19.6, 9.6); ctx.lineTo(15.6, 8.6)
            ctx.moveTo(3.5, 18.5); ctx.lineTo(4.4, 14.4); ctx.lineTo(8.4, 15.4)
            ctx.stroke()
            break
        case "pencil":
            ctx.beginPath()
            ctx.moveTo(4, 20); ctx.lineTo(5, 15.5); ctx.lineTo(16, 4.5); ctx.lineTo(19.5, 8)
            ctx.lineTo(8.5, 19); ctx.closePath()
            ctx.moveTo(13.5, 7); ctx.lineTo(17, 10.5)
            ctx.stroke()
            break
        case "checkmark.circle.fill":
            ctx.beginPath()
            ctx.arc(12, 12, 11, 0, Math.PI * 2, false)
            ctx.fill()
            ctx.strokeStyle = root.knockout
            ctx.beginPath()
            ctx.moveTo(7, 12.5); ctx.lineTo(10.5, 16); ctx.lineTo(17, 8.5)
            ctx.stroke()
            break
        case "exclamationmark.triangle.fill":
            ctx.beginPath()
            ctx.moveTo(12, 2.5); ctx.lineTo(22.5, 21); ctx.lineTo(1.5, 21); ctx.closePath()
            ctx.fill()
            ctx.strokeStyle = root.knockout
            ctx.beginPath()
            ctx.moveTo(12, 9); ctx.lineTo(12, 14.5)
            ctx.moveTo(12, 18); ctx.lineTo(12, 18.2)
            ctx.stroke()
            break
        }
    }
}
