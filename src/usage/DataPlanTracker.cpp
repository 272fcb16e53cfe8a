#include "usage/DataPlanTracker.h"

#include "platform/Clock.h"
#include "usage/AppSettings.h"
#include "usage/UsageStore.h"

namespace brimly {

DataPlanTracker::DataPlanTracker(AppSettings &settings, UsageStore &usage, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_usage(usage)
    , m_clock(clock)
    , m_lastToday(usage.todayDownload() + usage.todayUpload())
{
    for (auto signal : {&AppSettings::planEnabledChanged, &AppSettings::planAllowanceGBChanged,
                        &AppSettings::planResetDayChanged, &AppSettings::planCountsUploadChanged})
        connect(&m_settings, signal, this, &DataPlanTracker::changed);
    // The sampler assigns download then upload; the second sees both.
    connect(&m_usage, &UsageStore::todayUploadChanged, this, &DataPlanTracker::todayChanged);
}

void DataPlanTracker::todayChanged()
{
    const std::uint64_t today = m_usage.todayDownload() + m_usage.todayUpload();
    // Today's totals only fall at midnight or when all data was erased.
    if (today < m_lastToday)
        invalidate();
    const bool moved = today != m_lastToday;
    m_lastToday = today;
    if (moved && m_settings.dataPlan())
        Q_EMIT changed();
}

std::optional<DataPlanStatus> DataPlanTracker::status()
{
    const std::optional<DataPlanSettings> plan = m_settings.dataPlan();
    if (!plan)
        return std::nullopt;
    const std::int64_t now = m_clock.now();
    const DataPlanCycle cycle = DataPlanCycle::at(now, plan->resetDay);
    const QString todayKey = UsageTables::dayKey(now);
    const bool stale = !m_storedAt || now < *m_storedAt || now - *m_storedAt >= kStoredDaysMaxAgeSeconds;
    if (stale || m_storedFrom != cycle.startKey() || m_storedThrough != todayKey) {
        m_storedDays = m_usage.database().dailyTotalsBetween(cycle.startKey(), todayKey);
        m_storedFrom = cycle.startKey();
        m_storedThrough = todayKey;
        m_storedAt = now;
    }
    // The sampler's totals belong to its own day; just after midnight it may not have moved on.
    std::optional<UsageTotals> live;
    if (m_usage.currentDayKey() == todayKey)
        live = UsageTotals {m_usage.todayDownload(), m_usage.todayUpload()};
    return DataPlan::status(*plan, now, m_storedDays, live);
}

} // namespace brimly
