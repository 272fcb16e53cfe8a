/*
 * Maps process ids to installed desktop applications. A process without a controlling terminal is
 * first matched by the systemd app unit named in its cgroup. Otherwise, or when that gives no id,
 * it is matched by the executable its exe link points to. Both routes end in a desktop entry from
 * the entry index, and the icon is resolved through the icon lookup. Public lookups take m_mutex
 * around the entry index and the icon lookup.
 */
#include "platform/linux/XdgWorkspace.h"

#include <QStandardPaths>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace brimly {

namespace {

// An empty list means the Qt generic data locations are used.
QStringList defaultDataDirs(QStringList dataDirs)
{
    if (dataDirs.isEmpty())
        dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    return dataDirs;
}

// An empty list means PATH is split on colons, with empty elements dropped.
QStringList defaultSearchPath(QStringList searchPath)
{
    if (searchPath.isEmpty())
        searchPath = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return searchPath;
}

// systemd escapes "-" and other bytes in unit names as \xHH.
QString unescapeUnit(QStringView text)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        // The escape needs both hex digits: i + 3 must still be inside the text. Example:
        // org.foo\x2dbar becomes org.foo-bar. An escape with invalid hex digits is copied
        // literally.
        if (utf8.at(i) == '\\' && i + 3 < utf8.size() && utf8.at(i + 1) == 'x') {
            bool ok = false;
            const int byte = utf8.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(static_cast<char>(byte));
                i += 3;
                continue;
            }
        }
        out.append(utf8.at(i));
    }
    return QString::fromUtf8(out);
}

} // namespace

XdgWorkspace::XdgWorkspace(QString procRoot, QString iconTheme, QStringList dataDirs,
                           QStringList searchPath, QString locale)
    : m_procRoot(procRoot.toLocal8Bit())
    , m_entries(defaultDataDirs(dataDirs), defaultSearchPath(searchPath), locale)
    , m_icons(defaultDataDirs(dataDirs), iconTheme)
{
}

QString XdgWorkspace::appIdFromUnit(QStringView unit)
{
    // app[-<launcher>]-<app id>-<random>.scope and app[-<launcher>]-<app id>[@<random>].service
    QStringView body;
    bool scope = false;
    if (unit.endsWith(QLatin1String(".scope"))) {
        // The length of ".scope" is 6 and the length of ".service" is 8.
        body = unit.chopped(6);
        scope = true;
    } else if (unit.endsWith(QLatin1String(".service"))) {
        body = unit.chopped(8);
        // Anything from @ on is the instance part and is dropped.
        if (const qsizetype at = body.indexOf(QLatin1Char('@')); at >= 0)
            body = body.left(at);
    } else {
        return {};
    }
    if (!body.startsWith(QLatin1String("app-")))
        return {};
    // Splitting happens before unescaping, so a dash escaped as \x2d stays inside its part.
    // Example: app-gnome-org.foo.Bar-1234.scope gives the parts gnome, org.foo.Bar and 1234, and
    // the id is org.foo.Bar.
    const QList<QStringView> parts = body.mid(4).split(QLatin1Char('-'));
    QStringView id;
    // Any other number of parts leaves the id empty, so the result is an empty string.
    if (scope && parts.size() == 2)
        id = parts.at(0);
    else if (scope && parts.size() == 3)
        id = parts.at(1);
    else if (!scope && parts.size() == 1)
        id = parts.at(0);
    else if (!scope && parts.size() == 2)
        id = parts.at(1);
    QString appId = unescapeUnit(id);
    if (appId.endsWith(QLatin1String(".desktop")))
        appId.chop(8);
    return appId;
}

