/*
 * Implements the UI test helpers: UiWorld's wiring of usage store, plan tracker and card model, a
 * recorder of Qt warnings, and the artifact directory.
 */
#include "UiTestSupport.h"

#include <QDir>
#include <QPainter>

namespace brimly::test {

UiWorld::UiWorld()
{
    counters.next = {{QStringLiteral("eth0"), 0, 0}};
    buildUsage();
}

void UiWorld::buildUsage()
{
    // The card model is built from the tracker and the tracker from the usage store, so both are
    // destroyed before the store is replaced.
    plan.reset();
    planTracker.reset();
    usage = std::make_unique<UsageStore>(database, counters, clock);
    // With its timers stopped, the store receives samples only through tick.
    usage->stopTimers();
    planTracker = std::make_unique<DataPlanTracker>(settings, *usage, clock);
    plan = std::make_unique<DataPlanCardModel>(*planTracker);
}

void UiWorld::tick(quint64 received, quint64 sent)
{
    counters.next = {{QStringLiteral("eth0"), received, sent}};
    usage->tick();
}

void UiWorld::populate()
{
    populateSampleUsage(database, apps, clock.now());

    // Live values: 1.2 MB/s down and 180 KB/s up over two seconds, on top of stored totals.
    counters.next = {{QStringLiteral("eth0"), 0, 0}};
    buildUsage();
    tick(2 * 1258291ull, 2 * 184320ull);
}

// Static, because the installed handler is a plain function with no object to reach.
QStringList WarningRecorder::s_messages;

WarningRecorder::WarningRecorder()
{
    s_messages.clear();
    // While recording, messages are not passed on to the previous handler; the destructor
    // reinstalls it.
    m_previous = qInstallMessageHandler(&WarningRecorder::handler);
}

WarningRecorder::~WarningRecorder()
{
    qInstallMessageHandler(m_previous);
}

void WarningRecorder::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The offscreen platform has no system tray and cannot raise windows; it says so.
    if (message.contains(QLatin1String("systemTrayWindowChanged"))
        || message == QLatin1String("This plugin does not support raise()"))
        return;
    // Debug and info messages are dropped, and a missing category is reported as "default".
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        s_messages.append(QStringLiteral("%1: %2").arg(QString::fromLatin1(context.category ? context.category : "default"), message));
}

QString artifactDir()
{
    const QString root = qEnvironmentVariable("BRIMLY_BINARY_DIR", QDir::currentPath());
    const QString dir = root + QStringLiteral("/artifacts/ui");
    QDir().mkpath(dir);
    return dir;
}

} // namespace brimly::test
