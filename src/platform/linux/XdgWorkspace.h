#pragma once

#include "platform/Workspace.h"
#include "platform/linux/DesktopEntryIndex.h"
#include "platform/linux/IconThemeLookup.h"

#include <QByteArray>

#include <mutex>

namespace brimly {

// Running applications on a freedesktop system. A process belongs to the application whose
// systemd or flatpak app scope holds it (so helpers group with their application), else to
// the desktop entry that starts its executable. Processes run from a terminal skip the scope
// test: they would otherwise count as the terminal emulator that launched them.
class XdgWorkspace final : public Workspace {
public:
    // dataDirs empty: XDG_DATA_HOME then XDG_DATA_DIRS; searchPath empty: PATH.
    explicit XdgWorkspace(QString procRoot = QStringLiteral("/proc"), QString iconTheme = {},
                          QStringList dataDirs = {}, QStringList searchPath = {},
                          QString locale = {});

    QList<RunningApplication> runningApplications(const QList<std::int32_t> &pids) override;
    QString urlForApplication(const QString &bundleID) override;
    QString iconForFile(const QString &path) override;

    // "app-gnome-org.example.App-1234.scope" -> "org.example.App"; empty when not an app unit.
    static QString appIdFromUnit(QStringView unit);
    // The app id of the first app scope or service in a /proc/PID/cgroup text.
    static QString appIdFromCgroup(QStringView cgroup);

private:
    std::optional<RunningApplication> applicationOf(std::int32_t pid);
    RunningApplication application(std::int32_t pid, const QString &bundleID,
                                   const std::optional<DesktopEntry> &entry);
    QByteArray readFile(const QByteArray &path) const;
    bool hasControllingTerminal(const QByteArray &pidDir) const;

    QByteArray m_procRoot;
    std::mutex m_mutex; // the index and the icon look-up are shared by the worker and the UI
    DesktopEntryIndex m_entries;
    IconThemeLookup m_icons;
};

} // namespace brimly
