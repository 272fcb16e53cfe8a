#pragma once

#include "apps/AppUsageTables.h"
#include "sync/TrustedPeer.h"
#include "usage/DataPlanStatus.h"
#include "usage/UsageTables.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace brimly {

class Clock;
class KeyValueStore;
class NotificationPreferences;

struct DailyUsagePoint {
    QString date;
    std::uint64_t combinedBytes = 0;
    bool operator==(const DailyUsagePoint &) const = default;
};

struct DeviceUsagePoint {
    QString name;
    std::uint64_t combinedBytes = 0;
    bool isLocalDevice = false;
    bool operator==(const DeviceUsagePoint &) const = default;
};

struct TopApp {
    QString name;
    std::uint64_t combinedBytes = 0;
    bool operator==(const TopApp &) const = default;
};

// Everything the insight rules may look at, taken once per evaluation.
struct InsightContext {
    std::int64_t now = 0;
    QString dayKey;
    std::uint64_t todayCombinedBytes = 0;
    QList<DailyUsagePoint> recentDaily;
    std::uint64_t monthCellularBytes = 0;
    std::optional<double> monthlyCellularAllowanceGB;
    int dayOfMonth = 1;
    int daysInMonth = 30;
    QList<DeviceUsagePoint> devices;
    std::uint64_t recentWindowBytes = 0;
    double recentWindowMinutes = 15;
    double minutesElapsedToday = 0;
    std::optional<std::uint64_t> overnightWindowBytes;
    std::optional<std::uint64_t> overnightBaselineAverage;
    std::optional<TopApp> topAppToday;
    std::optional<double> timeSinceLastForegroundOpen;
    // The data plan's figures; absent while no plan is set.
    std::optional<DataPlanStatus> dataPlan;
};

struct OvernightRecord {
    QString day;
    std::uint64_t bytes = 0;
    bool operator==(const OvernightRecord &) const = default;
};

// What the sync coordinator publishes about paired devices.
struct PeerUsageSnapshot {
    QList<TrustedPeer> peers;
    // Today's report of each peer, by device id.
    QHash<QString, PeerDailyUsage> peerUsageToday;
};

// Returns the paired devices' usage, or nothing once sync is gone.
using PeerUsageSource = std::function<std::optional<PeerUsageSnapshot>()>;

// Takes the snapshot for one evaluation and keeps the overnight history (a list of the last
// 30 overnight totals in the settings store) from which the overnight baseline comes.
class InsightContextBuilder {
public:
    struct Sources {
        // download + upload of today, as the sampler publishes it.
        std::function<std::uint64_t()> todayCombinedBytes;
        // The per-app store's topAppsToday(limit).
        std::function<QList<AppUsageTotal>(int limit)> topAppsToday;
        // Empty when the application runs without sync.
        PeerUsageSource peerUsage;
        QString localDeviceName;
        // The data plan's figures, when a plan is set.
        std::function<std::optional<DataPlanStatus>()> dataPlan;
    };

    static constexpr auto kOvernightHistoryKey = "notif.overnightHistory";
    static constexpr int kMaxOvernightRecords = 30;
    static constexpr int kRecentDays = 60;

    InsightContextBuilder(UsageTables &database, const NotificationPreferences &preferences, KeyValueStore &defaults,
                          const Clock &clock, Sources sources);

    InsightContext buildContext();

    struct OvernightWindow {
        std::optional<std::uint64_t> bytes;
        std::optional<std::uint64_t> baseline;
    };
    OvernightWindow overnightWindow(std::int64_t now);
    QList<OvernightRecord> overnightHistory() const;
    void recordOvernightIfNewDay(std::uint64_t bytes, std::int64_t now);
    std::optional<std::uint64_t> averageOvernightHistory(std::int64_t excludingToday) const;
    QString localDeviceName() const;
    void setDataPlanSource(std::function<std::optional<DataPlanStatus>()> source) { m_sources.dataPlan = std::move(source); }

private:
    UsageTables &m_database;
    const NotificationPreferences &m_preferences;
    KeyValueStore &m_defaults;
    const Clock &m_clock;
    Sources m_sources;
};

} // namespace brimly
