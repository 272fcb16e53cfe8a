#pragma once

#include "platform/InterfaceCounterReader.h"
#include "platform/LoginItem.h"
#include "platform/linux/JsonFileKeyValueStore.h"
#include "router/RouterError.h"
#include "router/RouterUsageProvider.h"
#include "ui/AppNavigation.h"
#include "ui/AppUsageSource.h"
#include "ui/DataPlanCardModel.h"
#include "usage/AppSettings.h"
#include "usage/DataPlanTracker.h"
#include "usage/UsageStore.h"

#include "support/FakeClock.h"
#include "support/SampleUsage.h"
#include "support/TempDir.h"

#include <QHash>
#include <QStringList>
#include <QtMessageHandler>

#include <memory>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace brimly::test {

class FakeCounters final : public InterfaceCounterReader {
public:
    QList<InterfaceCounters> next;
    QList<InterfaceCounters> readCounters() override { return next; }
};

// A router that is never reached: screens are shown with readings fed to the monitor directly.
class UnreachableRouter final : public RouterUsageProvider {
public:
    QCoro::Task<> login() override { throw RouterError::notAuthenticated(); co_return; }
    QCoro::Task<RouterTrafficSample> pollLiveTraffic() override { throw RouterError::notAuthenticated(); co_return {}; }
    QCoro::Task<RouterQuotaSample> pollQuota() override { throw RouterError::notAuthenticated(); co_return {}; }
    QCoro::Task<> logout() override { co_return; }
};

// A router that accepts the login and counts the given traffic between readings.
class BusyRouter final : public RouterUsageProvider {
public:
    BusyRouter(quint64 downloadStep, quint64 uploadStep) : m_downloadStep(downloadStep), m_uploadStep(uploadStep) {}
    QCoro::Task<> login() override { co_return; }
    QCoro::Task<RouterTrafficSample> pollLiveTraffic() override
    {
        m_download += m_downloadStep;
        m_upload += m_uploadStep;
        co_return RouterTrafficSample {m_timestamp, m_download, m_upload, m_download + m_upload};
    }
    QCoro::Task<RouterQuotaSample> pollQuota() override { co_return {}; }
    QCoro::Task<> logout() override { co_return; }
    // Readings carry this time, so they fall on the test clock's day.
    void setTimestamp(qint64 timestamp) { m_timestamp = timestamp; }

private:
    quint64 m_downloadStep;
    quint64 m_uploadStep;
    qint64 m_timestamp = 0;
    quint64 m_download = 0;
    quint64 m_upload = 0;
};

// The long-lived objects the shell receives, on a temporary home: a real database and settings
// file, a usage store driven by fake counters and a fake clock (timers stopped).
struct UiWorld {
    TempHome home;
    ScopedTimeZone tz {"Europe/Berlin"};
    FakeClock clock {localTime(2024, 3, 7, 14, 30)};
    TestDatabase database {home.file(QStringLiteral("usage.sqlite3"))};
    FakeCounters counters;
    JsonFileKeyValueStore defaults {home.file(QStringLiteral("settings.json"))};
    FakeLoginItem loginItem;
    AppSettings settings {defaults, loginItem};
    AppNavigation navigation;
    FakeAppSource apps {database, clock};
    std::unique_ptr<UsageStore> usage;
    // The run's one data-plan tracker and the card model the tray and the dashboard share;
    // rebuilt with the usage store.
    std::unique_ptr<DataPlanTracker> planTracker;
    std::unique_ptr<DataPlanCardModel> plan;

    UiWorld();
    // Feeds one sample with these cumulative counters of eth0.
    void tick(quint64 received, quint64 sent);
    // A week of hourly traffic ending at the clock, per-app rows for today and six live apps.
    void populate();

private:
    void buildUsage();
};


// Records warnings and errors while alive.
class WarningRecorder {
public:
    WarningRecorder();
    ~WarningRecorder();
    QStringList messages() const { return s_messages; }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    static QStringList s_messages;
    QtMessageHandler m_previous;
};

// <build dir>/artifacts/ui, created on first use.
QString artifactDir();

} // namespace brimly::test
