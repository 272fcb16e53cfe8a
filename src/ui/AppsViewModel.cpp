/*
 * Builds the Apps screen from an AppUsageSource. Live rows follow the source's change signal,
 * today and month totals are reloaded by refresh(), and paused keys are read from the source at
 * each rebuild. Every change ends in rebuildEntries(), which filters each section and flattens
 * headers, empty texts, application rows and the paused keys into one KeyedListModel with stable
 * ids. Icons go into the shared AppIconCache under per-section key prefixes, and their URLs are
 * remembered so rebuilt rows can point at them.
 */
#include "ui/AppsViewModel.h"

#include "ui/AppIconCache.h"
#include "ui/AppUsageSource.h"
#include "usage/ByteFormatter.h"

#include <QVariantMap>

#include <algorithm>

namespace brimly {

namespace {

// Every icon this model stores lives under this prefix, so the destructor can drop them all in one
// call.
const QString kIconPrefix = QStringLiteral("apps/");
// While a search is active it replaces each section's own empty text, since an empty section then
// means no match.
const QString kNoMatch = QStringLiteral("No apps match your search.");

// Uses the same bundle-identifier-else-name rule as the ignored keys, so filtered() can match
// stored rows against them.
QString storedKey(const AppUsageTotal &total)
{
    return total.bundleID.value_or(total.appName);
}

} // namespace

AppsViewModel::AppsViewModel(AppUsageSource *apps, std::shared_ptr<AppIconCache> icons,
                             Actions actions, QObject *parent)
    : QObject(parent)
    , m_apps(apps)
    , m_icons(std::move(icons))
    , m_actions(std::move(actions))
    , m_list(new KeyedListModel({"kind", "key", "title", "subtitle", "name", "downloadText", "uploadText",
                                 "iconSource", "first", "last"},
                                this))
{
    if (m_apps) {
        connect(m_apps, &AppUsageSource::liveAppsChanged, this, &AppsViewModel::updateLive);
        connect(m_apps, &AppUsageSource::ignoredAppKeysChanged, this, &AppsViewModel::rebuildEntries);
    }
    // Builds the list once at construction, so the view has headers and empty texts before any
    // signal or refresh.
    updateLive();
}

AppsViewModel::~AppsViewModel()
{
    // Removes live, today and month icons alike, since all share this prefix.
    m_icons->removeWithPrefix(kIconPrefix);
}

const QSet<QString> &AppsViewModel::systemNoiseNames()
{
    static const QSet<QString> names = [] {
        const char *const services[] = {
            "systemd-resolved", "systemd-timesyncd", "systemd-networkd", "NetworkManager",
            "ModemManager", "wpa_supplicant", "dhclient", "avahi-daemon", "cupsd", "cups-browsed",
            "packagekitd", "fwupd", "fwupdmgr", "unattended-upgrade", "apt", "apt-get", "http",
            "https", "snapd", "flatpak", "gnome-software", "plasma-discover", "tracker-miner-fs-3",
            "baloo_file", "geoclue", "chronyd", "ntpd", "gvfsd-smb-browse", "goa-daemon",
            "evolution-source-registry", "colord", "whoopsie",
        };
        QSet<QString> set;
        for (const char *service : services) {
            const QString name = QString::fromLatin1(service);
            // Each service enters whole and cut to 15 characters; "systemd-timesyncd" also adds
            // "systemd-timesyn", while short names such as "cupsd" add nothing new.
            set.insert(name);
            // A process without a desktop entry is named by the kernel, which keeps 15 characters.
            set.insert(name.left(15));
        }
        return set;
    }();
    return names;
}

QList<AppDisplayRow> AppsViewModel::rowsFrom(const QList<LiveAppUsage> &live)
{
    QList<AppDisplayRow> rows;
    rows.reserve(live.size());
    for (const LiveAppUsage &app : live)
        rows.append({app.id, app.displayName, app.bundleID, app.downloadBytes, app.uploadBytes, app.icon});
    return rows;
}

QList<AppDisplayRow> AppsViewModel::rowsFrom(const QList<AppUsageTotal> &totals)
{
    QList<AppDisplayRow> rows;
    rows.reserve(totals.size());
    // Stored totals carry no icon yet; withIcons() fills it in.
    for (const AppUsageTotal &total : totals)
        rows.append({storedKey(total), total.appName, total.bundleID, total.download, total.upload, {}});
    return rows;
}

QList<AppDisplayRow> AppsViewModel::filtered(const QList<AppDisplayRow> &rows, const QStringList &ignoredKeys,
                                             bool showSystemProcesses, const QString &searchText)
{
    QList<AppDisplayRow> kept;
    for (const AppDisplayRow &row : rows) {
        // Checks run in order: paused key, then background service, then a case-insensitive
        // substring search on the name; an empty search keeps every row.
        if (ignoredKeys.contains(row.key))
            continue;
        if (!showSystemProcesses && systemNoiseNames().contains(row.name))
            continue;
        if (!searchText.isEmpty() && !row.name.contains(searchText, Qt::CaseInsensitive))
            continue;
        kept.append(row);
    }
    return kept;
}

void AppsViewModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    rebuildEntries();
}

