pragma Singleton
import QtQuick

// Colours and type sizes of every screen, light or dark after the desktop palette.
QtObject {
    readonly property SystemPalette system: SystemPalette { colorGroup: SystemPalette.Active }
    readonly property bool dark: system.window.hslLightness < 0.5

    readonly property color window: dark ? "#16171b" : "#f3f4f7"
    readonly property color panel: dark ? "#1e2025" : "#fbfbfd"
    readonly property color card: dark ? Qt.rgba(1, 1, 1, 0.045) : "#ffffff"
    readonly property color cardOutline: dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.07)
    readonly property color separator: dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.09)
    readonly property color gridLine: dark ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(0, 0, 0, 0.07)
    readonly property color hover: dark ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(0, 0, 0, 0.05)
    readonly property color pressed: dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.09)
    readonly property color buttonFill: dark ? "#2a2c32" : "#ffffff"

    readonly property color text: dark ? "#f1f2f5" : "#1a1c21"
    readonly property color secondaryText: dark ? "#a0a6b1" : "#5f6672"
    readonly property color tertiaryText: dark ? "#737a86" : "#8a909b"

    readonly property color accent: dark ? Qt.lighter(system.highlight, 1.25) : system.highlight
    readonly property color accentSoft: Qt.rgba(accent.r, accent.g, accent.b, dark ? 0.16 : 0.10)
    readonly property color download: dark ? "#4fa3ff" : "#1f6fe0"
    readonly property color upload: dark ? "#3fd07a" : "#179245"
    readonly property color destructive: dark ? "#ff6b60" : "#d63a2f"
    readonly property color warning: dark ? "#ffaa33" : "#d97706"

    readonly property int radius: 12
    readonly property int titleSize: 24
    readonly property int headlineSize: 15
    readonly property int subheadlineSize: 13
    readonly property int bodySize: 13
    readonly property int captionSize: 11
    readonly property int statSize: 26
}
