#pragma once

#include "apps/AppUsageInfo.h"
#include "platform/Workspace.h"

#include <QCache>
#include <QSet>

namespace brimly {

// Maps a process to the application it belongs to, with name, id and icon, and finds icons
// for stored application ids. Used from the main thread only.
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
    QImage icon(const std::optional<QString> &bundleID);
    QUrl iconUrl(const std::optional<QString> &bundleID);

    Workspace &workspace() { return m_workspace; }

private:
    struct CachedIcon {
        QImage image;
        QUrl url;
    };
    ResolvedAppInfo fromApplication(const RunningApplication &app, const QString &groupName);
    const CachedIcon *iconFor(const QString &bundleID, const QString &iconPath);
    const CachedIcon *lookUp(const std::optional<QString> &bundleID);

    Workspace &m_workspace;
    QCache<QString, CachedIcon> m_iconCache;
    QSet<QString> m_knownMissingBundleIDs;
};

} // namespace brimly
