/*
 * Backs the detail sheet of one paired device. Its live name and today's report come from the
 * DeviceSyncSource, and its stored daily history comes from PeerTables. Live and interactive state
 * (name, today's figures, syncing, renaming, removal confirmation) is announced with changed.
 * refresh reloads the history, feeds per-day totals to the calendar, rebuilds the chart and then
 * emits historyChanged. The constructor only builds an empty chart, so history appears after the
 * first refresh. Sync and removal run as coroutines that keep a copy of the shared alive flag and
 * stop touching members if the model was destroyed while they waited.
 */
#include "ui/PeerDetailViewModel.h"

#include "platform/Clock.h"
#include "platform/Logging.h"
#include "ui/DashboardViewModel.h"
#include "ui/DeviceSyncSource.h"
#include "ui/DevicesViewModel.h"
#include "ui/UsageCalendarModel.h"
#include "usage/ByteFormatter.h"
#include "usage/DateDisplay.h"
#include "sync/PeerTables.h"
#include "usage/UsageStore.h"

#include <QDateTime>
#include <QLocale>
#include <QVariantMap>

#include <algorithm>

namespace brimly {

namespace {

} // namespace

// The calendar takes its notion of today from the injected clock through todayDate, and it is
// parented to this model so it is deleted with it.
PeerDetailViewModel::PeerDetailViewModel(DeviceSyncSource &source, UsageStore &usage, PeerTables &database,
                                         const Clock &clock, TrustedPeer peer, std::function<void()> close,
                                         QObject *parent)
    : QObject(parent)
    , m_source(source)
    , m_usage(usage)
    , m_database(database)
    , m_clock(clock)
    , m_peer(std::move(peer))
    , m_close(std::move(close))
    , m_calendar(new UsageCalendarModel([this] { return todayDate(); }, this))
{
    // Both source signals are forwarded to changed because name and the today texts are read from
    // the source each time, not cached here.
    connect(&m_source, &DeviceSyncSource::peersChanged, this, &PeerDetailViewModel::changed);
    connect(&m_source, &DeviceSyncSource::peerUsageTodayChanged, this, &PeerDetailViewModel::changed);
    // With m_history still empty, this sets the slot count to 0 and a scale for a maximum of 0, so
    // the chart properties are defined before the first refresh.
    rebuildChart();
}

// Running coroutines hold their own copy of the shared flag, so they can still read it after this
// object is gone and return without using its members.
PeerDetailViewModel::~PeerDetailViewModel()
{
    *m_alive = false;
}

// Keeps the order of the rows and drops any row whose key does not parse: rows with a valid key,
// an unparseable key and another valid key give two points.
QList<PeerDayPoint> PeerDetailViewModel::historyFrom(const QList<PeerDailyUsage> &rows)
{
    QList<PeerDayPoint> points;
    for (const PeerDailyUsage &row : rows) {
        const auto date = DateDisplay::parseDayKey(row.date);
        if (!date)
            continue;
        points.append({row.date, *date, row.downloadBytes, row.uploadBytes});
    }
    return points;
}

QList<PeerDayPoint> PeerDetailViewModel::chartPoints(const QList<PeerDayPoint> &history)
{
    // Takes the tail of the history: with 45 points, mid(15) keeps the last 30; with 10 points,
    // the start clamps at 0 and all 10 are kept.
    return history.mid(std::max<qsizetype>(0, history.size() - kChartEntries));
}

// The first peer with the same device id wins; when the device is no longer listed, the name the
// sheet was opened with is shown.
QString PeerDetailViewModel::currentName(const QList<TrustedPeer> &peers, const TrustedPeer &opened)
{
    for (const TrustedPeer &peer : peers) {
        if (peer.deviceId == opened.deviceId)
            return peer.deviceName;
    }
    return opened.deviceName;
}

QString PeerDetailViewModel::name() const
{
    return currentName(m_source.peers(), m_peer);
}

QString PeerDetailViewModel::platformSymbol() const
{
    return DevicesViewModel::platformSymbol(m_peer.platform);
}

QString PeerDetailViewModel::platformName() const
{
    return DevicesViewModel::platformName(m_peer.platform);
}

std::optional<PeerDailyUsage> PeerDetailViewModel::today() const
{
    // The whole map is copied from the source on each call, and every today text and hasToday call
    // this again; a device without an entry yields nullopt.
    const QHash<QString, PeerDailyUsage> usage = m_source.peerUsageToday();
    const auto found = usage.constFind(m_peer.deviceId);
    if (found == usage.cend())
        return std::nullopt;
    return *found;
}

QString PeerDetailViewModel::todayTotalText() const
{
    const auto usage = today();
    // The total is download plus upload; every today text is empty rather than zero when the
    // device has no report for today.
    return usage ? ByteFormatter::string(usage->downloadBytes + usage->uploadBytes) : QString();
}

QString PeerDetailViewModel::todayDownloadText() const
{
    const auto usage = today();
    return usage ? ByteFormatter::string(usage->downloadBytes) : QString();
}

QString PeerDetailViewModel::todayUploadText() const
{
    const auto usage = today();
    return usage ? ByteFormatter::string(usage->uploadBytes) : QString();
}

bool PeerDetailViewModel::canSync() const
{
    // Only the exact string "ios" is excluded, so any other platform, including an empty one,
    // offers Sync Now.
    return m_peer.platform != QLatin1String("ios");
}

QString PeerDetailViewModel::syncExplanation() const
{
    return canSync() ? QString()
                     : QStringLiteral("This device only syncs when it's opened. There's nothing to trigger from here.");
}

QString PeerDetailViewModel::syncFailedText() const
{
    return QStringLiteral("Couldn't reach this device. Make sure it's on and Brimly is open, and that it's on the "
                          "same network. If you reinstalled Brimly on it, remove this device below and pair it again.");
}

QString PeerDetailViewModel::historyEmptyText() const
{
    return QStringLiteral("No history from this device yet.");
}

QObject *PeerDetailViewModel::calendarObject() const
{
    return m_calendar;
}

void PeerDetailViewModel::setRenameText(const QString &text)
{
    // Assigning the same text again emits no changed signal.
    if (text == m_renameText)
        return;
    m_renameText = text;
    Q_EMIT changed();
}

QString PeerDetailViewModel::removeMessage() const
{
    return QStringLiteral("Remove trust for this device? It will no longer be able to share or receive usage data.");
}

void PeerDetailViewModel::refresh()
{
    // Totals are keyed by the day key; QHash::insert replaces an existing entry, so if two points
    // share a key the later one wins.
    m_history = historyFrom(m_database.peerUsageDaily(m_peer.deviceId));
    QHash<QString, quint64> totals;
    for (const PeerDayPoint &point : m_history)
        totals.insert(point.id, point.total());
    m_calendar->setDailyTotals(std::move(totals));
    // The chart is rebuilt before historyChanged, so bindings reading chartBars, chartSlotCount or
    // chartSummary see the new history.
    rebuildChart();
    Q_EMIT historyChanged();
}

void PeerDetailViewModel::runSyncNow()
{
    // Refuses a second sync while one is running, and on platforms that cannot be triggered; the
    // returned task is not kept, so nothing here waits for it.
    if (!canSync() || m_isSyncing)
        return;
    syncNow();
}

QCoro::Task<> PeerDetailViewModel::syncNow()
{
    // Copied before the first suspension, so the flag outlives this object if it is destroyed
    // during the await.
    const std::shared_ptr<bool> alive = m_alive;
    m_isSyncing = true;
    // Clears an earlier failure so its message disappears while the new attempt runs.
    m_syncFailed = false;
    Q_EMIT changed();
    bool reached = false;
    try {
        // Sends this computer's download and upload for today with the request; a thrown error
        // leaves reached false, so it counts as a failed sync.
        auto exchange = m_source.syncNow(m_peer.deviceId, m_usage.todayDownload(), m_usage.todayUpload());
        reached = co_await exchange;
    } catch (const std::exception &error) {
        qCWarning(lcUi) << "sync with a device failed:" << error.what();
    }
    // After the await this object may have been destroyed, so only the copied flag is read before
    // this check.
    if (!*alive)
        co_return;
    m_isSyncing = false;
    m_syncFailed = !reached;
    Q_EMIT changed();
    // Only a successful exchange can have stored new days, so the history is reloaded only then.
    if (reached)
        refresh();
}

void PeerDetailViewModel::beginRename()
{
    // Seeds the edit field with the current name, so a rename saved unchanged sends that same
    // name.
    m_renameText = name();
    m_isRenaming = true;
    Q_EMIT changed();
}

void PeerDetailViewModel::cancelRename()
{
    m_isRenaming = false;
    Q_EMIT changed();
}

void PeerDetailViewModel::saveRename()
{
    // Renaming mode ends whatever the source does with the text; the shown name changes only when
    // the source's peer list does, since name reads from it.
    m_isRenaming = false;
    // The source trims the name and ignores a blank one.
    m_source.renamePeer(m_peer.deviceId, m_renameText);
    Q_EMIT changed();
}

void PeerDetailViewModel::askRemove()
{
    m_showRemoveConfirm = true;
    Q_EMIT changed();
}

void PeerDetailViewModel::cancelRemove()
{
    m_showRemoveConfirm = false;
    Q_EMIT changed();
}

void PeerDetailViewModel::confirmRemove()
{
    // Ignores further confirmations while a removal is still being awaited.
    if (m_removing)
        return;
    m_showRemoveConfirm = false;
    Q_EMIT changed();
    // The confirmation is hidden before removal starts; the returned task is not kept here.
    remove();
}

QCoro::Task<> PeerDetailViewModel::remove()
{
    const std::shared_ptr<bool> alive = m_alive;
    m_removing = true;
    try {
        auto removing = m_source.removeTrust(m_peer.deviceId);
        co_await removing;
    } catch (const std::exception &error) {
        qCWarning(lcUi) << "removing a device failed:" << error.what();
    }
    // The same alive check as in syncNow: members are touched only if this object still exists.
    if (!*alive)
        co_return;
    m_removing = false;
    // The sheet closes whether the removal finished or threw; a failure is only logged.
    close();
}

void PeerDetailViewModel::close()
{
    // The callback is optional; an empty one makes close do nothing.
    if (m_close)
        m_close();
}

QDate PeerDetailViewModel::todayDate() const
{
    // Converts the clock's seconds since the epoch to a local date and time and takes its date, so
    // the day boundary follows the local time zone.
    return QDateTime::fromSecsSinceEpoch(m_clock.now()).date();
}

QString PeerDetailViewModel::chartSummary() const
{
    const QList<PeerDayPoint> points = chartPoints(m_history);
    if (points.isEmpty())
        return QStringLiteral("Last 30 days with data, no data");
    // The strict greater-than keeps the earliest point on ties: with totals 5, 9 and 9, the first
    // 9 is named as the highest.
    const PeerDayPoint *peak = &points.first();
    for (const PeerDayPoint &point : points) {
        if (point.total() > peak->total())
            peak = &point;
    }
    return QStringLiteral("Last 30 days with data, %1 days, highest %2, %3")
        .arg(points.size())
        .arg(QLocale().toString(peak->date, QStringLiteral("dddd d MMMM")), ByteFormatter::string(peak->total()));
}

void PeerDetailViewModel::rebuildChart()
{
    const QList<PeerDayPoint> points = chartPoints(m_history);
    m_chartBars.clear();
    m_chartDateLabels.clear();
    double largest = 0;
    // The scale is sized from the largest daily total in mebibytes, and the bar fractions below
    // use the same unit.
    for (const PeerDayPoint &point : points)
        largest = std::max(largest, DashboardViewModel::mebibytes(point.total()));
    m_chartScale = ChartScale::forMaximum(largest);
    // An empty history still sets the scale above, so ticks stay defined, but it yields no slots,
    // bars or labels.
    if (points.isEmpty()) {
        m_chartSlotCount = 0;
        return;
    }
    // One slot per calendar day between the first and last bar: the x axis is a date axis.
    const QDate first = points.first().date;
    // Points on 1 March and 10 March give 10 slots; days without data stay as empty slots, and
    // each bar's slot is its offset in days from the first date.
    m_chartSlotCount = int(first.daysTo(points.last().date)) + 1;
    const QDate now = todayDate();
    const QLocale locale;
    for (const PeerDayPoint &point : points) {
        const QString value = ByteFormatter::string(point.total());
        // Each bar is a map of its slot, its fraction of the scale, whether it falls on the
        // clock's today, and a tooltip with the long date and the formatted total.
        m_chartBars.append(QVariantMap {
            {QStringLiteral("slot"), int(first.daysTo(point.date))},
            {QStringLiteral("fraction"), m_chartScale.fraction(DashboardViewModel::mebibytes(point.total()))},
            {QStringLiteral("today"), point.date == now},
            {QStringLiteral("tooltip"), DateDisplay::longDate(point.date) + QStringLiteral(": ") + value},
        });
    }
    // About five date labels along the axis.
    const int step = std::max(1, (m_chartSlotCount + 4) / 5);
    // The step is the slot count divided by 5, rounded up: 10 slots give step 2 and labels at
    // slots 0, 2, 4, 6 and 8; 3 slots give step 1 and three labels.
    for (int slot = 0; slot < m_chartSlotCount; slot += step)
        m_chartDateLabels.append(QVariantMap {{QStringLiteral("slot"), slot},
                                              {QStringLiteral("text"), locale.toString(first.addDays(slot), QStringLiteral("d MMM"))}});
}

} // namespace brimly
