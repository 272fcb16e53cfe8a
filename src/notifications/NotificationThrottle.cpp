/*
 * Persists three values in the settings store: the time of the last posting, the day a low or
 * medium notification last fired, and a capped list of posted dedup keys. allows() checks them in
 * that order of cost: repeat key, too soon, day's budget. Malformed stored values read as never
 * fired.
 */
#include "notifications/NotificationThrottle.h"

#include "platform/KeyValueStore.h"
#include "usage/UsageTables.h"

namespace brimly {

NotificationThrottle::NotificationThrottle(KeyValueStore &defaults, double minimumGap)
    : m_defaults(defaults)
    , m_minimumGap(minimumGap)
{
}

void NotificationThrottle::recordFired(const InsightNotification &notification, std::int64_t now)
{
    m_defaults.setValue(QLatin1String(kLastFiredAtKey), double(now));
    // Only low and medium postings use up the day's budget; high ones only set the last-fired time
    // and dedup key.
    if (notification.priority < NotificationPriority::high)
        m_defaults.setValue(QLatin1String(kLowMediumDayKeyKey), UsageTables::dayKey(now));
    QStringList keys = firedDedupKeys();
    keys.append(notification.dedupKey);
    // Keeps the newest 500: with 501 keys the first one is removed, so that oldest insight could
    // be posted again.
    if (keys.size() > kMaxStoredKeys)
        keys.remove(0, keys.size() - kMaxStoredKeys);
    QVariantList stored;
    stored.reserve(keys.size());
    for (const QString &key : keys)
        stored.append(key);
    m_defaults.setValue(QLatin1String(kFiredDedupKeysKey), stored);
}

QStringList NotificationThrottle::firedDedupKeys() const
{
    const QVariant stored = m_defaults.value(QLatin1String(kFiredDedupKeysKey));
    // A stored value of the wrong type, or any non-string element, reads as no keys at all.
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList)
        return {};
    QStringList keys;
    for (const QVariant &element : stored.toList()) {
        if (element.typeId() != QMetaType::QString)
            return {};
        keys.append(element.toString());
    }
    return keys;
}

double NotificationThrottle::lastFiredAt() const
{
    const QVariant stored = m_defaults.value(QLatin1String(kLastFiredAtKey));
    // Any other type reads as 0, which allows() treats as never posted.
    switch (stored.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return stored.toDouble();
    default:
        return 0;
    }
}

bool NotificationThrottle::lowMediumFiredToday(std::int64_t now) const
{
    const QVariant stored = m_defaults.value(QLatin1String(kLowMediumDayKeyKey));
    // Compares the stored day key with today's key from UsageTables::dayKey.
    return stored.typeId() == QMetaType::QString && stored.toString() == UsageTables::dayKey(now);
}

bool NotificationThrottle::allows(const InsightNotification &notification, std::int64_t now) const
{
    if (firedDedupKeys().contains(notification.dedupKey))
        return false;
    const double last = lastFiredAt();
    // With last 1000 and now 2100 the gap is 1100 < 1200, so refused; last 0 skips the check.
    if (last > 0 && double(now) - last < m_minimumGap)
        return false;
    // High priority bypasses the daily budget but not the dedup or gap checks.
    if (notification.priority != NotificationPriority::high && lowMediumFiredToday(now))
        return false;
    return true;
}

} // namespace brimly
