#pragma once

#include "platform/InterfaceCounterReader.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdint>

namespace brimly {

class Clock;
class Database;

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
    UsageStore(Database &database, InterfaceCounterReader &counters, const Clock &clock,
               QObject *parent = nullptr);

    quint64 todayDownload() const { return m_todayDownload; }
    quint64 todayUpload() const { return m_todayUpload; }
    quint64 monthDownload() const { return m_monthDownload; }
    quint64 monthUpload() const { return m_monthUpload; }
    double currentDownloadRate() const { return m_currentDownloadRate; }
    double currentUploadRate() const { return m_currentUploadRate; }
    QStringList activeInterfaces() const { return m_activeInterfaces; }

    quint64 pendingDownload() const { return m_pendingDownload; }
    quint64 pendingUpload() const { return m_pendingUpload; }
    QString currentDayKey() const { return m_currentDayKey; }
    QString currentMonthKey() const { return m_currentMonthKey; }
    Database &database() const { return m_database; }

    // Writes the bytes counted since the last write, stamped with the current time.
    Q_INVOKABLE void flush();
    // Erases all stored usage (paired devices survive) and zeroes the totals.
    Q_INVOKABLE void resetAllData();
    // One sample; run by the 2-second timer.
    void tick();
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
    void startTimers();
    void rolloverIfNeeded();
    void setActiveInterfaces(const QStringList &names);
    void setRates(double download, double upload);
    void setToday(quint64 download, quint64 upload);
    void setMonth(quint64 download, quint64 upload);

    Database &m_database;
    InterfaceCounterReader &m_counters;
    const Clock &m_clock;

    quint64 m_todayDownload = 0;
    quint64 m_todayUpload = 0;
    quint64 m_monthDownload = 0;
    quint64 m_monthUpload = 0;
    double m_currentDownloadRate = 0;
    double m_currentUploadRate = 0;
    QStringList m_activeInterfaces;

    QHash<QString, InterfaceCounters> m_lastCounters;
    quint64 m_pendingDownload = 0;
    quint64 m_pendingUpload = 0;
    QString m_currentDayKey;
    QString m_currentMonthKey;
    QTimer m_sampleTimer;
    QTimer m_flushTimer;
};

} // namespace brimly
