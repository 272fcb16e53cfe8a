#pragma once

#include "usage/DataPlanStatus.h"

#include <QObject>

#include <optional>

namespace brimly {

class AppSettings;
class Clock;
class UsageStore;

// The plan's figures as the screens and alerts need them: the stored days of the cycle before
// today, read again when the day, the plan or the data change (and at least once a minute,
// since a late write can still land in yesterday), plus today's live totals from the sampler.
class DataPlanTracker : public QObject {
    Q_OBJECT

public:
    static constexpr std::int64_t kStoredDaysMaxAgeSeconds = 60;

    DataPlanTracker(AppSettings &settings, UsageStore &usage, const Clock &clock, QObject *parent = nullptr);

    // None while no plan is set.
    std::optional<DataPlanStatus> status();
    // Forgets the stored days read so far (after a reset of the data).
    void invalidate() { m_storedAt.reset(); }

Q_SIGNALS:
    // The plan settings changed or today's totals moved.
    void changed();

private:
    void todayChanged();

    AppSettings &m_settings;
    UsageStore &m_usage;
    const Clock &m_clock;
    QList<DailyTotal> m_storedDays;
    QString m_storedFrom;
    QString m_storedThrough;
    std::optional<std::int64_t> m_storedAt;
    std::uint64_t m_lastToday = 0;
};

} // namespace brimly
