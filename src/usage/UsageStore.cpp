#include "usage/UsageStore.h"

#include "platform/Clock.h"
#include "usage/UsageTables.h"

#include <ctime>

namespace brimly {

namespace {

// How long a cached day may go without re-reading the time zone.
constexpr std::int64_t kZoneCheckSeconds = 60;

} // namespace

UsageStore::UsageStore(UsageTables &database, InterfaceCounterReader &counters, const Clock &clock,
                       QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_counters(counters)
    , m_clock(clock)
{
    const std::int64_t now = m_clock.now();
    m_currentDayKey = UsageTables::dayKey(now);
    m_currentMonthKey = UsageTables::monthKey(now);
    updateDayWindow(now);

    // Whatever the counters hold at start was counted before (or never will be): baselines only.
    const QList<InterfaceCounters> reading = m_counters.readCounters();
    for (const InterfaceCounters &c : reading) {
        m_lastCounters.push_back({c.index, c.name, c.receivedBytes, c.sentBytes});
        m_activeInterfaces.append(c.name);
    }
    m_haveBaseline = !reading.isEmpty();

    const UsageTotals today = m_database.totals(TotalsPeriod::Day, m_currentDayKey);
    const UsageTotals month = m_database.totals(TotalsPeriod::Month, m_currentMonthKey);
    m_todayDownload = today.download;
    m_todayUpload = today.upload;
    m_monthDownload = month.download;
    m_monthUpload = month.upload;

    startTimers();
}

void UsageStore::startTimers()
{
    // Whole-second timers let the flush share the sample's wake-up.
    m_sampleTimer.setTimerType(Qt::VeryCoarseTimer);
    m_flushTimer.setTimerType(Qt::VeryCoarseTimer);
    m_sampleTimer.setInterval(kSampleIntervalMs);
    m_flushTimer.setInterval(kFlushIntervalMs);
    connect(&m_sampleTimer, &QTimer::timeout, this, &UsageStore::tick);
    connect(&m_flushTimer, &QTimer::timeout, this, &UsageStore::flush);
    m_sampleTimer.start();
    m_flushTimer.start();
}

void UsageStore::stopTimers()
{
    m_sampleTimer.stop();
    m_flushTimer.stop();
}

quint64 UsageStore::pendingDownload() const
{
    quint64 sum = 0;
    for (const Pending &p : m_pending)
        sum += p.download;
    return sum;
}

quint64 UsageStore::pendingUpload() const
{
    quint64 sum = 0;
    for (const Pending &p : m_pending)
        sum += p.upload;
    return sum;
}

UsageStore::Baseline *UsageStore::baselineFor(const InterfaceCounters &reading)
{
    for (Baseline &b : m_lastCounters) {
        // The index survives a rename; without one the name is all there is.
        if (reading.index != 0 ? b.index == reading.index : (b.index == 0 && b.name == reading.name))
            return &b;
    }
    return nullptr;
}

void UsageStore::tick()
{
    rolloverIfNeeded();
    const std::int64_t now = m_clock.now();

    const QList<InterfaceCounters> reading = m_counters.readCounters();
    quint64 download = 0;
    quint64 upload = 0;
    bool sameNames = reading.size() == m_activeInterfaces.size();
    for (qsizetype i = 0; i < reading.size(); ++i) {
        const InterfaceCounters &c = reading.at(i);
        sameNames = sameNames && m_activeInterfaces.at(i) == c.name;
        if (!m_haveBaseline) {
            m_lastCounters.push_back({c.index, c.name, c.receivedBytes, c.sentBytes});
            continue;
        }
        Baseline *last = baselineFor(c);
        // An interface that appeared since start and a counter that went down (a reset: the
        // counters are 64 bits wide and do not wrap) count from zero; that traffic is real.
        download += c.receivedBytes - (last && c.receivedBytes >= last->receivedBytes ? last->receivedBytes : 0);
        upload += c.sentBytes - (last && c.sentBytes >= last->sentBytes ? last->sentBytes : 0);
        if (!last) {
            // A new device under a known name (plugged in again) takes over that name's entry,
            // so the list stays as long as the number of names seen.
            for (Baseline &b : m_lastCounters) {
                if (b.name == c.name)
                    last = &b;
            }
            if (!last)
                last = &m_lastCounters.emplace_back();
        }
        last->index = c.index;
        if (last->name != c.name)
            last->name = c.name;
        last->receivedBytes = c.receivedBytes;
        last->sentBytes = c.sentBytes;
    }

    m_haveBaseline = m_haveBaseline || !reading.isEmpty();
    if (download != 0 || upload != 0) {
        if (m_pending.empty() || m_pending.back().closed)
            m_pending.emplace_back();
        Pending &pending = m_pending.back();
        pending.stamp = now;
        pending.download += download;
        pending.upload += upload;
    }

    const double interval = kSampleIntervalMs / 1000.0;
    if (!sameNames) {
        QStringList names;
        names.reserve(reading.size());
        for (const InterfaceCounters &c : reading)
            names.append(c.name);
        m_activeInterfaces = names;
    }
    setActiveInterfaces(m_activeInterfaces);
    setRates(static_cast<double>(download) / interval, static_cast<double>(upload) / interval);
    setToday(m_todayDownload + download, m_todayUpload + upload);
    setMonth(m_monthDownload + download, m_monthUpload + upload);
}

void UsageStore::updateDayWindow(std::int64_t now)
{
    m_lastZoneCheck = now;
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm local {};
    if (!localtime_r(&t, &local)) {
        m_dayStart = now;
        m_dayEnd = now + 1;
        return;
    }
    std::tm start = local;
    start.tm_hour = 0;
    start.tm_min = 0;
    start.tm_sec = 0;
    start.tm_isdst = -1;
    std::tm end = start;
    end.tm_mday += 1;
    m_dayStart = static_cast<std::int64_t>(std::mktime(&start));
    m_dayEnd = static_cast<std::int64_t>(std::mktime(&end));
    // Where a zone skips midnight the bounds may be off; the next zone check corrects them.
    if (m_dayStart > now)
        m_dayStart = now;
    if (m_dayEnd <= now)
        m_dayEnd = now + 1;
}

void UsageStore::rolloverIfNeeded()
{
    const std::int64_t now = m_clock.now();
    // Within the cached day and a minute of the last look at the zone nothing can have changed.
    if (now >= m_dayStart && now < m_dayEnd && now >= m_lastZoneCheck && now - m_lastZoneCheck < kZoneCheckSeconds)
        return;
    const QString day = UsageTables::dayKey(now); // re-reads the zone
    const QString month = UsageTables::monthKey(now);
    updateDayWindow(now);
    if (day != m_currentDayKey) {
        // The bytes counted so far belong to the day that just ended (or, with the clock set
        // back, the day it was then): they keep the time of their last sample.
        if (!m_pending.empty())
            m_pending.back().closed = true;
        flush();
        m_currentDayKey = day;
        m_todayDownload = 0;
        Q_EMIT todayDownloadChanged();
        m_todayUpload = 0;
        Q_EMIT todayUploadChanged();
    }
    if (month != m_currentMonthKey) {
        m_currentMonthKey = month;
        m_monthDownload = 0;
        Q_EMIT monthDownloadChanged();
        m_monthUpload = 0;
        Q_EMIT monthUploadChanged();
    }
}

void UsageStore::flush()
{
    // Oldest first; a failed write keeps its bytes (and all later ones) for the next flush.
    while (!m_pending.empty()) {
        const Pending &p = m_pending.front();
        if (!m_database.recordSample(p.stamp, QStringLiteral("combined"), p.download, p.upload))
            return;
        m_pending.erase(m_pending.begin());
    }
}

void UsageStore::resetAllData()
{
    m_database.resetAllData();
    m_pending.clear();
    setToday(0, 0);
    setMonth(0, 0);
}

void UsageStore::setActiveInterfaces(const QStringList &names)
{
    m_activeInterfaces = names;
    Q_EMIT activeInterfacesChanged();
}

void UsageStore::setRates(double download, double upload)
{
    m_currentDownloadRate = download;
    Q_EMIT currentDownloadRateChanged();
    m_currentUploadRate = upload;
    Q_EMIT currentUploadRateChanged();
}

void UsageStore::setToday(quint64 download, quint64 upload)
{
    m_todayDownload = download;
    Q_EMIT todayDownloadChanged();
    m_todayUpload = upload;
    Q_EMIT todayUploadChanged();
}

void UsageStore::setMonth(quint64 download, quint64 upload)
{
    m_monthDownload = download;
    Q_EMIT monthDownloadChanged();
    m_monthUpload = upload;
    Q_EMIT monthUploadChanged();
}

} // namespace brimly
