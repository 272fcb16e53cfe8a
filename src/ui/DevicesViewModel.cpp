/*
 * Turns the sync source's paired devices and today's reports, together with this machine's own
 * totals from the usage store, into the devices screen: a combined summary, one row per paired
 * device, an add-device model and an optional detail model for one device. refresh() rebuilds the
 * summary and rows whenever the peers, the reports or the local totals change, and the static
 * helpers compute each piece from plain values. selectPeer() creates the detail model and
 * closeDetail() removes it, also when the detail's own close callback asks.
 */
#include "ui/DevicesViewModel.h"

#include "platform/Clock.h"
#include "ui/AddDeviceViewModel.h"
#include "ui/ComputerNoun.h"
#include "ui/DeviceSyncSource.h"
#include "ui/PeerDetailViewModel.h"
#include "usage/ByteFormatter.h"
#include "usage/UsageStore.h"

#include <QVariantMap>

#include <array>

namespace brimly {

DevicesViewModel::DevicesViewModel(DeviceSyncSource &source, UsageStore &usage, PeerTables &database,
                                   const Clock &clock, std::shared_ptr<AppIconCache> icons, Actions actions,
                                   QObject *parent)
    : QObject(parent)
    , m_source(source)
    , m_usage(usage)
    , m_database(database)
    , m_clock(clock)
    , m_actions(std::move(actions))
    , m_addDevice(new AddDeviceViewModel(source, std::move(icons), this))
{
    // A change to either list or to either local total rebuilds the whole summary and every row.
    connect(&m_source, &DeviceSyncSource::peersChanged, this, &DevicesViewModel::refresh);
    connect(&m_source, &DeviceSyncSource::peerUsageTodayChanged, this, &DevicesViewModel::refresh);
    connect(&m_usage, &UsageStore::todayDownloadChanged, this, &DevicesViewModel::refresh);
    connect(&m_usage, &UsageStore::todayUploadChanged, this, &DevicesViewModel::refresh);
    refresh();
}

DevicesViewModel::~DevicesViewModel() = default;

bool DevicesViewModel::isOffline(const TrustedPeer &peer, std::int64_t now)
{
    // A device never seen, or with a non-positive last-seen time, is never offline; otherwise it
    // counts as offline once more than kOfflineAfterSeconds have passed.
    return peer.lastSeenAt && *peer.lastSeenAt > 0 && now - *peer.lastSeenAt > kOfflineAfterSeconds;
}

QString DevicesViewModel::relativeDescription(std::int64_t then, std::int64_t now)
{
    struct Unit {
        std::int64_t seconds;
        const char *singular;
        const char *plural;
    };
    // Largest unit first, so the loop picks the first one that fits; months count as 30 days and
    // years as 365.
    static constexpr std::array<Unit, 7> units {{
        {365 * 86400, "year", "years"},
        {30 * 86400, "month", "months"},
        {7 * 86400, "week", "weeks"},
        {86400, "day", "days"},
        {3600, "hour", "hours"},
        {60, "minute", "minutes"},
        {1, "second", "seconds"},
    }};
    const bool future = then > now;
    // The larger value minus the smaller, taken in unsigned arithmetic, so the distance is never
    // negative.
    const std::uint64_t distance = future ? std::uint64_t(then) - std::uint64_t(now)
                                          : std::uint64_t(now) - std::uint64_t(then);
    // With a distance of 0 no unit fits, and this default gives "0 seconds ago".
    const Unit *unit = &units.back();
    for (const Unit &candidate : units) {
        if (distance >= std::uint64_t(candidate.seconds)) {
            unit = &candidate;
            break;
        }
    }
    // The count is truncated: 90000 seconds ago gives "1 day ago", 13 days gives "1 week ago", and
    // 300 seconds ahead gives "in 5 minutes".
    const std::uint64_t count = distance / std::uint64_t(unit->seconds);
    const QString amount = QStringLiteral("%1 %2").arg(count).arg(
        QString::fromLatin1(count == 1 ? unit->singular : unit->plural));
    return future ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
}

QString DevicesViewModel::lastSeenText(const TrustedPeer &peer, std::int64_t now)
{
    if (!peer.lastSeenAt)
        return QStringLiteral("Not yet reporting");
    return QStringLiteral("Last seen ") + relativeDescription(*peer.lastSeenAt, now);
}

QString DevicesViewModel::platformSymbol(const QString &platform)
{
    // These are exact, case-sensitive matches; any other value, "linux" and "macos" included, gets
    // the laptop symbol.
    if (platform == QLatin1String("ios"))
        return QStringLiteral("iphone");
    if (platform == QLatin1String("android"))
        return QStringLiteral("candybarphone");
    if (platform == QLatin1String("windows"))
        return QStringLiteral("desktopcomputer");
    return QStringLiteral("laptopcomputer");
}

QString DevicesViewModel::platformName(const QString &platform)
{
    static const QHash<QString, QString> names {
        {QStringLiteral("ios"), QStringLiteral("iOS")},         {QStringLiteral("android"), QStringLiteral("Android")},
        {QStringLiteral("linux"), QStringLiteral("Linux")},     {QStringLiteral("macos"), QStringLiteral("macOS")},
        {QStringLiteral("windows"), QStringLiteral("Windows")},
    };
    // The lookup uses the lower-cased key, but an unknown platform comes back exactly as given.
    return names.value(platform.toLower(), platform);
}

DevicesSummary DevicesViewModel::summary(std::uint64_t localDownload, std::uint64_t localUpload,
                                         const QList<TrustedPeer> &peers,
                                         const QHash<QString, PeerDailyUsage> &usageToday)
{
    // Starts from this machine's totals. paired counts every peer, while reporting counts only
    // peers with an entry today, and entries for ids that are not paired are ignored. Example:
    // with 2 peers and one report of 1 MB down, 1 MB is added and the result is 1 reporting of 2
    // paired.
    DevicesSummary result {localDownload, localUpload, 0, int(peers.size())};
    for (const TrustedPeer &peer : peers) {
        const auto found = usageToday.constFind(peer.deviceId);
        if (found == usageToday.cend())
            continue;
        result.download += found->downloadBytes;
        result.upload += found->uploadBytes;
        ++result.reporting;
    }
    return result;
}

QString DevicesViewModel::summaryLine(int reporting, int paired)
{
    // The plural "s" is left off only for exactly one paired device, so 0 reads "devices".
    return QStringLiteral("This %1 + %2 of %3 paired device%4")
        .arg(ComputerNoun::capitalized())
        .arg(reporting)
        .arg(paired)
        .arg(paired == 1 ? QString() : QStringLiteral("s"));
}

DeviceRow DevicesViewModel::row(const TrustedPeer &peer, const std::optional<PeerDailyUsage> &today,
                                std::int64_t now)
{
    DeviceRow row;
    row.deviceId = peer.deviceId;
    row.name = peer.deviceName;
    row.symbol = platformSymbol(peer.platform);
    // One activity indicator at most: the first sync is awaited on the left, a later report
    // on the right; a device never heard from long after pairing awaits nothing.
    row.waitingForFirstSync = !peer.lastSeenAt && now - peer.pairedAt < kFirstSyncWaitSeconds;
    // The waiting message replaces the last-seen text, so a new device does not show "Not yet
    // reporting" until kFirstSyncWaitSeconds have passed since pairing.
    row.statusText = row.waitingForFirstSync ? QStringLiteral("Waiting for first sync… can take up to a minute")
                                             : lastSeenText(peer, now);
    row.offline = isOffline(peer, now);
    // usageText stays empty when the device has not reported today.
    if (today)
        row.usageText = ByteFormatter::string(today->downloadBytes + today->uploadBytes);
    // A device that has been seen, has no report today and is not offline shows as syncing; a
    // device never seen does not.
    row.syncing = !today && !row.offline && peer.lastSeenAt.has_value();
    return row;
}

QString DevicesViewModel::note() const
{
    return QStringLiteral("Your devices only share their daily data total with each other. Never what you "
                          "browsed or downloaded.");
}

QString DevicesViewModel::emptyTitle() const
{
    return QStringLiteral("No devices paired yet");
}

QString DevicesViewModel::emptyText() const
{
    return QStringLiteral("Add another %1, iPhone, or Android device to see their usage here.")
        .arg(ComputerNoun::lowercase());
}

QString DevicesViewModel::summaryTitle() const
{
    return QStringLiteral("All Devices Today");
}

QString DevicesViewModel::combinedText() const
{
    return ByteFormatter::string(m_summary.combined());
}

QString DevicesViewModel::downloadText() const
{
    return ByteFormatter::string(m_summary.download);
}

QString DevicesViewModel::uploadText() const
{
    return ByteFormatter::string(m_summary.upload);
}

QString DevicesViewModel::summaryLine() const
{
    return summaryLine(m_summary.reporting, m_summary.paired);
}

QVariantList DevicesViewModel::rowList() const
{
    QVariantList list;
    for (const DeviceRow &row : m_rows) {
        // The map keys are the names the view reads; waitingForFirstSync is published under
        // "waiting".
        list.append(QVariantMap {
            {QStringLiteral("deviceId"), row.deviceId},
            {QStringLiteral("name"), row.name},
            {QStringLiteral("symbol"), row.symbol},
            {QStringLiteral("waiting"), row.waitingForFirstSync},
            {QStringLiteral("statusText"), row.statusText},
            {QStringLiteral("offline"), row.offline},
            {QStringLiteral("usageText"), row.usageText},
            {QStringLiteral("syncing"), row.syncing},
        });
    }
    return list;
}

QObject *DevicesViewModel::addDeviceObject() const
{
    return m_addDevice;
}

PeerDetailViewModel *DevicesViewModel::detail() const
{
    return m_detail;
}

QObject *DevicesViewModel::detailObject() const
{
    return m_detail;
}

void DevicesViewModel::refresh()
{
    // Peers, reports and the clock are each read once, so the summary and every row use the same
    // data and the same now.
    const QList<TrustedPeer> peers = m_source.peers();
    const QHash<QString, PeerDailyUsage> usageToday = m_source.peerUsageToday();
    const std::int64_t now = m_clock.now();
    m_summary = summary(m_usage.todayDownload(), m_usage.todayUpload(), peers, usageToday);
    m_rows.clear();
    for (const TrustedPeer &peer : peers) {
        const auto found = usageToday.constFind(peer.deviceId);
        // A peer without a report today gets nullopt, which leaves its usage text empty.
        m_rows.append(row(peer, found == usageToday.cend() ? std::nullopt : std::optional(*found), now));
    }
    Q_EMIT changed();
}

void DevicesViewModel::openSettings()
{
    // An unset action makes this do nothing.
    if (m_actions.openSettings)
        m_actions.openSettings();
}

void DevicesViewModel::openAddDevice()
{
    m_addDevice->open();
}

void DevicesViewModel::selectPeer(const QString &deviceId)
{
    const QList<TrustedPeer> peers = m_source.peers();
    const auto found = std::find_if(peers.cbegin(), peers.cend(),
                                    [&](const TrustedPeer &peer) { return peer.deviceId == deviceId; });
    // An id that is no longer paired is ignored, and any open detail stays open.
    if (found == peers.cend())
        return;
    // Any previous detail is scheduled for deletion first. The new model's close callback leads
    // back to closeDetail(), and refresh() fills it before detailChanged reaches the view.
    closeDetail();
    m_detail = new PeerDetailViewModel(m_source, m_usage, m_database, m_clock, *found,
                                       [this] { closeDetail(); }, this);
    m_detail->refresh();
    Q_EMIT detailChanged();
}

void DevicesViewModel::closeDetail()
{
    if (!m_detail)
        return;
    // The sheet's own button may be what asked; it goes once the event is handled.
    m_detail->deleteLater();
    // The pointer is cleared at once, so detail() returns null straight away although the object
    // lives until the event loop deletes it.
    m_detail = nullptr;
    Q_EMIT detailChanged();
}

} // namespace brimly
