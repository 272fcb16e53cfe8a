/*
 * Builds the shared notification test rig and helpers. StoreRig wires real usage and app stores to
 * fake counters and a fake clock, then stops their timers so that only explicit ticks sample
 * traffic. RecordingCenter keeps each request and answers on the next event-loop turn, optionally
 * with an error. debugLogLines reads the sync debug log back as messages without their timestamps.
 */
#include "NotificationTestSupport.h"

#include "sync/SyncDebugLog.h"

#include <QFile>
#include <QTimer>

namespace brimly::test {

StoreRig::StoreRig(std::int64_t start)
    : clock(start)
{
    // The counters start at zero, giving the first tick a baseline to measure from.
    counters.next = {{QStringLiteral("eth0"), 0, 0}};
    usage = std::make_unique<UsageStore>(database, counters, clock);
    usage->stopTimers();
    apps = std::make_unique<AppUsageStore>(database, defaults, clock, std::make_shared<NoTraffic>(), resolver, 20, 90, 30);
    apps->stopFlushTimer();
}

void StoreRig::addTraffic(std::uint64_t download, std::uint64_t upload)
{
    // The totals are cumulative like kernel counters, so each tick's delta is exactly the bytes
    // added here.
    received += download;
    sent += upload;
    counters.next = {{QStringLiteral("eth0"), received, sent}};
    usage->tick();
}

void StoreRig::idleTick()
{
    usage->tick();
}

void RecordingCenter::add(const NotificationRequest &request, Completion completion)
{
    requests.append(request);
    // failWith is captured when the request arrives, so changing it later does not affect replies
    // that are already queued.
    QTimer::singleShot(0, this, [completion, error = failWith] { completion(error); });
}

void RecordingCenter::getSettings(std::function<void(const NotificationSettings &)> completion)
{
    QTimer::singleShot(0, this, [completion] {
        completion({NotificationAuthorizationStatus::authorized, NotificationAlertSetting::enabled});
    });
}

QStringList debugLogLines()
{
    QFile file(SyncDebugLog::path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // Drop the timestamp in front of each message.
        const int space = line.indexOf(' ');
        lines.append(QString::fromUtf8(line.mid(space + 1)));
    }
    return lines;
}

} // namespace brimly::test
