#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

class QFileSystemWatcher;

namespace brimly {

struct DesktopEntry {
    QString id;            // desktop file id without ".desktop"
    QString path;
    QString name;          // localized Name
    QString icon;          // Icon value: a theme name or an absolute path
    QStringList programs;  // TryExec and Exec binaries, as found on PATH
};

// The installed applications: <data dir>/applications/**/*.desktop, earlier directories
// winning for the same id. The folders and entries are watched; a change marks the index
// stale and the next look-up rebuilds it. Look-ups may come from any one thread at a time;
// the watcher lives on the thread that built the index (its event loop delivers changes).
class DesktopEntryIndex {
public:
    // dataDirs in order of precedence; locale like "de_DE@euro" (empty: the environment's).
    DesktopEntryIndex(QStringList dataDirs, QStringList searchPath, QString locale = {});
    ~DesktopEntryIndex();
    DesktopEntryIndex(const DesktopEntryIndex &) = delete;
    DesktopEntryIndex &operator=(const DesktopEntryIndex &) = delete;

    std::optional<DesktopEntry> byId(const QString &id);
    // The entry whose TryExec/Exec program is this executable.
    std::optional<DesktopEntry> byExecutable(const QString &executable);

    static std::optional<DesktopEntry> parse(const QString &path, const QString &id,
                                             const QStringList &localeKeys,
                                             const QStringList &searchPath);
    static QStringList localeKeys(const QString &locale);
    static QString environmentLocale();

    // Number of times the index was built, for tests.
    int loads() const { return m_loads; }

private:
    void refreshIfChanged();
    void load();
    void watch(QStringList paths);

    QStringList m_dataDirs;
    QStringList m_searchPath;
    QStringList m_localeKeys;
    std::shared_ptr<std::atomic<bool>> m_stale;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    bool m_loaded = false;
    int m_loads = 0;
    QHash<QString, DesktopEntry> m_byId;
    QHash<QString, QString> m_idByProgram;
};

} // namespace brimly
