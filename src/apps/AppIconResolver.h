#pragma once

#include "apps/AppUsageInfo.h"
#include "platform/ProcessTrafficSource.h"
#include "platform/Workspace.h"

#include <QCache>
#include <QSet>

#include <mutex>

namespace brimly {

// Maps a process to the application it belongs to, with name, id and icon, and finds icons
// for stored application ids. Thread-safe: snapshots are resolved on the process monitor's
// worker, where icons are decoded (as QImage) and cached, while the user interface asks for
// icons of stored totals.
class AppIconResolver {
public:
    explicit AppIconResolver(Workspace &workspace);

    // Suffixes that mark a helper process of an application, tried in this order.
    static const QStringList &helperMarkers();
    // The process name before the first helper marker found (case-insensitive), trimmed;
    // the process name itself when no marker is found.
    static QString groupName(const QString &processName);

    ResolvedAppInfo resolve(const QString &processName, std::int32_t pid, const QString &groupName,
                            const QList<RunningApplication> &runningApps);
    // The application of each sample, in order, from one look-up of just these processes.
    // Samples without traffic are not looked up: they get an empty result.
    QList<ResolvedAppInfo> resolveAll(const QList<ProcessNetworkSample> &samples);
    QImage icon(const std::optional<QString> &bundleID);
    QUrl iconUrl(const std::optional<QString> &bundleID);

    Workspace &workspace() { return m_workspace; }

private:
    struct CachedIcon {
        QImage image;
        QUrl url;
    };
    ResolvedAppInfo fromApplication(const RunningApplication &app, const QString &groupName);
    std::optional<CachedIcon> iconFor(const QString &bundleID, const QString &iconPath);
    std::optional<CachedIcon> lookUp(const std::optional<QString> &bundleID);

    Workspace &m_workspace;
    std::mutex m_mutex; // guards the two caches; never held while decoding
    QCache<QString, CachedIcon> m_iconCache;
    QSet<QString> m_knownMissingBundleIDs;
};

} // namespace brimly
