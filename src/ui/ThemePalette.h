#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace brimly {

// The colours of every screen, light and dark, in one place so their contrast can be checked:
// every text colour on every surface it is drawn on meets WCAG AA (4.5:1), and the outlines of
// controls and the focus ring stand out from their surface by at least 3:1. The QML theme
// reads them as the "ThemeColors" singleton and picks the set that suits the desktop.
class ThemePalette : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap light READ lightColors CONSTANT)
    Q_PROPERTY(QVariantMap dark READ darkColors CONSTANT)

public:
    struct Colors {
        // Surfaces
        QColor window;
        QColor panel;
        QColor card;        // may be translucent over the window
        QColor cardSolid;   // the card as it shows over the window
        QColor buttonFill;
        QColor accentFill;  // prominent buttons, selected switches and check boxes, calendar days
        QColor accentSoft;  // hint banners, over the window
        QColor warningSoft; // badges and banners, over the card
        // Lines
        QColor cardOutline;
        QColor separator;
        QColor gridLine;
        QColor controlBorder; // text fields, check boxes, switches: 3:1 on their surface
        QColor focusRing;
        // Overlays
        QColor hover;
        QColor pressed;
        // Text and symbols
        QColor text;
        QColor secondaryText;
        QColor tertiaryText;
        QColor textOnAccent;
        QColor accent;
        QColor download;
        QColor upload;
        QColor destructive;
        QColor warning;
    };

    // A text colour drawn on a surface, as the screens use them.
    struct Pair {
        const char *foreground;
        const char *background;
    };

    using QObject::QObject;

    static const Colors &light();
    static const Colors &dark();
    static QVariantMap toMap(const Colors &colors);
    // Every text colour with every surface it appears on.
    static QList<Pair> textPairs();
    // Outlines and the focus ring with the surfaces they separate.
    static QList<Pair> outlinePairs();
    static QColor named(const Colors &colors, const char *name);

    // The WCAG contrast ratio of two opaque colours, 1 to 21.
    static double contrast(const QColor &a, const QColor &b);
    // A translucent colour as it shows over an opaque one.
    static QColor over(const QColor &top, const QColor &bottom);
    // Black or white text for a surface of any colour: whichever has more contrast (never
    // below 4.5:1).
    static QColor readableOn(const QColor &background);
    Q_INVOKABLE QColor readableTextOn(const QColor &background) const { return readableOn(background); }

    QVariantMap lightColors() const { return toMap(light()); }
    QVariantMap darkColors() const { return toMap(dark()); }
};

} // namespace brimly