void AppsViewModel::setShowSystemProcesses(bool show)
{
    if (show == m_showSystemProcesses)
        return;
    m_showSystemProcesses = show;
    Q_EMIT showSystemProcessesChanged();
    rebuildEntries();
}

QStringList AppsViewModel::pausedKeys() const
{
    // Read from the source on each call rather than cached, so a pause shows at the next rebuild.
    return m_apps ? m_apps->ignoredAppKeys() : QStringList();
}

QList<AppSection> AppsViewModel::sections() const
{
    const QStringList ignored = pausedKeys();
    const bool searching = !m_searchText.isEmpty();
    // Filtering runs before the cap, so with 40 live apps of which 30 pass, 15 are shown; a limit
    // of 0 means no cap, as for today and month.
    const auto section = [&](const QString &title, const QString &subtitle, const QList<AppDisplayRow> &rows,
                             const QString &empty, int limit) {
        QList<AppDisplayRow> shown = filtered(rows, ignored, m_showSystemProcesses, m_searchText);
        if (limit > 0 && shown.size() > limit)
            shown.resize(limit);
        return AppSection {title, subtitle, shown, searching ? kNoMatch : empty};
    };
    return {
        section(QStringLiteral("Right Now"), QStringLiteral("Updates roughly every 20 seconds"), m_live,
                QStringLiteral("No active network traffic detected right now."), kLiveLimit),
        section(QStringLiteral("Today"), QString(), m_today, QStringLiteral("No app usage recorded yet today."), 0),
        section(QStringLiteral("This Month"), QString(), m_month,
                QStringLiteral("No app usage recorded yet this month."), 0),
    };
}

QObject *AppsViewModel::listObject() const
{
    return m_list;
}

QString AppsViewModel::trackingNote() const
{
    return QStringLiteral("Per-app usage counts TCP connections only. UDP traffic, such as video calls "
                          "and some games, is included in your totals but not attributed to apps.");
}

void AppsViewModel::refresh()
{
    if (!m_apps)
        return;
    // Each fetch takes at most kStoredLimit totals; today and month icons use separate key
    // prefixes, so each refresh replaces its own set without touching the other or the live icons.
    m_today = withIcons(rowsFrom(m_apps->topAppsToday(kStoredLimit)), QStringLiteral("today/"));
    m_month = withIcons(rowsFrom(m_apps->topAppsThisMonth(kStoredLimit)), QStringLiteral("month/"));
    rebuildEntries();
}

void AppsViewModel::pause(const QString &appKey)
{
    if (m_apps)
        m_apps->setIgnored(true, appKey);
}

void AppsViewModel::resume(const QString &appKey)
{
    if (m_apps)
        m_apps->setIgnored(false, appKey);
}

void AppsViewModel::openSettings()
{
    if (m_actions.openSettings)
        m_actions.openSettings();
}

void AppsViewModel::updateLive()
{
    m_live.clear();
    if (m_apps) {
        // Old live icons are dropped before the new ones are stored, so applications that left the
        // live list keep no image in the cache.
        m_icons->removeWithPrefix(kIconPrefix + QStringLiteral("live/"));
        m_live = rowsFrom(m_apps->liveApps());
        for (AppDisplayRow &row : m_live) {
            const QString key = kIconPrefix + QStringLiteral("live/") + row.key;
            // A null icon stores nothing and maps to an empty URL; rebuildEntries also checks the
            // row's icon before using a URL.
            m_iconSources.insert(key, m_icons->put(key, row.icon));
        }
    }
    rebuildEntries();
}

QList<AppDisplayRow> AppsViewModel::withIcons(QList<AppDisplayRow> rows, const QString &prefix)
{
    // Icons are resolved once per refresh and shared by the rows of one identifier.
    m_icons->removeWithPrefix(kIconPrefix + prefix);
    QHash<QString, QImage> resolved;
    for (AppDisplayRow &row : rows) {
        // Rows without a bundle identifier get no icon and no cache entry.
        if (!row.bundleID)
            continue;
        auto it = resolved.find(*row.bundleID);
        if (it == resolved.end())
            it = resolved.insert(*row.bundleID, m_apps->icon(row.bundleID));
        row.icon = *it;
        // This key matches the one rebuildEntries builds from the section prefix and row key,
        // which is how a row finds its URL.
        const QString key = kIconPrefix + prefix + row.key;
        m_iconSources.insert(key, m_icons->put(key, row.icon));
    }
    return rows;
}

