#pragma once

#include "router/ReconciliationEngine.h"
#include "router/RouterCounterEngine.h"
#include "router/RouterUsageProvider.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <optional>

namespace brimly {

class Clock;
class RouterTables;
class UsageStore;

// Keeps a session with the router, reads its cumulative counters every 6 s into router-side
// totals for today and this month, stores every raw reading and compares the router's totals
// with this computer's own. Both loops run on the main thread and hold the monitor weakly.
//
// Recovery: a login that fails for any reason but a refusal is retried with a back-off
// (6 s doubling up to 5 min); after 3 failed polls in a row the monitor logs in again the same
// way. A refused login is not retried until restart(), so the router never locks the account.
// The provider must outlive the monitor.
class RouterMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    // Empty when absent.
    Q_PROPERTY(QString lastErrorMessage READ lastErrorMessage NOTIFY lastErrorMessageChanged)
    Q_PROPERTY(quint64 todayDownload READ todayDownload NOTIFY todayDownloadChanged)
    Q_PROPERTY(quint64 todayUpload READ todayUpload NOTIFY todayUploadChanged)
    Q_PROPERTY(quint64 monthDownload READ monthDownload NOTIFY monthDownloadChanged)
    Q_PROPERTY(quint64 monthUpload READ monthUpload NOTIFY monthUploadChanged)
    // A map with routerTotalBytes, attributedBytes, unattributedBytes and, when known,
    // coveragePercent; invalid when absent.
    Q_PROPERTY(QVariant monthReconciliation READ monthReconciliationValue NOTIFY monthReconciliationChanged)
    // "Connected", the last error's text, or "Connecting…" before the first answer.
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    // The router refused the login; nothing is retried until restart().
    Q_PROPERTY(bool loginRefused READ loginRefused NOTIFY loginRefusedChanged)

public:
    struct Timing {
        std::chrono::milliseconds liveInterval {6000};
        std::chrono::milliseconds quotaInterval {60000};
        std::chrono::milliseconds retryInitial {6000};
        std::chrono::milliseconds retryMax {300000};
        int failedPollsBeforeLogin = 3;
    };

    enum class RouterChange { sameRouter, otherRouter };
    Q_ENUM(RouterChange)

    static QString thisDeviceID() { return QStringLiteral("this-mac"); }

    RouterMonitor(RouterTables &database, UsageStore &usageStore, RouterUsageProvider &provider, const Clock &clock,
                  QObject *parent = nullptr);
    ~RouterMonitor() override;

    void setTiming(const Timing &timing) { m_timing = timing; }
    const Timing &timing() const { return m_timing; }

    // Starts both loops; does nothing while they exist.
    Q_INVOKABLE void start();
    // Cancels both loops; they end at their next wake-up without touching the monitor.
    Q_INVOKABLE void stop();
    // After a new password or address: forgets a refusal and starts again. Another router's
    // counters must not be compared with the last one's, so otherRouter starts a new epoch.
    Q_INVOKABLE void restart(RouterChange change = RouterChange::sameRouter);
    bool isRunning() const { return m_running; }

    // One reading: roll over, count, store, reconcile.
    void handleSample(const RouterTrafficSample &sample);

    bool isConnected() const { return m_isConnected; }
    QString lastErrorMessage() const { return m_lastErrorMessage.value_or(QString()); }
    const std::optional<QString> &lastError() const { return m_lastErrorMessage; }
    quint64 todayDownload() const { return m_todayDownload; }
    quint64 todayUpload() const { return m_todayUpload; }
    quint64 monthDownload() const { return m_monthDownload; }
    quint64 monthUpload() const { return m_monthUpload; }
    const std::optional<ReconciliationResult> &monthReconciliation() const { return m_monthReconciliation; }
    QVariant monthReconciliationValue() const;
    QString statusText() const;
    bool loginRefused() const { return m_loginRefused; }
    QString currentDayKey() const { return m_currentDayKey; }
    QString currentMonthKey() const { return m_currentMonthKey; }
    const RouterCounterEngine &counterEngine() const { return m_counterEngine; }

Q_SIGNALS:
    void isConnectedChanged();
    void lastErrorMessageChanged();
    void todayDownloadChanged();
    void todayUploadChanged();
    void monthDownloadChanged();
    void monthUploadChanged();
    void monthReconciliationChanged();
    void statusTextChanged();
    void loginRefusedChanged();

private:
    static QCoro::Task<> liveLoop(QPointer<RouterMonitor> self, quint64 generation);
    static QCoro::Task<> quotaLoop(QPointer<RouterMonitor> self, quint64 generation);
    static QCoro::Task<bool> loginUntilAccepted(QPointer<RouterMonitor> self, quint64 generation);
    static bool isCurrent(const QPointer<RouterMonitor> &self, quint64 generation);

    void setConnection(bool connected, const std::optional<QString> &error);
    void setLoginRefused(bool refused);
    void setToday(quint64 download, quint64 upload);
    void setMonth(quint64 download, quint64 upload);

    RouterTables &m_database;
    UsageStore &m_usageStore;
    RouterUsageProvider &m_provider;
    RouterCounterEngine m_counterEngine;
    Timing m_timing;

    bool m_isConnected = false;
    std::optional<QString> m_lastErrorMessage;
    quint64 m_todayDownload = 0;
    quint64 m_todayUpload = 0;
    quint64 m_monthDownload = 0;
    quint64 m_monthUpload = 0;
    std::optional<ReconciliationResult> m_monthReconciliation;
    bool m_loginRefused = false;
    QString m_currentDayKey;
    QString m_currentMonthKey;

    bool m_running = false;
    // Bumped by stop(): a loop whose number is stale ends at its next wake-up.
    quint64 m_generation = 0;
};

} // namespace brimly
