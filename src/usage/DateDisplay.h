#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace brimly {

// Day keys (yyyy-MM-dd) shown as dates: "7 March 2024" (long) and "7 Mar 2024" (short).
namespace DateDisplay {

// The day of a key, or nothing when the key is not a valid date.
std::optional<QDate> parseDayKey(const QString &dayKey);
// The long form of a key; a key that does not parse is returned unchanged.
QString longDate(const QString &dayKey);
QString longDate(const QDate &date);
QString shortDate(const QDate &date);

} // namespace DateDisplay

} // namespace brimly
