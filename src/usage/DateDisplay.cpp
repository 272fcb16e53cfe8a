/*
 * Turns yyyy-MM-dd day keys into dates and formats dates with the current locale's month names. A
 * key that fails the strict pattern or names no real day falls back to the raw key.
 */
#include "usage/DateDisplay.h"

#include <QLocale>
#include <QRegularExpression>

namespace brimly::DateDisplay {

std::optional<QDate> parseDayKey(const QString &dayKey)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!pattern.match(dayKey).hasMatch())
        return std::nullopt;
    // The pattern only checks the shape, so a key such as 2024-02-30 passes it and is rejected
    // here.
    const QDate date = QDate::fromString(dayKey, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString longDate(const QDate &date)
{
    return QLocale().toString(date, QStringLiteral("d MMMM yyyy"));
}

QString shortDate(const QDate &date)
{
    return QLocale().toString(date, QStringLiteral("d MMM yyyy"));
}

QString longDate(const QString &dayKey)
{
    const auto date = parseDayKey(dayKey);
    return date ? longDate(*date) : dayKey;
}

} // namespace brimly::DateDisplay
