#include "usage/UsageStore.h"

#include "platform/Clock.h"
#include "usage/Database.h"

namespace brimly {

UsageStore::UsageStore(Database &database, InterfaceCounterReader &counters, const Clock &clock,
                       QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_counters(counters)
    , m_clock(clock)
{
    const std::int64_t now = m_clock.now();
    m_currentDayKey = Database::dayKey(now);
    m_currentMonthKey = Database::monthKey(now);

    const QList<InterfaceCounters> reading = m_counters.readCounters();
    for (const InterfaceCounters &c : reading) {
        m_lastCounters.insert(c.name, c);
        m_activeInterfaces.append(c.name);
    }

    const UsageTotals today = m_database.totals(QStringLiteral("daily_totals"), QStringLiteral("date"), m_currentDayKey);
    const UsageTotals month = m_database.totals(QStringLiteral("monthly_totals"), QStringLiteral("month"), m_currentMonthKey);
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

void UsageStore::tick()
{
    rolloverIfNeeded();

    const QList<InterfaceCounters> reading = m_counters.readCounters();
    quint64 download = 0;
    quint64 upload = 0;
    QStringList names;
    names.reserve(reading.size());
    for (const InterfaceCounters &c : reading) {
        const auto it = m_lastCounters.constFind(c.name);
        if (it != m_lastCounters.cend()) {
            // A counter that went down was reset; it adds nothing and becomes the new baseline.
            if (c.receivedBytes >= it->receivedBytes)
                download += c.receivedBytes - it->receivedBytes;
            if (c.sentBytes >= it->sentBytes)
                upload += c.sentBytes - it->sentBytes;
        }
        m_lastCounters.insert(c.name, c);
        names.append(c.name);
    }

    m_pendingDownload += download;
    m_pendingUpload += upload;

    const double interval = kSampleIntervalMs / 1000.0;
    setActiveInterfaces(names);
    setRates(static_cast<double>(download) / interval, static_cast<double>(upload) / interval);
    setToday(m_todayDownload + download, m_todayUpload + upload);
    setMonth(m_monthDownload + download, m_monthUpload + upload);
}

void UsageStore::rolloverIfNeeded()
{
    const std::int64_t now = m_clock.now();
    const QString day = Database::dayKey(now);
    const QString month = Database::monthKey(now);
    if (day != m_currentDayKey) {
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
    if (m_pendingDownload == 0 && m_pendingUpload == 0)
        return;
    const quint64 download = m_pendingDownload;
    const quint64 upload = m_pendingUpload;
    m_pendingDownload = 0;
    m_pendingUpload = 0;
    m_database.recordSample(m_clock.now(), QStringLiteral("combined"), download, upload);
}

void UsageStore::resetAllData()
{
    m_database.resetAllData();
    m_pendingDownload = 0;
    m_pendingUpload = 0;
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
