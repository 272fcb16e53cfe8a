#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimly {

struct DesktopEntry {
    QString id;            // desktop file id without ".desktop"
    QString path;
    QString name;          // localized Name
    QString icon;          // Icon value: a theme name or an absolute path
    QStringList programs;  // TryExec and Exec binaries, as found on PATH
};

// The installed applications: <data dir>/applications/**/*.desktop, earlier directories
// winning for the same id. Reloaded when one of the directories changes.
class DesktopEntryIndex {
public:
    // dataDirs in order of precedence; locale like "de_DE@euro" (empty: the environment's).
    DesktopEntryIndex(QStringList dataDirs, QStringList searchPath, QString locale = {});

    std::optional<DesktopEntry> byId(const QString &id);
    // The entry whose TryExec/Exec program is this executable.
    std::optional<DesktopEntry> byExecutable(const QString &executable);

    static std::optional<DesktopEntry> parse(const QString &path, const QString &id,
                                             const QStringList &localeKeys,
                                             const QStringList &searchPath);
    static QStringList localeKeys(const QString &locale);
    static QString environmentLocale();

private:
    void refreshIfChanged();
    void load();

    QStringList m_dataDirs;
    QStringList m_searchPath;
    QStringList m_localeKeys;
    QList<QDateTime> m_stamps;
    bool m_loaded = false;
    QHash<QString, DesktopEntry> m_byId;
    QHash<QString, QString> m_idByProgram;
};

} // namespace brimly
