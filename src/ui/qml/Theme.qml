pragma Singleton
import QtQuick
import Brimly.Style as Style

// Colours and type sizes of every screen, light or dark after the desktop palette. The colours
// come from the palette, where their contrast is checked.
QtObject {
    readonly property SystemPalette system: SystemPalette { colorGroup: SystemPalette.Active }
    readonly property bool dark: system.window.hslLightness < 0.5

    readonly property color window: dark ? Style.ThemeColors.dark.window : Style.ThemeColors.light.window
    readonly property color panel: dark ? Style.ThemeColors.dark.panel : Style.ThemeColors.light.panel
    readonly property color card: dark ? Style.ThemeColors.dark.card : Style.ThemeColors.light.card
    readonly property color cardSolid: dark ? Style.ThemeColors.dark.cardSolid : Style.ThemeColors.light.cardSolid
    readonly property color cardOutline: dark ? Style.ThemeColors.dark.cardOutline : Style.ThemeColors.light.cardOutline
    readonly property color separator: dark ? Style.ThemeColors.dark.separator : Style.ThemeColors.light.separator
    readonly property color gridLine: dark ? Style.ThemeColors.dark.gridLine : Style.ThemeColors.light.gridLine
    readonly property color hover: dark ? Style.ThemeColors.dark.hover : Style.ThemeColors.light.hover
    readonly property color pressed: dark ? Style.ThemeColors.dark.pressed : Style.ThemeColors.light.pressed
    readonly property color buttonFill: dark ? Style.ThemeColors.dark.buttonFill : Style.ThemeColors.light.buttonFill
    readonly property color controlBorder: dark ? Style.ThemeColors.dark.controlBorder : Style.ThemeColors.light.controlBorder
    readonly property color focusRing: dark ? Style.ThemeColors.dark.focusRing : Style.ThemeColors.light.focusRing

    readonly property color text: dark ? Style.ThemeColors.dark.text : Style.ThemeColors.light.text
    readonly property color secondaryText: dark ? Style.ThemeColors.dark.secondaryText : Style.ThemeColors.light.secondaryText
    readonly property color tertiaryText: dark ? Style.ThemeColors.dark.tertiaryText : Style.ThemeColors.light.tertiaryText

    readonly property color accent: dark ? Style.ThemeColors.dark.accent : Style.ThemeColors.light.accent
    readonly property color accentFill: dark ? Style.ThemeColors.dark.accentFill : Style.ThemeColors.light.accentFill
    readonly property color textOnAccent: dark ? Style.ThemeColors.dark.textOnAccent : Style.ThemeColors.light.textOnAccent
    readonly property color accentSoft: dark ? Style.ThemeColors.dark.accentSoft : Style.ThemeColors.light.accentSoft
    readonly property color warningSoft: dark ? Style.ThemeColors.dark.warningSoft : Style.ThemeColors.light.warningSoft
    readonly property color download: dark ? Style.ThemeColors.dark.download : Style.ThemeColors.light.download
    readonly property color upload: dark ? Style.ThemeColors.dark.upload : Style.ThemeColors.light.upload
    readonly property color destructive: dark ? Style.ThemeColors.dark.destructive : Style.ThemeColors.light.destructive
    readonly property color warning: dark ? Style.ThemeColors.dark.warning : Style.ThemeColors.light.warning

    readonly property int radius: 12
    readonly property int controlRadius: 8
    readonly property int titleSize: 24
    readonly property int headlineSize: 15
    readonly property int subheadlineSize: 13
    readonly property int bodySize: 13
    readonly property int captionSize: 11
    readonly property int statSize: 26

    // Black or white, whichever reads better on a surface of any colour.
    function readableOn(background) { return Style.ThemeColors.readableTextOn(background) }
}
