/*
 * Watches today's totals, waits until they stop moving, then builds an insight context, collects
 * proposals from the rules of enabled groups plus data-allowance proposals, ranks them by priority
 * and posts those the throttle allows. The builder reads today's total and top apps through
 * guarded pointers to the two stores. Each posting is recorded in the throttle before the next
 * proposal is checked, so with a positive minimum gap the first posting makes the throttle refuse
 * the rest of that pass.
 */
#include "notifications/NotificationEngine.h"

#include "apps/AppUsageStore.h"
#include "notifications/DataAllowanceEvaluator.h"
#include "notifications/InsightEvaluators.h"
#include "notifications/NotificationPreferences.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "sync/SyncDebugLog.h"
#include "usage/UsageStore.h"

#include <algorithm>

namespace brimly {

namespace {

// The stores are held through QPointer inside the lambdas the builder keeps, so once a store is
// destroyed they return 0 or an empty list instead of calling into it.
InsightContextBuilder::Sources sourcesFor(UsageStore &usageStore, AppUsageStore &appUsageStore,
                                          PeerUsageSource peerUsage, const QString &localDeviceName)
{
    QPointer<UsageStore> usage(&usageStore);
    QPointer<AppUsageStore> apps(&appUsageStore);
    return {
        [usage]() -> std::uint64_t { return usage ? usage->todayDownload() + usage->todayUpload() : 0; },
        [apps](int limit) { return apps ? apps->topAppsToday(limit) : QList<AppUsageTotal> {}; },
        std::move(peerUsage),
        localDeviceName,
    };
}

} // namespace

NotificationEngine::NotificationEngine(UsageStore &usageStore, AppUsageStore &appUsageStore,
                                       NotificationPreferences &preferences, PeerUsageSource peerUsage,
                                       KeyValueStore &defaults, NotificationCenter &center, const Clock &clock,
                                       const QString &localDeviceName, QObject *parent)
    : QObject(parent)
    , m_usageStore(&usageStore)
    , m_preferences(preferences)
    , m_center(center)
    , m_clock(clock)
    , m_builder(usageStore.database(), preferences, defaults, clock,
                sourcesFor(usageStore, appUsageStore, std::move(peerUsage), localDeviceName))
    , m_throttle(defaults, kMinimumGap)
    , m_lastDownload(usageStore.todayDownload())
    , m_lastUpload(usageStore.todayUpload())
{
    // Single shot, and each start() while it is running restarts the 30 s count, so evaluate()
    // runs 30 s after the last real change.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &NotificationEngine::evaluate);
    // The sampler assigns download then upload; reacting to the second sees both new values.
    connect(&usageStore, &UsageStore::todayUploadChanged, this, &NotificationEngine::todayChanged);
}

// The sampler republishes today's totals on every tick, moving or not; only a real change
// restarts the wait, so the evaluation comes once traffic has paused.
void NotificationEngine::todayChanged()
{
    // The store may already be gone; then there is nothing to compare.
    if (!m_usageStore)
        return;
    const std::uint64_t download = m_usageStore->todayDownload();
    const std::uint64_t upload = m_usageStore->todayUpload();
    // Unchanged ticks must not restart the timer, or a steady republish every tick would postpone
    // evaluation indefinitely.
    if (download == m_lastDownload && upload == m_lastUpload)
        return;
    m_lastDownload = download;
    m_lastUpload = upload;
    m_debounce.start();
}

QList<InsightNotification> NotificationEngine::proposals(const InsightContext &context) const
{
    QList<InsightNotification> found;
    // Rules run in rules() order; a disabled group's rules are skipped before they are evaluated.
    for (const InsightEvaluators::Rule &rule : InsightEvaluators::rules()) {
        if (!m_preferences.isEnabled(rule.group))
            continue;
        if (auto proposal = rule.evaluate(context))
            found.append(std::move(*proposal));
    }
    // Allowance proposals need both a plan and the alerts group, and are appended after the rule
    // proposals, so they lose ties to them.
    if (context.dataPlan && m_preferences.isEnabled(NotificationGroup::alerts))
        found.append(DataAllowanceEvaluator::proposals(*context.dataPlan));
    // Stable and descending: a high proposal moves ahead, while two medium ones keep the order
    // they were appended in.
    std::stable_sort(found.begin(), found.end(), [](const InsightNotification &a, const InsightNotification &b) {
        return a.priority > b.priority;
    });
    return found;
}

void NotificationEngine::evaluate()
{
    const InsightContext context = m_builder.buildContext();
    for (const InsightNotification &proposal : proposals(context)) {
        // The clock is read again for each proposal, so the gap check sees the time of any earlier
        // posting in this pass.
        const std::int64_t now = m_clock.now();
        if (!m_throttle.allows(proposal, now))
            continue;
        fire(proposal);
        m_throttle.recordFired(proposal, m_clock.now());
    }
}

void NotificationEngine::fire(const InsightNotification &notification)
{
    NotificationRequest request;
    request.identifier = notification.dedupKey;
    request.title = notification.title;
    request.body = notification.body;
    // The delegate reads this string back from userInfo on a click and turns it into a route.
    request.userInfo.insert(QStringLiteral("route"), NotificationRoutes::rawValue(notification.route));
    const QString category = NotificationCategories::rawValue(notification.category);
    // Captured by value so the completion callback holds its own copies rather than a reference to
    // the caller's notification.
    const QString body = notification.body;
    m_center.add(request, [category, body](const std::optional<QString> &error) {
        if (error)
            SyncDebugLog::write(QStringLiteral("[Notifications] Failed to post ") + category + QStringLiteral(": ") + *error);
        else
            SyncDebugLog::write(QStringLiteral("[Notifications] Posted ") + category + QStringLiteral(": ") + body);
    });
    // Emitted as soon as the request is handed over, before the outcome is known.
    Q_EMIT posted(notification);
}

} // namespace brimly
