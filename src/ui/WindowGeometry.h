#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

namespace brimly {

class KeyValueStore;

// Where the main window goes: where the user left it (size, position and whether it was
// maximised), moved and shrunk as needed to lie within the available area of a screen, or at
// first a default size that fits the screen, centred.
struct WindowGeometry {
    QRect normal;           // the window's area when not maximised
    bool maximized = false;

    static constexpr QSize kDefaultSize {980, 780};
    // Kept free around a window that fills the screen, so its edges stay reachable, and above
    // it for the title bar a window manager adds (the geometry is the window's content).
    static constexpr int kScreenMargin = 16;
    static constexpr int kTitleBarAllowance = 40;

    bool operator==(const WindowGeometry &) const = default;

    // The stored geometry, none when nothing (or something unreadable) is stored.
    static std::optional<WindowGeometry> load(const KeyValueStore &store);
    void save(KeyValueStore &store) const;

    // The normal area to give the window. available: each screen's available area, the
    // primary first. A saved area goes to the screen it overlaps most.
    static QRect placement(const std::optional<QRect> &saved, const QList<QRect> &available, QSize minimumSize);
};

} // namespace brimly
