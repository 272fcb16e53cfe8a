/*
 * Checks WindowGeometry in two parts. The first is the placement function, which fits a saved or
 * absent rectangle onto the current screens. The second is the round trip of a saved geometry
 * through a JSON key-value store, where malformed stored values must read back as nothing.
 */
#include "ui/WindowGeometry.h"

#include "platform/linux/JsonFileKeyValueStore.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace brimly;

TEST(WindowGeometryTest, TheWindowAlwaysLandsInsideAScreen)
{
    // Every case checks both the exact rectangle and that it lies wholly within one screen. With
    // no saved rectangle, a 980x780 window is centred: (1920−980)/2 = 470 and (1080−780)/2 = 150.
    // On a 768-high screen the height shrinks to leave 36 pixels above and below, so under a
    // 27-pixel panel y = 27+36 = 63 and height = 741−72 = 669.
    const QSize minimum(720, 520);
    const QRect laptop(0, 0, 1366, 768);
    const QRect laptopWithPanel(0, 27, 1366, 741);
    const QRect wide(0, 0, 1920, 1080);
    const QRect right(1920, 0, 1280, 1024);
    struct Case {
        const char *what;
        std::optional<QRect> saved;
        QList<QRect> screens;
        QRect expected;
    };
    // A window straddling two screens moves onto the one holding most of it, so 1800 becomes 1920.
    // One left on a removed screen is pushed back against the right edge of the remaining one,
    // 1920−800 = 1120. A screen smaller than the 720x520 minimum wins over the minimum.
    const Case cases[] = {
        {"first start on 1366x768", std::nullopt, {laptop}, QRect(193, 36, 980, 696)},
        {"first start under a top panel", std::nullopt, {laptopWithPanel}, QRect(193, 63, 980, 669)},
        {"first start on a large screen", std::nullopt, {wide}, QRect(470, 150, 980, 780)},
        {"left where it was", QRect(100, 80, 900, 600), {wide}, QRect(100, 80, 900, 600)},
        {"off the right edge", QRect(3000, 200, 900, 600), {wide}, QRect(1020, 200, 900, 600)},
        {"above the top", QRect(50, -300, 900, 600), {laptopWithPanel}, QRect(50, 27, 900, 600)},
        {"taller than the screen", QRect(0, 0, 1000, 1200), {laptop}, QRect(0, 0, 1000, 768)},
        {"on the second screen", QRect(2000, 100, 800, 600), {wide, right}, QRect(2000, 100, 800, 600)},
        {"mostly on the second screen", QRect(1800, 100, 800, 600), {wide, right}, QRect(1920, 100, 800, 600)},
        {"the second screen was unplugged", QRect(2000, 100, 800, 600), {wide}, QRect(1120, 100, 800, 600)},
        {"a screen smaller than the minimum", QRect(0, 0, 980, 780), {QRect(0, 0, 640, 480)}, QRect(0, 0, 640, 480)},
    };
    for (const Case &c : cases) {
        const QRect placed = WindowGeometry::placement(c.saved, c.screens, minimum);
        EXPECT_EQ(placed, c.expected) << c.what;
        bool inside = false;
        for (const QRect &screen : c.screens)
            inside = inside || screen.contains(placed);
        EXPECT_TRUE(inside) << c.what;
    }
}

TEST(WindowGeometryTest, SavedGeometryIsReadBackAndNonsenseIsIgnored)
{
    brimly::test::TempHome home;
    JsonFileKeyValueStore store(home.file(QStringLiteral("settings.json")));
    EXPECT_FALSE(WindowGeometry::load(store));
    const WindowGeometry saved {QRect(40, 60, 900, 640), true};
    saved.save(store);
    JsonFileKeyValueStore reread(home.file(QStringLiteral("settings.json")));
    EXPECT_EQ(WindowGeometry::load(reread), saved);

    // Rejected shapes are a plain string, a list of three items, a zero as the third item, and a
    // non-number as the third item.
    for (const QVariant &nonsense : {QVariant(QStringLiteral("900x640")), QVariant(QVariantList {1, 2, 3}),
                                     QVariant(QVariantList {1, 2, 0, 100, 0}),
                                     QVariant(QVariantList {1, 2, QStringLiteral("wide"), 100, 0})}) {
        store.setValue(QStringLiteral("mainWindowGeometry"), nonsense);
        EXPECT_FALSE(WindowGeometry::load(store)) << nonsense.toString().toStdString();
    }
}
