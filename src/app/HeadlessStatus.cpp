/*
 * Prints a one-line usage summary on a repeating timer for windowless runs. Each timeout reads the
 * usage store and, when a plan tracker was given, its current status. It formats them with line
 * and writes the result to standard output. line and planPart are static, so the same text can be
 * built without a timer.
 */
#include "app/HeadlessStatus.h"

#include "usage/ByteFormatter.h"
#include "usage/DataPlanTracker.h"
#include "usage/UsageStore.h"

#include <cstdio>

namespace brimly {

HeadlessStatus::HeadlessStatus(const UsageStore &store, int intervalMs, QObject *parent, DataPlanTracker *plan)
    : QObject(parent)
    , m_store(store)
    , m_plan(plan)
{
    // The timer repeats, so a line appears every intervalMs until this object is destroyed.
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &HeadlessStatus::print);
    m_timer.start();
}

QString HeadlessStatus::planPart(const DataPlanStatus &plan)
{
    QString text = QStringLiteral("plan ") + DataPlan::usedText(plan) + QStringLiteral(", ")
        + DataPlan::daysLeftText(plan.daysLeft);
    // The projection text's first character is replaced with 'o' so it reads on after the comma;
    // this part is added only when a projection exists.
    if (plan.projectedBytes)
        text += QStringLiteral(", ") + DataPlan::projectionText(plan).replace(0, 1, QLatin1Char('o'));
    return text;
}

QString HeadlessStatus::line(const UsageStore &store, const std::optional<DataPlanStatus> &plan)
{
    const QString usage = QStringLiteral("↓ %1  ↑ %2  |  today ↓ %3 ↑ %4  |  month ↓ %5 ↑ %6  |  %7")
        .arg(ByteFormatter::rate(store.currentDownloadRate()), ByteFormatter::rate(store.currentUploadRate()),
             ByteFormatter::string(store.todayDownload()), ByteFormatter::string(store.todayUpload()),
             ByteFormatter::string(store.monthDownload()), ByteFormatter::string(store.monthUpload()),
             store.activeInterfaces().isEmpty() ? QStringLiteral("no interfaces")
                                                : store.activeInterfaces().join(QStringLiteral(", ")));
    // A tracker that returns no status drops the plan part, just as a null tracker does.
    return plan ? usage + QStringLiteral("  |  ") + planPart(*plan) : usage;
}

void HeadlessStatus::print()
{
    std::printf("%s\n", qUtf8Printable(line(m_store, m_plan ? m_plan->status() : std::nullopt)));
    // The flush makes each line show up at once, even when stdout goes to a pipe or a file and is
    // fully buffered.
    std::fflush(stdout);
}

} // namespace brimly
