/*
 * Runs two coroutine loops per start(): liveLoop logs in, polls live traffic every interval and
 * folds each sample into day and month totals through handleSample, logging in again after
 * repeated failures, while quotaLoop polls the plan status on its own interval. Both loops are
 * static and hold a QPointer plus the generation number from start(). They check isCurrent after
 * every await, so a stop(), a restart() or a destroyed monitor makes them end without touching
 * members. handleSample resets totals on a day or month change, adds the counter engine's delta,
 * writes the reading and the day's reconciliation in one call, then recomputes the month's
 * reconciliation.
 */
#include "router/RouterMonitor.h"

#include "platform/Clock.h"
#include "platform/Logging.h"
#include "router/RouterError.h"
#include "router/RouterTables.h"
#include "usage/UsageTables.h"
#include "usage/UsageStore.h"

#include <QVariantMap>

#include <QCoroTimer>

#include <algorithm>

namespace brimly {

namespace {

// Neither a wrong password nor a malformed address gets better by asking again.
bool isRefusal(std::exception_ptr error)
{
    // Rethrowing is the only way to inspect what an exception_ptr holds; anything that is not a
    // RouterError, a transport error included, counts as worth retrying.
    try {
        std::rethrow_exception(error);
    } catch (const RouterError &e) {
        return e.kind() == RouterError::Kind::loginFailed || e.kind() == RouterError::Kind::invalidAddress;
    } catch (...) {
        return false;
    }
}

} // namespace

using ReconciliationEngine::saturatingAdd;

RouterMonitor::RouterMonitor(RouterTables &database, UsageStore &usageStore, RouterUsageProvider &provider,
                             const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_usageStore(usageStore)
    , m_provider(provider)
{
    // Seeding the keys from the clock lets handleSample tell whether a sample's day or month
    // differs from the one the monitor was built in.
    const std::int64_t now = clock.now();
    m_currentDayKey = UsageTables::dayKey(now);
    m_currentMonthKey = UsageTables::monthKey(now);
}

RouterMonitor::~RouterMonitor()
{
    // Bumping the generation makes any loop still suspended in a sleep or request find itself
    // stale at its next wake-up.
    stop();
}

void RouterMonitor::start()
{
    if (m_running)
        return;
    m_running = true;
    // Both loops capture the same generation. A later stop() bumps m_generation so these two end,
    // while a following start() spawns new ones with the new number. The returned tasks are not
    // kept; the loops end only through isCurrent.
    const quint64 generation = m_generation;
    liveLoop(QPointer<RouterMonitor>(this), generation);
    quotaLoop(QPointer<RouterMonitor>(this), generation);
}

void RouterMonitor::stop()
{
    m_running = false;
    ++m_generation;
}

void RouterMonitor::restart(RouterChange change)
{
    // The old loops are cancelled before the refusal flag is cleared and new loops start, so no
    // stale loop can set the flag again. otherRouter forgets the last reading so the next sample
    // is not diffed against the previous router's counters.
    stop();
    if (change == RouterChange::otherRouter)
        m_counterEngine.forgetLastReading();
    setLoginRefused(false);
    start();
}

bool RouterMonitor::isCurrent(const QPointer<RouterMonitor> &self, quint64 generation)
{
    // A null pointer means the monitor was destroyed, a false m_running means stop() ran, and a
    // differing number means a stop() and start() happened in between; any of these ends the
    // caller.
    return self && self->m_running && self->m_generation == generation;
}

QCoro::Task<bool> RouterMonitor::loginUntilAccepted(QPointer<RouterMonitor> self, quint64 generation)
{
    // The provider outlives the monitor by the class's contract, so an await in progress on it
    // stays valid even if the monitor is destroyed meanwhile.
    RouterUsageProvider &provider = self->m_provider;
    std::chrono::milliseconds delay = self->m_timing.retryInitial;
    while (true) {
        std::exception_ptr error;
        try {
            co_await provider.login();
        } catch (...) {
            error = std::current_exception();
        }
        // Checked before touching self, since the login may have finished after a stop() or after
        // the monitor was destroyed.
        if (!isCurrent(self, generation))
            co_return false;
        if (!error) {
            self->setConnection(true, std::nullopt);
            co_return true;
        }
        // Refusals and transient failures both show their error text. Only a refusal stops
        // retrying and raises loginRefused, which stays set until restart().
        self->setConnection(false, describeRouterFailure(error));
        if (isRefusal(error)) {
            self->setLoginRefused(true);
            co_return false;
        }
        qCDebug(lcRouter) << "next login attempt in" << delay.count() << "ms";
        co_await QCoro::sleepFor(delay);
        if (!isCurrent(self, generation))
            co_return false;
        // With the default timing the waits are 6, 12, 24, 48, 96 and 192 s, then 300 s for every
        // later attempt, because 384 s is capped at retryMax.
        delay = std::min(delay * 2, self->m_timing.retryMax);
    }
}

QCoro::Task<> RouterMonitor::liveLoop(QPointer<RouterMonitor> self, quint64 generation)
{
    RouterUsageProvider &provider = self->m_provider;
    // False means stopped or refused; either way the loop ends without polling.
    if (!co_await loginUntilAccepted(self, generation))
        co_return;

    // Counts consecutive failures only; any successful poll sets it back to zero.
    int failedPolls = 0;
    while (true) {
        std::optional<RouterTrafficSample> sample;
        std::exception_ptr error;
        try {
            sample = co_await provider.pollLiveTraffic();
        } catch (...) {
            error = std::current_exception();
        }
        if (!isCurrent(self, generation))
            co_return;
        if (sample) {
            self->handleSample(*sample);
            self->setConnection(true, std::nullopt);
            failedPolls = 0;
        } else {
            self->setConnection(false, describeRouterFailure(error));
            ++failedPolls;
        }

        // The sleep follows every poll, success or failure, so the period is liveInterval plus
        // however long the request took.
        co_await QCoro::sleepFor(self->m_timing.liveInterval);
        if (!isCurrent(self, generation))
            co_return;
        // A rebooted router or a dropped session fails every poll until a new login.
        if (failedPolls >= self->m_timing.failedPollsBeforeLogin) {
            qCInfo(lcRouter) << failedPolls << "router polls failed in a row; logging in again";
            if (!co_await loginUntilAccepted(self, generation))
                co_return;
            failedPolls = 0;
        }
    }
}

QCoro::Task<> RouterMonitor::quotaLoop(QPointer<RouterMonitor> self, quint64 generation)
{
    RouterUsageProvider &provider = self->m_provider;
    while (true) {
        // The first quota poll comes one quotaInterval after start(), not at once. Its errors are
        // swallowed and never change the connection state.
        co_await QCoro::sleepFor(self->m_timing.quotaInterval);
        if (!isCurrent(self, generation))
            co_return;
        // Nothing in the application uses the plan status yet; the answer is dropped.
        try {
            co_await provider.pollQuota();
        } catch (...) {
        }
        if (!isCurrent(self, generation))
            co_return;
    }
}

void RouterMonitor::handleSample(const RouterTrafficSample &sample)
{
    // Keys come from the sample's timestamp, not the clock. On a new day the totals are zeroed
    // before the delta is added, so a delta spanning midnight counts entirely toward the new day.
    const QString dayKey = UsageTables::dayKey(sample.timestamp);
    if (dayKey != m_currentDayKey) {
        m_currentDayKey = dayKey;
        setToday(0, 0);
    }
    const QString monthKey = UsageTables::monthKey(sample.timestamp);
    if (monthKey != m_currentMonthKey) {
        m_currentMonthKey = monthKey;
        setMonth(0, 0);
    }

    const RouterCounterEngine::Delta delta =
        m_counterEngine.record({sample.timestamp, sample.rawDownloadBytes, sample.rawUploadBytes});
    // A delta that starts a new epoch has no earlier reading to diff against, so the totals stay
    // as they are. Reconciliation and storage still run for that sample.
    if (!delta.startedNewEpoch) {
        setToday(saturatingAdd(m_todayDownload, delta.download), saturatingAdd(m_todayUpload, delta.upload));
        setMonth(saturatingAdd(m_monthDownload, delta.download), saturatingAdd(m_monthUpload, delta.upload));
    }
    // Compares the router's download plus upload for today against this device's own counts.
    // saturatingAdd keeps the sum from wrapping past the quint64 maximum.
    const ReconciliationResult daily = ReconciliationEngine::reconcile(
        saturatingAdd(m_todayDownload, m_todayUpload),
        {{thisDeviceID(), m_usageStore.todayDownload(), m_usageStore.todayUpload()}});
    // The raw reading (with the epoch it belongs to, a new one included) and the day's comparison
    // go to the file in one transaction: one commit per poll instead of two.
    m_database.recordRouterReading(sample.timestamp, sample.rawDownloadBytes, sample.rawUploadBytes,
                                   sample.rawMonthTotalBytes, m_counterEngine.epochID(), m_currentDayKey,
                                   daily.routerTotalBytes, daily.attributedBytes, daily.unattributedBytes,
                                   daily.coveragePercent);

    // The month's comparison is only kept in memory and exposed as a property; only the daily one
    // is written to the database.
    m_monthReconciliation = ReconciliationEngine::reconcile(
        saturatingAdd(m_monthDownload, m_monthUpload),
        {{thisDeviceID(), m_usageStore.monthDownload(), m_usageStore.monthUpload()}});
    Q_EMIT monthReconciliationChanged();
}

QVariant RouterMonitor::monthReconciliationValue() const
{
    if (!m_monthReconciliation)
        return {};
    QVariantMap map;
    // fromValue<quint64> keeps the full 64-bit range. When coverage is unknown, the
    // coveragePercent key is simply left out of the map.
    map.insert(QStringLiteral("routerTotalBytes"), QVariant::fromValue<quint64>(m_monthReconciliation->routerTotalBytes));
    map.insert(QStringLiteral("attributedBytes"), QVariant::fromValue<quint64>(m_monthReconciliation->attributedBytes));
    map.insert(QStringLiteral("unattributedBytes"), QVariant::fromValue<quint64>(m_monthReconciliation->unattributedBytes));
    if (m_monthReconciliation->coveragePercent)
        map.insert(QStringLiteral("coveragePercent"), *m_monthReconciliation->coveragePercent);
    return map;
}

QString RouterMonitor::statusText() const
{
    if (m_isConnected)
        return QStringLiteral("Connected");
    if (m_lastErrorMessage)
        return *m_lastErrorMessage;
    return QStringLiteral("Connecting…");
}

void RouterMonitor::setConnection(bool connected, const std::optional<QString> &error)
{
    // Logs only when the error text changes or on the change to connected, so a poll failing with
    // the same message every interval is logged once. The three signals are emitted on every call
    // regardless.
    if (error && error != m_lastErrorMessage)
        qCWarning(lcRouter) << "router:" << *error;
    else if (connected && !m_isConnected)
        qCInfo(lcRouter) << "router connected";
    m_isConnected = connected;
    m_lastErrorMessage = error;
    Q_EMIT isConnectedChanged();
    Q_EMIT lastErrorMessageChanged();
    Q_EMIT statusTextChanged();
}

void RouterMonitor::setLoginRefused(bool refused)
{
    // Emits even when the value is unchanged.
    m_loginRefused = refused;
    Q_EMIT loginRefusedChanged();
}

void RouterMonitor::setToday(quint64 download, quint64 upload)
{
    m_todayDownload = download;
    m_todayUpload = upload;
    Q_EMIT todayDownloadChanged();
    Q_EMIT todayUploadChanged();
}

void RouterMonitor::setMonth(quint64 download, quint64 upload)
{
    m_monthDownload = download;
    m_monthUpload = upload;
    Q_EMIT monthDownloadChanged();
    Q_EMIT monthUploadChanged();
}

} // namespace brimly
