#pragma once

#include "support/PrivateBus.h"

#include "apps/AppUsageStore.h"
#include "notifications/NotificationPreferences.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"
#include "platform/linux/JsonFileKeyValueStore.h"
#include "support/TestDatabase.h"
#include "usage/UsageStore.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QDBusConnection>
#include <QProcess>

#include <memory>
#include <ostream>

// Readable QStrings in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace brimly::test {

inline constexpr std::uint64_t MiB = 1'048'576;
inline constexpr std::uint64_t GiB = 1'073'741'824;

class FakeCounters final : public InterfaceCounterReader {
public:
    QList<InterfaceCounters> next;
    QList<InterfaceCounters> readCounters() override { return next; }
};

class NoWorkspace final : public Workspace {
public:
    QList<RunningApplication> runningApplications(const QList<std::int32_t> &) override { return {}; }
    QString urlForApplication(const QString &) override { return {}; }
    QString iconForFile(const QString &) override { return {}; }
};

class NoTraffic final : public ProcessTrafficSource {
public:
    ProcessTrafficReading measure(std::stop_token) override { return {}; }
};

// The real stores on a temporary home, in Berlin time, driven by a fake clock.
struct StoreRig {
    explicit StoreRig(std::int64_t start);
    // One sampler tick that adds these bytes to today's totals.
    void addTraffic(std::uint64_t download, std::uint64_t upload);
    // One sampler tick with no traffic.
    void idleTick();

    TempHome home;
    ScopedTimeZone tz {"Europe/Berlin"};
    FakeClock clock;
    TestDatabase database {home.file(QStringLiteral("usage.sqlite3"))};
    JsonFileKeyValueStore defaults {home.file(QStringLiteral("settings.json"))};
    FakeCounters counters;
    std::unique_ptr<UsageStore> usage;
    NoWorkspace workspace;
    AppIconResolver resolver {workspace};
    std::unique_ptr<AppUsageStore> apps;
    NotificationPreferences preferences {defaults};
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};

// Records every request and answers at once (on the next turn of the event loop).
class RecordingCenter final : public NotificationCenter {
public:
    bool reachable = true;
    std::optional<QString> failWith;
    QList<NotificationRequest> requests;

    bool isReachable() const override { return reachable; }
    void add(const NotificationRequest &request, Completion completion) override;
    void getSettings(std::function<void(const NotificationSettings &)> completion) override;
};


// Lines of the debug log written so far.
QStringList debugLogLines();

} // namespace brimly::test