void AppsViewModel::rebuildEntries()
{
    static const QStringList iconPrefixes {QStringLiteral("live/"), QStringLiteral("today/"), QStringLiteral("month/")};
    const QString kind = QStringLiteral("kind");
    QList<KeyedListModel::Row> rows;
    QSet<QString> ids;
    // A row is known by its section and key, so a refresh updates it where it stands.
    // Every row has every role, so a delegate never sees an undefined value.
    static const QVariantMap blank {{QStringLiteral("key"), QString()},      {QStringLiteral("title"), QString()},
                                    {QStringLiteral("subtitle"), QString()}, {QStringLiteral("name"), QString()},
                                    {QStringLiteral("downloadText"), QString()}, {QStringLiteral("uploadText"), QString()},
                                    {QStringLiteral("iconSource"), QString()},   {QStringLiteral("first"), false},
                                    {QStringLiteral("last"), false}};
    const auto append = [&](QString id, const QVariantMap &values) {
        // Repeated ids get "+" appended until unique; a second "1/app/x" becomes "1/app/x+".
        while (ids.contains(id))
            id += QLatin1Char('+');
        ids.insert(id);
        QVariantMap row = blank;
        row.insert(values);
        rows.append({id, row});
    };
    const QList<AppSection> all = sections();
    for (int s = 0; s < all.size(); ++s) {
        const AppSection &section = all[s];
        // Ids start with the section index, so one application in Today and This Month gives two
        // rows, "1/app/x" and "2/app/x".
        const QString prefix = QString::number(s) + QLatin1Char('/');
        append(prefix + QStringLiteral("header"), {{kind, QStringLiteral("header")},
                                                   {QStringLiteral("title"), section.title},
                                                   {QStringLiteral("subtitle"), section.subtitle}});
        // An empty section still gets its header plus one text row, so all three sections always
        // appear.
        if (section.rows.isEmpty())
            append(prefix + QStringLiteral("empty"), {{kind, QStringLiteral("empty")}, {QStringLiteral("title"), section.emptyText}});
        for (const AppDisplayRow &row : section.rows) {
            // Uses the section's own prefix, so a Today row only finds an icon stored by the today
            // refresh.
            const QString iconKey = kIconPrefix + iconPrefixes[s] + row.key;
            append(prefix + QStringLiteral("app/") + row.key, {
                {kind, QStringLiteral("app")},
                {QStringLiteral("key"), row.key},
                {QStringLiteral("name"), row.name},
                {QStringLiteral("downloadText"), ByteFormatter::string(row.download)},
                {QStringLiteral("uploadText"), ByteFormatter::string(row.upload)},
                {QStringLiteral("iconSource"), row.icon.isNull() ? QString() : m_iconSources.value(iconKey)},
            });
        }
    }
    const QStringList paused = pausedKeys();
    // Paused keys are not filtered by search or the system-process switch, and their section comes
    // after the other three.
    if (!paused.isEmpty()) {
        append(QStringLiteral("paused/header"), {{kind, QStringLiteral("header")},
                                                 {QStringLiteral("title"), QStringLiteral("Paused")},
                                                 {QStringLiteral("subtitle"), QStringLiteral("Not tracked")}});
        for (const QString &key : paused)
            append(QStringLiteral("paused/") + key,
                   {{kind, QStringLiteral("paused")}, {QStringLiteral("key"), key}, {QStringLiteral("title"), key}});
    }
    // Rows between two headers share one card.
    const auto isHeader = [&](qsizetype j) {
        return j < 0 || j >= rows.size() || rows[j].values.value(kind) == QLatin1String("header");
    };
    // With header, A, B, header, row A is first only and B last only; a lone empty-text row, or
    // any row at the list's ends, counts headers past the edges, so it gets both flags where it
    // stands alone.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (isHeader(i))
            continue;
        rows[i].values.insert(QStringLiteral("first"), isHeader(i - 1));
        rows[i].values.insert(QStringLiteral("last"), isHeader(i + 1));
    }
    m_list->setRows(rows);
    // Headers and empty texts do not count; only application or paused rows give the list choices.
    const bool hasChoices = std::any_of(rows.cbegin(), rows.cend(), [&](const KeyedListModel::Row &row) {
        return row.values.value(kind) == QLatin1String("app") || row.values.value(kind) == QLatin1String("paused");
    });
    // Signalled only when the value flips, so views bound to it are not notified on every rebuild.
    if (hasChoices != m_hasChoices) {
        m_hasChoices = hasChoices;
        Q_EMIT hasChoicesChanged();
    }
}

} // namespace brimly
