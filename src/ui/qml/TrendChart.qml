import QtQuick

// The analytics chart: one bar (or a smooth line that never overshoots) per day with data,
// placed by date, the alert threshold rule, and the day under the pointer.
Item {
    id: root

    Accessible.role: Accessible.Chart
    Accessible.name: viewModel.chartCaption
    Accessible.description: viewModel.chartSummary

    required property QtObject viewModel
    readonly property real axisWidth: 68
    readonly property real headroom: 22
    readonly property real plotHeight: 240
    readonly property real plotWidth: width - axisWidth
    readonly property int slots: Math.max(1, viewModel.slotCount)
    readonly property real slotWidth: plotWidth / slots
    readonly property bool lineStyle: viewModel.chartStyle === "Line"
    property real grow: 0

    implicitHeight: headroom + plotHeight + 24
    Component.onCompleted: grow = 1
    Behavior on grow { NumberAnimation { duration: 500; easing.type: Easing.OutCubic } }

    function xOf(slot) { return axisWidth + (slot + 0.5) * slotWidth }
    function yOf(fraction) { return headroom + plotHeight * (1 - fraction * grow) }

    ValueAxis {
        y: root.headroom
        width: root.width
        height: root.plotHeight
        ticks: root.viewModel.ticks
        labelWidth: root.axisWidth
    }

    Repeater {
        model: root.lineStyle ? [] : root.viewModel.chartPoints
        delegate: Item {
            id: bar
            required property var modelData
            readonly property real barHeight: Math.max(2, modelData.fraction * root.plotHeight * root.grow)
            width: Math.min(36, root.slotWidth * 0.62)
            x: root.xOf(modelData.slot) - width / 2
            y: root.headroom + root.plotHeight - barHeight
            height: barHeight
            clip: true
            Rectangle {
                width: parent.width
                height: parent.height + radius
                radius: 4
                gradient: Gradient {
                    GradientStop {
                        position: 0.0
                        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, bar.modelData.today ? 1.0 : 0.55)
                    }
                    GradientStop {
                        position: 1.0
                        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, bar.modelData.today ? 0.7 : 0.25)
                    }
                }
            }
        }
    }

    Canvas {
        id: line
        visible: root.lineStyle
        anchors.fill: parent
        onVisibleChanged: requestPaint()
        onWidthChanged: requestPaint()
        Connections {
            target: root.viewModel
            function onDisplayChanged() { line.requestPaint() }
        }
        Connections {
            target: root
            function onGrowChanged() { line.requestPaint() }
        }
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const points = root.viewModel.chartPoints
            if (!root.lineStyle || points.length === 0)
                return
            const xs = points.map(p => root.xOf(p.slot))
            const ys = points.map(p => root.yOf(p.fraction))
            // Monotone segments from the view model: each stays between its two days' values.
            const trace = () => {
                ctx.moveTo(xs[0], ys[0])
                for (let i = 1; i < xs.length; ++i) {
                    const p = points[i]
                    ctx.bezierCurveTo(root.xOf(p.c1Slot), root.yOf(p.c1Fraction),
                                      root.xOf(p.c2Slot), root.yOf(p.c2Fraction), xs[i], ys[i])
                }
            }
            const base = root.headroom + root.plotHeight
            const a = Theme.accent
            const fill = ctx.createLinearGradient(0, root.headroom, 0, base)
            fill.addColorStop(0, Qt.rgba(a.r, a.g, a.b, 0.35))
            fill.addColorStop(1, Qt.rgba(a.r, a.g, a.b, 0.02))
            ctx.beginPath()
            trace()
            ctx.lineTo(xs[xs.length - 1], base)
            ctx.lineTo(xs[0], base)
            ctx.closePath()
            ctx.fillStyle = fill
            ctx.fill()
            ctx.beginPath()
            trace()
            ctx.strokeStyle = Theme.accent
            ctx.lineWidth = 2
            ctx.lineJoin = "round"
            ctx.stroke()
            for (let i = 0; i < points.length; ++i) {
                if (!points[i].today)
                    continue
                ctx.beginPath()
                ctx.arc(xs[i], ys[i], 4, 0, Math.PI * 2, false)
                ctx.fillStyle = Theme.accent
                ctx.fill()
            }
        }
    }

    Item {
        z: 2
        visible: root.viewModel.thresholdVisible
        x: root.axisWidth
        width: root.plotWidth
        y: root.headroom + root.plotHeight * (1 - root.viewModel.thresholdFraction)
        Rectangle {
            width: parent.width
            height: 1
            color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.9)
        }
    }

    Repeater {
        model: root.viewModel.chartPoints
        delegate: Text {
            required property var modelData
            textFormat: Text.PlainText
            visible: text !== ""
            x: Math.max(root.axisWidth, Math.min(root.width - implicitWidth, root.xOf(modelData.slot) - implicitWidth / 2))
            y: root.headroom + root.plotHeight + 6
            text: modelData.label
            color: Theme.secondaryText
            font.pixelSize: Theme.captionSize
        }
    }

    // The selected day: a rule at its position and its date and total above the plot.
    Item {
        id: selection
        anchors.fill: parent
        readonly property int index: root.viewModel.selectedIndex
        readonly property var point: index >= 0 && index < root.viewModel.chartPoints.length
                                     ? root.viewModel.chartPoints[index] : null
        visible: point !== null
        Behavior on opacity { NumberAnimation { id: fade; duration: 200; easing.type: Easing.OutCubic } }
        Rectangle {
            x: selection.point ? root.xOf(selection.point.slot) : 0
            y: root.headroom
            width: 1
            height: root.plotHeight
            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.3)
        }
        Text {
            textFormat: Text.PlainText
            x: selection.point ? Math.max(root.axisWidth, Math.min(root.width - implicitWidth,
                                          root.xOf(selection.point.slot) - implicitWidth / 2)) : 0
            y: 2
            text: root.viewModel.selectedText
            color: Theme.secondaryText
            font.pixelSize: Theme.captionSize
        }
    }

    // Pointing at a day, with or without a press, shows its value; keyboard and screen-reader
    // users get the same from the chart's summary.
    MouseArea {
        objectName: "chartPointer"
        x: root.axisWidth
        y: root.headroom
        width: root.plotWidth
        height: root.plotHeight
        hoverEnabled: true
        preventStealing: true
        function pick(mouseX) {
            clearTimer.stop()
            selection.opacity = 1
            root.viewModel.selectAt(mouseX / width)
        }
        onPressed: mouse => pick(mouse.x)
        onPositionChanged: mouse => pick(mouse.x)
        onReleased: if (!containsMouse) clearTimer.start()
        onExited: clearTimer.start()
        onCanceled: clearTimer.start()
    }
    Timer {
        id: clearTimer
        interval: 200
        onTriggered: root.viewModel.clearSelection()
        onRunningChanged: if (running) selection.opacity = 0
    }
}