QString XdgWorkspace::appIdFromCgroup(QStringView cgroup)
{
    // Each line ends in a cgroup path, and only its last component can be a unit name. The first
    // line that yields an id wins.
    for (const QStringView line : cgroup.tokenize(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype slash = line.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            continue;
        const QString id = appIdFromUnit(line.mid(slash + 1).trimmed());
        if (!id.isEmpty())
            return id;
    }
    return {};
}

QByteArray XdgWorkspace::readFile(const QByteArray &path) const
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray data;
    char buf[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        // Reading stops at end of file, on an error, or once more than 1 MiB is held, so the
        // result can exceed 1 MiB by up to one 4 KiB chunk.
        if (got <= 0 || data.size() > 1024 * 1024)
            break;
        data.append(buf, got);
    }
    ::close(fd);
    return data;
}

bool XdgWorkspace::hasControllingTerminal(const QByteArray &pidDir) const
{
    // stat: pid (comm) state ppid pgrp session tty_nr ...; comm may hold spaces and parens.
    const QByteArray stat = readFile(pidDir + "/stat");
    // The last ) ends comm, whatever comm contains. Example: 12 (a) b) S 1 12 12 34816 gives the
    // fields S, 1, 12, 12, 34816, and field 4, tty_nr, is non-zero.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 4 && fields.at(4).toLongLong() != 0;
}

RunningApplication XdgWorkspace::application(std::int32_t pid, const QString &bundleID,
                                             const std::optional<DesktopEntry> &entry)
{
    RunningApplication app;
    app.pid = pid;
    app.bundleID = bundleID;
    // Without an entry, the name and icon stay empty.
    if (entry) {
        app.localizedName = entry->name;
        app.iconPath = m_icons.find(entry->icon);
    }
    return app;
}

std::optional<RunningApplication> XdgWorkspace::applicationOf(std::int32_t pid)
{
    // A process that is gone or cannot be read yields nothing.
    const QByteArray dir = m_procRoot + '/' + QByteArray::number(pid);
    // A process with a controlling terminal skips the cgroup lookup and is matched only by its
    // executable.
    if (!hasControllingTerminal(dir)) {
        const QString appId = appIdFromCgroup(QString::fromUtf8(readFile(dir + "/cgroup")));
        if (!appId.isEmpty())
            return application(pid, appId, m_entries.byId(appId));
    }
    char target[4096];
    // One byte is held back, and len bounds the conversion, because readlink adds no terminator.
    const ssize_t len = ::readlink((dir + "/exe").constData(), target, sizeof target - 1);
    if (len <= 0)
        return std::nullopt;
    QString exe = QString::fromLocal8Bit(target, len);
    // The kernel appends " (deleted)", 10 characters, to the link of an executable whose file was
    // removed.
    if (exe.endsWith(QLatin1String(" (deleted)")))
        exe.chop(10);
    if (const auto desktop = m_entries.byExecutable(exe))
        return application(pid, desktop->id, desktop);
    return std::nullopt;
}

QList<RunningApplication> XdgWorkspace::runningApplications(const QList<std::int32_t> &pids)
{
    // Sorting and removing duplicates means each pid is looked up once, and the result comes out
    // in pid order.
    QList<std::int32_t> sorted = pids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QList<RunningApplication> apps;
    // The lock is held across all lookups.
    std::lock_guard lock(m_mutex);
    for (const std::int32_t pid : std::as_const(sorted)) {
        if (pid <= 0)
            continue;
        if (auto app = applicationOf(pid))
            apps.append(std::move(*app));
    }
    return apps;
}

QString XdgWorkspace::urlForApplication(const QString &bundleID)
{
    std::lock_guard lock(m_mutex);
    const auto entry = m_entries.byId(bundleID);
    return entry ? entry->path : QString();
}

QString XdgWorkspace::iconForFile(const QString &path)
{
    // The file is parsed outside the lock. Only the icon lookup runs under it.
    const auto entry = DesktopEntryIndex::parse(path, QString(), {}, {});
    std::lock_guard lock(m_mutex);
    return entry ? m_icons.find(entry->icon) : QString();
}

} // namespace brimly
