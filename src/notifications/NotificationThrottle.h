#pragma once

#include "notifications/NotificationTypes.h"

#include <QStringList>

#include <cstdint>

namespace brimly {

class KeyValueStore;

// Rate limits for insight notifications, kept in the settings store so a restart neither
// repeats an insight nor resets the day's budget.
class NotificationThrottle {
public:
    static constexpr auto kFiredDedupKeysKey = "notif.throttle.firedDedupKeys";
    static constexpr auto kLastFiredAtKey = "notif.throttle.lastFiredAt";
    static constexpr auto kLowMediumDayKeyKey = "notif.throttle.lowMediumDayKey";
    static constexpr int kMaxStoredKeys = 500;

    explicit NotificationThrottle(KeyValueStore &defaults, double minimumGap = 1200);

    double minimumGap() const { return m_minimumGap; }
    int maxStoredKeys() const { return kMaxStoredKeys; }

    void recordFired(const InsightNotification &notification, std::int64_t now);
    QStringList firedDedupKeys() const;
    // Seconds since 1970 of the last posting; 0 means never.
    double lastFiredAt() const;
    bool lowMediumFiredToday(std::int64_t now) const;
    // Whether the notification may be posted now (not posted before, not too soon, within the
    // day's budget for low and medium priorities).
    bool allows(const InsightNotification &notification, std::int64_t now) const;

private:
    KeyValueStore &m_defaults;
    double m_minimumGap;
};

} // namespace brimly
