/*
 * Reads and writes the main window's normal rectangle and maximised flag as a five-number list
 * under one key. It also decides where the window goes, given each screen's available area. Every
 * placement path that has a screen ends in fitted(), which shrinks and moves the rectangle into
 * one area.
 */
#include "ui/WindowGeometry.h"

#include "platform/KeyValueStore.h"

#include <QVariantList>

#include <algorithm>

namespace brimly {

namespace {

const QString kKey = QStringLiteral("mainWindowGeometry");

// The rectangle of at most the area's size, moved inside the area.
QRect fitted(QRect rect, const QRect &area, QSize minimumSize)
{
    // The lower bound is capped at the area's size, so clamp's bounds never cross when the minimum
    // size exceeds the screen.
    rect.setWidth(std::clamp(rect.width(), std::min(minimumSize.width(), area.width()), area.width()));
    rect.setHeight(std::clamp(rect.height(), std::min(minimumSize.height(), area.height()), area.height()));
    // right() is left + width - 1, hence the + 1. In an area from 0 to 1919, a 1000-wide window
    // starting at 1500 moves to 920.
    rect.moveLeft(std::clamp(rect.left(), area.left(), area.right() + 1 - rect.width()));
    rect.moveTop(std::clamp(rect.top(), area.top(), area.bottom() + 1 - rect.height()));
    return rect;
}

} // namespace

std::optional<WindowGeometry> WindowGeometry::load(const KeyValueStore &store)
{
    const QVariant value = store.value(kKey);
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = value.toList();
    if (list.size() != 5)
        return std::nullopt;
    int numbers[5];
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        numbers[i] = list[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // A non-positive width or height makes the whole entry unreadable.
    if (numbers[2] <= 0 || numbers[3] <= 0)
        return std::nullopt;
    return WindowGeometry {QRect(numbers[0], numbers[1], numbers[2], numbers[3]), numbers[4] != 0};
}

void WindowGeometry::save(KeyValueStore &store) const
{
    store.setValue(kKey, QVariantList {normal.x(), normal.y(), normal.width(), normal.height(), maximized ? 1 : 0});
}

QRect WindowGeometry::placement(const std::optional<QRect> &saved, const QList<QRect> &available, QSize minimumSize)
{
    if (available.isEmpty())
        return saved.value_or(QRect(QPoint(0, 0), kDefaultSize));
    if (saved && saved->isValid()) {
        const QRect *best = &available.first();
        // Starting at -1 lets a zero overlap still win, so a saved area off every screen goes to
        // the first, primary one. Ties keep the earlier screen.
        qint64 bestOverlap = -1;
        for (const QRect &area : available) {
            const QRect overlap = area.intersected(*saved);
            const qint64 size = overlap.isValid() ? qint64(overlap.width()) * overlap.height() : 0;
            if (size > bestOverlap) {
                best = &area;
                bestOverlap = size;
            }
        }
        return fitted(*saved, *best, minimumSize);
    }
    const QRect &area = available.first();
    // On a 1280 x 720 area, the inner area is 1248 x 648, so the default size becomes 980 x 648,
    // centred on the whole area.
    const QRect inner = area.adjusted(kScreenMargin, kScreenMargin + kTitleBarAllowance, -kScreenMargin, -kScreenMargin);
    QRect rect(QPoint(0, 0), kDefaultSize.boundedTo(inner.size()).expandedTo(minimumSize.boundedTo(area.size())));
    rect.moveCenter(area.center());
    return fitted(rect, area, minimumSize);
}

} // namespace brimly
