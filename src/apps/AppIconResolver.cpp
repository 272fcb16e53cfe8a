/*
 * Maps processes with traffic to running applications and caches their icons, decoded at no more
 * than 64 pixels a side. resolveAll() asks the workspace once for the applications of the pids
 * with traffic, then resolve() matches each sample by pid, then by exact name, then by the longest
 * name prefix. Icons live in a QCache keyed by bundle id, or by "file:" and the path when there is
 * none, with their cost counted in kilobytes. lookUp() also remembers ids that gave no icon, so
 * the workspace is asked only once for them. The mutex covers only cache access, so two threads
 * may decode the same icon at once and the later insert wins.
 */
#include "apps/AppIconResolver.h"

#include <QImageReader>

namespace brimly {

namespace {

constexpr int kIconSize = 64;
// Enough for a few hundred 64x64 icons (cost is in kilobytes).
constexpr int kIconCacheKilobytes = 8 * 1024;

QImage loadIcon(const QString &path)
{
    QImageReader reader(path);
    // A handler that can scale decodes large or unsized images straight to 64x64, so a 1024x1024
    // file is never decoded at full size.
    if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > kIconSize || size.height() > kIconSize)
            reader.setScaledSize(QSize(kIconSize, kIconSize));
    }
    QImage image = reader.read();
    // For handlers that cannot scale, the decoded image is shrunk afterwards with its aspect kept:
    // 128x64 becomes 64x32.
    if (!image.isNull() && (image.width() > kIconSize || image.height() > kIconSize))
        image = image.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

AppIconResolver::AppIconResolver(Workspace &workspace)
    : m_workspace(workspace)
    , m_iconCache(kIconCacheKilobytes)
{
}

const QStringList &AppIconResolver::helperMarkers()
{
    // Built on first use and shared afterwards.
    static const QStringList markers = {QStringLiteral(" Helper"), QStringLiteral(" (Renderer)"),
                                        QStringLiteral(" (GPU)"), QStringLiteral(" (Plugin)"),
                                        QStringLiteral(" (Utility)")};
    return markers;
}

QString AppIconResolver::groupName(const QString &processName)
{
    // Markers are tried in list order and the first one found wins, even if a later marker occurs
    // earlier in the name; "Foo helper (GPU)" gives "Foo".
    for (const QString &marker : helperMarkers()) {
        const qsizetype at = processName.indexOf(marker, 0, Qt::CaseInsensitive);
        if (at >= 0)
            return processName.left(at).trimmed();
    }
    return processName;
}

ResolvedAppInfo AppIconResolver::resolve(const QString &processName, std::int32_t pid,
                                         const QString &groupName,
                                         const QList<RunningApplication> &runningApps)
{
    // An exact pid match outranks any name match.
    for (const RunningApplication &app : runningApps) {
        if (app.pid == pid)
            return fromApplication(app, groupName);
    }
    // Next, an application whose name equals the group name exactly; the first such application
    // wins.
    for (const RunningApplication &app : runningApps) {
        if (app.localizedName == groupName)
            return fromApplication(app, groupName);
    }
    // Last, the longest application name that either name starts with: for "Foo Bar-ext" with
    // applications "Foo" and "Foo Bar", "Foo Bar" wins. Empty names are skipped, as every string
    // starts with one.
    const RunningApplication *longest = nullptr;
    for (const RunningApplication &app : runningApps) {
        const QString &name = app.localizedName;
        if (name.isEmpty() || !(processName.startsWith(name) || groupName.startsWith(name)))
            continue;
        // On equal lengths the first application listed is kept.
        if (!longest || name.size() > longest->localizedName.size())
            longest = &app;
    }
    if (longest)
        return fromApplication(*longest, groupName);
    // No application matched: only the group name, with no id and no icon.
    return ResolvedAppInfo {groupName, std::nullopt, {}, {}};
}

QList<ResolvedAppInfo> AppIconResolver::resolveAll(const QList<ProcessNetworkSample> &samples)
{
    QList<std::int32_t> pids;
    for (const ProcessNetworkSample &sample : samples) {
        // Only processes with traffic are sent to the workspace.
        if (sample.downloadBytes != 0 || sample.uploadBytes != 0)
            pids.append(sample.pid);
    }
    // With no traffic at all the workspace is not called.
    const QList<RunningApplication> runningApps = pids.isEmpty() ? QList<RunningApplication>()
                                                                  : m_workspace.runningApplications(pids);
    QList<ResolvedAppInfo> resolved;
    // One result per sample, in the same order, so callers can pair them by index.
    resolved.reserve(samples.size());
    for (const ProcessNetworkSample &sample : samples) {
        if (sample.downloadBytes == 0 && sample.uploadBytes == 0)
            resolved.append(ResolvedAppInfo {});
        else
            resolved.append(resolve(sample.processName, sample.pid, groupName(sample.processName), runningApps));
    }
    return resolved;
}

ResolvedAppInfo AppIconResolver::fromApplication(const RunningApplication &app, const QString &groupName)
{
    ResolvedAppInfo info;
    // The group name stands in when the application has no name of its own.
    info.name = app.localizedName.isEmpty() ? groupName : app.localizedName;
    if (!app.bundleID.isEmpty())
        info.bundleID = app.bundleID;
    // Without a bundle id the icon is looked up by its path.
    if (const auto cached = iconFor(app.bundleID, app.iconPath)) {
        info.icon = cached->image;
        info.iconUrl = cached->url;
    }
    return info;
}

std::optional<AppIconResolver::CachedIcon> AppIconResolver::iconFor(const QString &bundleID, const QString &iconPath)
{
    // The "file:" prefix keeps path keys from colliding with bundle ids.
    const QString key = bundleID.isEmpty() ? QStringLiteral("file:") + iconPath : bundleID;
    {
        std::lock_guard lock(m_mutex);
        // A copy is returned, as the cache may evict and delete the entry once the lock is
        // released.
        if (const CachedIcon *cached = m_iconCache.object(key))
            return *cached;
    }
    // A key that was not cached and has no path yields nothing, and nothing is cached for it.
    if (iconPath.isEmpty())
        return std::nullopt;
    QImage image = loadIcon(iconPath);
    if (image.isNull())
        return std::nullopt;
    CachedIcon entry {std::move(image), QUrl::fromLocalFile(iconPath)};
    // Cost is in kilobytes and at least 1: a 16,384-byte image costs 16, and a 500-byte one costs
    // 1.
    const int cost = std::max<qsizetype>(1, entry.image.sizeInBytes() / 1024);
    std::lock_guard lock(m_mutex);
    // The cache takes ownership of the heap copy and replaces any entry another thread added under
    // the same key meanwhile.
    m_iconCache.insert(key, new CachedIcon(entry), cost);
    return entry;
}

std::optional<AppIconResolver::CachedIcon> AppIconResolver::lookUp(const std::optional<QString> &bundleID)
{
    // No id or an empty id: nothing, and nothing is remembered for it.
    if (!bundleID || bundleID->isEmpty())
        return std::nullopt;
    {
        std::lock_guard lock(m_mutex);
        if (const CachedIcon *cached = m_iconCache.object(*bundleID))
            return *cached;
        // Ids recorded here are never removed, so an application found later still gets no icon
        // for as long as this resolver lives.
        if (m_knownMissingBundleIDs.contains(*bundleID))
            return std::nullopt;
    }
    const QString location = m_workspace.urlForApplication(*bundleID);
    // An application the workspace cannot locate counts as missing; otherwise its icon file is
    // loaded and cached under the bundle id.
    auto found = location.isEmpty() ? std::nullopt : iconFor(*bundleID, m_workspace.iconForFile(location));
    // An application without a usable icon is remembered like a missing one.
    if (!found) {
        std::lock_guard lock(m_mutex);
        m_knownMissingBundleIDs.insert(*bundleID);
    }
    return found;
}

QImage AppIconResolver::icon(const std::optional<QString> &bundleID)
{
    const auto cached = lookUp(bundleID);
    // icon() and iconUrl() each do their own look-up; after the first, the cache answers.
    return cached ? cached->image : QImage();
}

QUrl AppIconResolver::iconUrl(const std::optional<QString> &bundleID)
{
    const auto cached = lookUp(bundleID);
    return cached ? cached->url : QUrl();
}

} // namespace brimly
