/*
 * Turns a data plan's status into allowance notifications. A zero allowance yields none. At or
 * past 100 % the result is only the high-priority "used up" notice. Otherwise it may hold an 80 %
 * warning, then a medium-priority pace warning once at least three days of the cycle have elapsed.
 * Every dedup key joins the kind ("100", "80" or "pace") with the cycle's start key, so each kind
 * maps to one key per cycle.
 */
#include "notifications/DataAllowanceEvaluator.h"

#include "usage/ByteFormatter.h"

namespace brimly::DataAllowanceEvaluator {

namespace {

InsightNotification make(NotificationPriority priority, QString body, const QString &kind, const DataPlanStatus &status)
{
    return {NotificationCategory::dataAllowance,
            priority,
            QStringLiteral("Brimly"),
            std::move(body),
            NotificationRoute::dashboard,
            QStringLiteral("dataAllowance-") + kind + QLatin1Char('-') + status.cycle.startKey()};
}

QString allowanceText(const DataPlanStatus &status)
{
    // Converts bytes to GB of 2^30 bytes before formatting.
    return DataPlan::gigabytesText(double(status.allowanceBytes) / 1073741824.0);
}

QString resetText(const DataPlanStatus &status)
{
    // Singular wording for one day. Any other count, including zero, reads "in N days".
    return status.daysLeft == 1 ? QStringLiteral("it resets tomorrow")
                                : QStringLiteral("it resets in %1 days").arg(status.daysLeft);
}

} // namespace

QList<InsightNotification> proposals(const DataPlanStatus &status)
{
    QList<InsightNotification> found;
    // Returning early on a zero allowance also keeps usedFraction from dividing by zero.
    if (status.allowanceBytes == 0)
        return found;
    const double used = status.usedFraction();
    if (used >= 1) {
        found.append(make(NotificationPriority::high,
                          QStringLiteral("That's your whole %1 plan used 😬 %2 so far, and %3.")
                              .arg(allowanceText(status), ByteFormatter::string(status.usedBytes), resetText(status)),
                          QStringLiteral("100"), status));
        return found;
    }
    if (used >= kWarningFraction)
        found.append(make(NotificationPriority::high,
                          QStringLiteral("Heads up: you've used %1% of your %2 plan (%3), and %4.")
                              .arg(qint64(used * 100))
                              .arg(allowanceText(status), ByteFormatter::string(status.usedBytes), resetText(status)),
                          QStringLiteral("80"), status));
    if (status.elapsedDays >= kMinimumDaysForPace && status.projectionExceedsAllowance())
        found.append(make(NotificationPriority::medium,
                          QStringLiteral("At this pace you'll use about %1 of your %2 plan before it resets 👀")
                              .arg(DataPlan::gigabytesText(double(*status.projectedBytes) / 1073741824.0),
                                   allowanceText(status)),
                          QStringLiteral("pace"), status));
    return found;
}

} // namespace brimly::DataAllowanceEvaluator
