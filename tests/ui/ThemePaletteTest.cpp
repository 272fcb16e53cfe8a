/*
 * Checks ThemePalette's light and dark colour sets against WCAG contrast. Every listed text pair
 * must reach 4.5:1, every outline pair 3:1, and day numbers chosen by readableOn must stay
 * readable over each shade of the accent fill. Colours are looked up by name with named, blended
 * onto their background with over, and measured with contrast. The last test loads the QML Theme
 * and compares its properties with toMap of whichever palette Theme reports as active.
 */
#include "ui/ThemePalette.h"

#include "ui/AppIconCache.h"
#include "ui/QmlEnvironment.h"

#include "UiTestSupport.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

using namespace brimly;

namespace {

struct Look {
    const char *name;
    const ThemePalette::Colors &colors;
};

} // namespace

TEST(ThemePaletteTest, EveryTextMeetsWcagAaInLightAndDark)
{
    for (const Look &look : {Look {"light", ThemePalette::light()}, Look {"dark", ThemePalette::dark()}}) {
        for (const ThemePalette::Pair &pair : ThemePalette::textPairs()) {
            const QColor foreground = ThemePalette::named(look.colors, pair.foreground);
            const QColor background = ThemePalette::named(look.colors, pair.background);
            ASSERT_TRUE(foreground.isValid() && background.isValid()) << pair.foreground << " " << pair.background;
            // A translucent foreground is first blended onto the background by over. The
            // background itself must therefore be opaque, or the measured ratio would not match
            // what is drawn.
            EXPECT_EQ(background.alpha(), 255) << look.name << " " << pair.background << " is drawn on something else";
            const double ratio = ThemePalette::contrast(ThemePalette::over(foreground, background), background);
            EXPECT_GE(ratio, 4.5) << look.name << ": " << pair.foreground << " on " << pair.background << " is " << ratio;
        }
    }
}

TEST(ThemePaletteTest, ControlsAndTheFocusRingStandOutFromTheirSurface)
{
    for (const Look &look : {Look {"light", ThemePalette::light()}, Look {"dark", ThemePalette::dark()}}) {
        for (const ThemePalette::Pair &pair : ThemePalette::outlinePairs()) {
            const QColor background = ThemePalette::named(look.colors, pair.background);
            const double ratio = ThemePalette::contrast(ThemePalette::named(look.colors, pair.foreground), background);
            // 3:1 is the WCAG minimum for non-text interface parts such as borders and focus
            // indicators.
            EXPECT_GE(ratio, 3.0) << look.name << ": " << pair.foreground << " on " << pair.background << " is " << ratio;
        }
    }
}

TEST(ThemePaletteTest, CalendarDayNumbersStayReadableOnEveryShade)
{
    // Days are shaded with the accent from 6 % to 80 % opacity on the card.
    for (const Look &look : {Look {"light", ThemePalette::light()}, Look {"dark", ThemePalette::dark()}}) {
        // The bound 0.801 instead of 0.80 lets the last step reach 0.80 despite the rounding error
        // from adding 0.01 repeatedly.
        for (double opacity = 0.06; opacity <= 0.801; opacity += 0.01) {
            QColor fill = look.colors.accentFill;
            fill.setAlphaF(float(opacity));
            const QColor shade = ThemePalette::over(fill, look.colors.cardSolid);
            EXPECT_GE(ThemePalette::contrast(ThemePalette::readableOn(shade), shade), 4.5) << look.name << " " << opacity;
        }
    }
    // Black on white gives the largest ratio the WCAG formula allows: (1 + 0.05) / (0 + 0.05) =
    // 21.
    EXPECT_EQ(ThemePalette::contrast(Qt::black, Qt::white), 21.0);
}

TEST(ThemePaletteTest, TheQmlThemeShowsEveryColourOfThePalette)
{
    QmlEnvironment::configureProcess();
    QQmlEngine engine;
    QmlEnvironment::prepareEngine(engine, std::make_shared<AppIconCache>());
    QQmlComponent probe(&engine);
    probe.setData("import QtQuick\nQtObject { property QtObject theme: Theme }",
                  QmlEnvironment::screenUrl(QStringLiteral("ThemeProbe.qml")));
    std::unique_ptr<QObject> holder(probe.create());
    ASSERT_TRUE(holder) << probe.errorString().toStdString();
    QObject *theme = holder->property("theme").value<QObject *>();
    ASSERT_TRUE(theme);
    // Theme's dark property decides which palette its colours should match, so the test follows
    // whichever one the environment selects.
    const ThemePalette::Colors &colors = theme->property("dark").toBool() ? ThemePalette::dark() : ThemePalette::light();
    const QVariantMap expected = ThemePalette::toMap(colors);
    // Each key of toMap names a Theme property, so a colour that Theme lacks reads back as an
    // invalid QColor and fails.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(theme->property(it.key().toLatin1().constData()).value<QColor>(), it.value().value<QColor>())
            << it.key().toStdString();
}
