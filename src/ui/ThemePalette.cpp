/*
 * Holds the light and dark colour sets, each built once on first use, and exposes them by name
 * through a table of pointers to Colors members. toMap and named both walk that table, so the QML
 * maps and the contrast checks share one set of names. textPairs and outlinePairs list name pairs
 * that a caller resolves with named and measures with contrast. over turns translucent colours
 * into the opaque ones that contrast needs, and withSolids uses it to fill cardSolid.
 */
#include "ui/ThemePalette.h"

#include <cmath>

namespace brimly {

namespace {

// Converts one sRGB channel in 0..1 to linear light as the WCAG luminance formula does: a straight
// line below 0.03928 and a 2.4 power curve above it. For example, 0.5 becomes about 0.214.
double channel(double value)
{
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &color)
{
    // Relative luminance runs from 0 for black to 1 for white, with green weighted most; alpha
    // plays no part.
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

QColor rgba(int r, int g, int b, double alpha)
{
    // Builds a colour from 0–255 channels and an alpha between 0 and 1, the form in which the
    // translucent lines and overlays are written.
    return QColor::fromRgbF(r / 255.0f, g / 255.0f, b / 255.0f, float(alpha));
}

// name -> member, for the maps QML reads and for the contrast checks.
struct Member {
    const char *name;
    // A pointer to a Colors member, read as colors.*color, so one table serves any Colors value.
    QColor ThemePalette::Colors::*color;
};

// Lists every member of Colors. A member left out would be missing from the QML maps, and named()
// would return an invalid colour for it.
const Member kMembers[] = {
    {"window", &ThemePalette::Colors::window},
    {"panel", &ThemePalette::Colors::panel},
    {"card", &ThemePalette::Colors::card},
    {"cardSolid", &ThemePalette::Colors::cardSolid},
    {"buttonFill", &ThemePalette::Colors::buttonFill},
    {"accentFill", &ThemePalette::Colors::accentFill},
    {"accentSoft", &ThemePalette::Colors::accentSoft},
    {"warningSoft", &ThemePalette::Colors::warningSoft},
    {"cardOutline", &ThemePalette::Colors::cardOutline},
    {"separator", &ThemePalette::Colors::separator},
    {"gridLine", &ThemePalette::Colors::gridLine},
    {"controlBorder", &ThemePalette::Colors::controlBorder},
    {"focusRing", &ThemePalette::Colors::focusRing},
    {"hover", &ThemePalette::Colors::hover},
    {"pressed", &ThemePalette::Colors::pressed},
    {"text", &ThemePalette::Colors::text},
    {"secondaryText", &ThemePalette::Colors::secondaryText},
    {"tertiaryText", &ThemePalette::Colors::tertiaryText},
    {"textOnAccent", &ThemePalette::Colors::textOnAccent},
    {"accent", &ThemePalette::Colors::accent},
    {"download", &ThemePalette::Colors::download},
    {"upload", &ThemePalette::Colors::upload},
    {"destructive", &ThemePalette::Colors::destructive},
    {"warning", &ThemePalette::Colors::warning},
};

// Fills cardSolid, which both palettes leave unset, by laying card over window. In the dark set, a
// white card at 0.045 alpha over the window comes out near (32, 33, 37).
ThemePalette::Colors withSolids(ThemePalette::Colors c)
{
    c.cardSolid = ThemePalette::over(c.card, c.window);
    return c;
}

} // namespace

const ThemePalette::Colors &ThemePalette::light()
{
    // Built once on the first call and kept for the program's life, so the returned reference
    // stays valid.
    static const Colors colors = withSolids({
        .window = QColor(0xf3, 0xf4, 0xf7),
        .panel = QColor(0xfb, 0xfb, 0xfd),
        .card = QColor(0xff, 0xff, 0xff),
        .buttonFill = QColor(0xff, 0xff, 0xff),
        .accentFill = QColor(0x21, 0x60, 0xc4),
        .accentSoft = QColor(0xe6, 0xed, 0xf8),
        .warningSoft = QColor(0xfb, 0xef, 0xe0),
        .cardOutline = rgba(0, 0, 0, 0.08),
        .separator = rgba(0, 0, 0, 0.09),
        .gridLine = rgba(0, 0, 0, 0.07),
        .controlBorder = QColor(0x7b, 0x81, 0x8c),
        .focusRing = QColor(0x21, 0x60, 0xc4),
        .hover = rgba(0, 0, 0, 0.05),
        .pressed = rgba(0, 0, 0, 0.09),
        .text = QColor(0x1a, 0x1c, 0x21),
        .secondaryText = QColor(0x58, 0x5f, 0x6b),
        .tertiaryText = QColor(0x64, 0x6a, 0x75),
        .textOnAccent = QColor(0xff, 0xff, 0xff),
        .accent = QColor(0x21, 0x60, 0xc4),
        .download = QColor(0x1f, 0x66, 0xd1),
        .upload = QColor(0x13, 0x7a, 0x3a),
        .destructive = QColor(0xc0, 0x35, 0x2b),
        .warning = QColor(0xa8, 0x52, 0x07),
    });
    return colors;
}

const ThemePalette::Colors &ThemePalette::dark()
{
    static const Colors colors = withSolids({
        .window = QColor(0x16, 0x17, 0x1b),
        .panel = QColor(0x1e, 0x20, 0x25),
        .card = rgba(255, 255, 255, 0.045),
        .buttonFill = QColor(0x2a, 0x2c, 0x32),
        .accentFill = QColor(0x2b, 0x67, 0xd1),
        .accentSoft = QColor(0x1d, 0x27, 0x3a),
        .warningSoft = QColor(0x3a, 0x2d, 0x1a),
        .cardOutline = rgba(255, 255, 255, 0.09),
        .separator = rgba(255, 255, 255, 0.10),
        .gridLine = rgba(255, 255, 255, 0.07),
        .controlBorder = QColor(0x7d, 0x84, 0x90),
        .focusRing = QColor(0x74, 0xa9, 0xff),
        .hover = rgba(255, 255, 255, 0.07),
        .pressed = rgba(255, 255, 255, 0.12),
        .text = QColor(0xf1, 0xf2, 0xf5),
        .secondaryText = QColor(0xa6, 0xac, 0xb7),
        .tertiaryText = QColor(0x93, 0x99, 0xa4),
        .textOnAccent = QColor(0xff, 0xff, 0xff),
        .accent = QColor(0x74, 0xa9, 0xff),
        .download = QColor(0x5a, 0xa8, 0xff),
        .upload = QColor(0x45, 0xd4, 0x83),
        .destructive = QColor(0xff, 0x7a, 0x70),
        .warning = QColor(0xf5, 0xa5, 0x24),
    });
    return colors;
}

QVariantMap ThemePalette::toMap(const Colors &colors)
{
    QVariantMap map;
    for (const Member &member : kMembers)
        map.insert(QString::fromLatin1(member.name), colors.*member.color);
    return map;
}

QColor ThemePalette::named(const Colors &colors, const char *name)
{
    // Linear search by C string. An unknown name falls through to a default QColor, which is
    // invalid.
    for (const Member &member : kMembers) {
        if (qstrcmp(member.name, name) == 0)
            return colors.*member.color;
    }
    return {};
}

QList<ThemePalette::Pair> ThemePalette::textPairs()
{
    QList<Pair> pairs;
    for (const char *foreground : {"text", "secondaryText", "tertiaryText", "accent", "download", "upload",
                                   "destructive", "warning"}) {
        // Uses cardSolid rather than card because contrast() needs opaque colours. Eight
        // foregrounds by four surfaces give 32 pairs, plus the six added below.
        for (const char *background : {"window", "panel", "cardSolid", "buttonFill"})
            pairs.append(Pair {foreground, background});
    }
    pairs += QList<Pair> {{"textOnAccent", "accentFill"}, {"text", "accentSoft"}, {"secondaryText", "accentSoft"},
                          {"accent", "accentSoft"}, {"warning", "warningSoft"}, {"text", "warningSoft"}};
    return pairs;
}

QList<ThemePalette::Pair> ThemePalette::outlinePairs()
{
    QList<Pair> pairs;
    // Three lines by three surfaces give nine pairs; buttonFill is not one of the surfaces here.
    for (const char *line : {"controlBorder", "focusRing", "accentFill"}) {
        for (const char *background : {"window", "panel", "cardSolid"})
            pairs.append(Pair {line, background});
    }
    return pairs;
}

double ThemePalette::contrast(const QColor &a, const QColor &b)
{
    double la = luminance(a);
    double lb = luminance(b);
    // Puts the lighter colour first, so argument order does not matter. Black against white gives
    // 1.05 / 0.05 = 21, and a colour against itself gives 1.
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

QColor ThemePalette::over(const QColor &top, const QColor &bottom)
{
    // Source-over compositing per channel, using top's alpha. Bottom's alpha is ignored and the
    // result is opaque.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

QColor ThemePalette::readableOn(const QColor &background)
{
    // A translucent surface is judged as it shows over white, and ties go to black. Mid grey
    // 0x808080 has a luminance of about 0.216, giving about 5.3:1 with black and 3.9:1 with white,
    // so black wins.
    const QColor opaque = background.alphaF() < 1 ? over(background, Qt::white) : background;
    return contrast(Qt::black, opaque) >= contrast(Qt::white, opaque) ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace brimly
