#pragma once

#include "platform/InterfaceCounterReader.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <vector>

namespace brimly {

class Clock;
class UsageTables;

// Samples the interface counters every 2 s into live rates and today's and this month's
// totals, and writes the counted bytes to the database every 30 s. Every published value
// notifies on each assignment, also when it did not change.
class UsageStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint64 todayDownload READ todayDownload NOTIFY todayDownloadChanged)
    Q_PROPERTY(quint64 todayUpload READ todayUpload NOTIFY todayUploadChanged)
    Q_PROPERTY(quint64 monthDownload READ monthDownload NOTIFY monthDownloadChanged)
    Q_PROPERTY(quint64 monthUpload READ monthUpload NOTIFY monthUploadChanged)
    Q_PROPERTY(double currentDownloadRate READ currentDownloadRate NOTIFY currentDownloadRateChanged)
    Q_PROPERTY(double currentUploadRate READ currentUploadRate NOTIFY currentUploadRateChanged)
    Q_PROPERTY(QStringList activeInterfaces READ activeInterfaces NOTIFY activeInterfacesChanged)

public:
    static constexpr int kSampleIntervalMs = 2000;
    static constexpr int kFlushIntervalMs = 30000;

    // Loads today's and this month's totals and starts the sample and flush timers.
    UsageStore(UsageTables &database, InterfaceCounterReader &counters, const Clock &clock,
               QObject *parent = nullptr);

    quint64 todayDownload() const { return m_todayDownload; }
    quint64 todayUpload() const { return m_todayUpload; }
    quint64 monthDownload() const { return m_monthDownload; }
    quint64 monthUpload() const { return m_monthUpload; }
    double currentDownloadRate() const { return m_currentDownloadRate; }
    double currentUploadRate() const { return m_currentUploadRate; }
    QStringList activeInterfaces() const { return m_activeInterfaces; }

    // Bytes counted but not yet stored (also those a failed write kept for the next flush).
    quint64 pendingDownload() const;
    quint64 pendingUpload() const;
    QString currentDayKey() const { return m_currentDayKey; }
    QString currentMonthKey() const { return m_currentMonthKey; }
    UsageTables &database() const { return m_database; }

    // Writes the bytes counted since the last write, stamped with the time of the last sample
    // that counted them, so they stay in the day they were counted in. Bytes whose write
    // fails stay pending and are written by the next flush.
    Q_INVOKABLE void flush();
    // Erases all stored usage (paired devices survive) and zeroes the totals.
    Q_INVOKABLE void resetAllData();
    // One sample; run by the 2-second timer.
    void tick();
    // Takes a sample now, outside the timer: the last one before the termination flush.
    Q_INVOKABLE void sampleNow() { tick(); }
    // Stops both timers (tests drive tick() and flush() themselves).
    void stopTimers();

Q_SIGNALS:
    void todayDownloadChanged();
    void todayUploadChanged();
    void monthDownloadChanged();
    void monthUploadChanged();
    void currentDownloadRateChanged();
    void currentUploadRateChanged();
    void activeInterfacesChanged();

private:
    // Bytes counted within one local day, not yet stored.
    struct Pending {
        std::int64_t stamp = 0; // time of the last sample that added to it
        quint64 download = 0;
        quint64 upload = 0;
        bool closed = false; // its day has ended: later samples start a new one
    };
    // The latest reading of one interface, known by its index (and name where the source
    // gives no index).
    struct Baseline {
        int index = 0;
        QString name;
        quint64 receivedBytes = 0;
        quint64 sentBytes = 0;
    };

    void startTimers();
    void rolloverIfNeeded();
    void updateDayWindow(std::int64_t now);
    Baseline *baselineFor(const InterfaceCounters &reading);
    void setActiveInterfaces(const QStringList &names);
    void setRates(double download, double upload);
    void setToday(quint64 download, quint64 upload);
    void setMonth(quint64 download, quint64 upload);

    UsageTables &m_database;
    InterfaceCounterReader &m_counters;
    const Clock &m_clock;

    quint64 m_todayDownload = 0;
    quint64 m_todayUpload = 0;
    quint64 m_monthDownload = 0;
    quint64 m_monthUpload = 0;
    double m_currentDownloadRate = 0;
    double m_currentUploadRate = 0;
    QStringList m_activeInterfaces;

    std::vector<Baseline> m_lastCounters;
    // False until a reading listed any interface: after a failed first reading, the next one
    // is a baseline too, not traffic of interfaces that just appeared.
    bool m_haveBaseline = false;
    std::vector<Pending> m_pending;
    QString m_currentDayKey;
    QString m_currentMonthKey;
    // The local day [m_dayStart, m_dayEnd) the keys belong to; the zone is re-read a minute
    // after m_lastZoneCheck at the latest.
    std::int64_t m_dayStart = 0;
    std::int64_t m_dayEnd = 0;
    std::int64_t m_lastZoneCheck = 0;
    QTimer m_sampleTimer;
    QTimer m_flushTimer;
};

} // namespace brimly
