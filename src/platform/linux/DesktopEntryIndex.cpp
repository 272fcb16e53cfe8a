/*
 * Indexes installed application entries so that an entry id or a process's executable can be
 * mapped to a name, an icon and a program list. Every look-up goes through refreshIfChanged, which
 * builds the index on first use and rebuilds it only after the file system watcher has set the
 * shared stale flag. Each build parses every entry file through parse, fills the id table and then
 * the executable table, and hands the scanned folders and files to watch, which brings the
 * watcher's path set in line with them.
 */
#include "platform/linux/DesktopEntryIndex.h"

#include "platform/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>

#include <algorithm>

namespace brimly {

namespace {

// Undoes the entry format's backslash escapes: \s, \n, \t and \r become their characters, any
// other escaped character is kept as itself (so a doubled backslash gives one), and a lone
// trailing backslash stays. For example a\sb becomes "a b".
QString unescapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out.append(QLatin1Char(' ')); break;
        case 'n': out.append(QLatin1Char('\n')); break;
        case 't': out.append(QLatin1Char('\t')); break;
        case 'r': out.append(QLatin1Char('\r')); break;
        default: out.append(next); break;
        }
    }
    return out;
}

// The program of an Exec line: its first argument, quoted or not, after an "env VAR=value"
// prefix.
QString execProgram(const QString &exec)
{
    QStringList args;
    QString current;
    bool quoted = false, any = false;
    // Splits on unquoted spaces and tabs. Inside double quotes a backslash takes the next
    // character literally, and `any` records that a quoted argument began, so an empty pair of
    // quotes still yields an empty argument.
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                current.append(exec.at(++i));
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current.append(c);
            }
        } else if (c == QLatin1Char('"')) {
            quoted = any = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (any || !current.isEmpty())
                args.append(current);
            current.clear();
            any = false;
        } else {
            current.append(c);
            any = true;
        }
    }
    if (any || !current.isEmpty())
        args.append(current);
    // Skips a leading env (matched by file name, so /usr/bin/env as well) and the VAR=value words
    // after it; a word starting with a slash ends the skip even if it contains '='. For example
    // env A=1 "/opt/my app/run" %U yields /opt/my app/run.
    qsizetype i = 0;
    if (i < args.size() && QFileInfo(args.at(i)).fileName() == QLatin1String("env")) {
        ++i;
        while (i < args.size() && args.at(i).contains(QLatin1Char('=')) && !args.at(i).startsWith(QLatin1Char('/')))
            ++i;
    }
    return i < args.size() ? args.at(i) : QString();
}

// An absolute path is returned without checking it exists, a bare name is looked up in searchPath
// order with the first regular file winning, and a relative path containing a slash gives an empty
// result.
QString findProgram(const QString &program, const QStringList &searchPath)
{
    if (program.isEmpty())
        return {};
    if (program.startsWith(QLatin1Char('/')))
        return program;
    if (program.contains(QLatin1Char('/')))
        return {};
    for (const QString &dir : searchPath) {
        const QString candidate = dir + QLatin1Char('/') + program;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

} // namespace

DesktopEntryIndex::DesktopEntryIndex(QStringList dataDirs, QStringList searchPath, QString locale)
    : m_dataDirs(std::move(dataDirs))
    , m_searchPath(std::move(searchPath))
    , m_localeKeys(localeKeys(locale.isEmpty() ? environmentLocale() : locale))
    , m_stale(std::make_shared<std::atomic<bool>>(false))
{
    // Without an event loop nothing would ever report a change; the index then stays as
    // first loaded.
    if (!QCoreApplication::instance())
        return;
    // The flag is shared and atomic because the watcher's signals are handled on the watcher's
    // thread while look-ups may run on another; the lambdas capture the shared pointer, not the
    // index.
    m_watcher = std::make_unique<QFileSystemWatcher>();
    const auto markStale = [stale = m_stale] { *stale = true; };
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, markStale);
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, markStale);
}

DesktopEntryIndex::~DesktopEntryIndex() = default;

QString DesktopEntryIndex::environmentLocale()
{
    // The first non-empty of LC_ALL, LC_MESSAGES and LANG wins; empty when none is set, which
    // localeKeys turns into no keys.
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(var);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QStringList DesktopEntryIndex::localeKeys(const QString &locale)
{
    // lang_COUNTRY.ENCODING@MODIFIER, most specific key first.
    QString rest = locale;
    QString modifier;
    if (const qsizetype at = rest.indexOf(QLatin1Char('@')); at >= 0) {
        modifier = rest.mid(at + 1);
        rest.truncate(at);
    }
    // The encoding part is discarded; only language, country and modifier take part in the keys.
    if (const qsizetype dot = rest.indexOf(QLatin1Char('.')); dot >= 0)
        rest.truncate(dot);
    QString lang = rest, country;
    if (const qsizetype us = rest.indexOf(QLatin1Char('_')); us >= 0) {
        lang = rest.left(us);
        country = rest.mid(us + 1);
    }
    if (lang.isEmpty() || lang == QLatin1String("C") || lang == QLatin1String("POSIX"))
        return {};
    // For example de_DE.UTF-8@euro gives de_DE@euro, de_DE, de@euro, de; de alone gives just de.
    // C, POSIX or an empty language gave no keys above, so only the plain Name is used.
    QStringList keys;
    if (!country.isEmpty() && !modifier.isEmpty())
        keys << lang + QLatin1Char('_') + country + QLatin1Char('@') + modifier;
    if (!country.isEmpty())
        keys << lang + QLatin1Char('_') + country;
    if (!modifier.isEmpty())
        keys << lang + QLatin1Char('@') + modifier;
    keys << lang;
    return keys;
}

std::optional<DesktopEntry> DesktopEntryIndex::parse(const QString &path, const QString &id,
                                                     const QStringList &localeKeys,
                                                     const QStringList &searchPath)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QHash<QString, QString> values;
    bool inMain = false;
    // Keeps only key=value lines of the [Desktop Entry] group: every group header resets inMain,
    // so keys of other groups are ignored. Keys and values are trimmed, and the first occurrence
    // of a key wins over later duplicates.
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inMain || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!values.contains(key))
            values.insert(key, line.mid(eq + 1).trimmed());
    }
    // Only entries of Type Application that are not Hidden=true are indexed; any other entry, like
    // an unreadable file, yields nullopt.
    if (values.value(QStringLiteral("Type")) != QLatin1String("Application")
        || values.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return std::nullopt;

    DesktopEntry entry;
    entry.id = id;
    entry.path = path;
    entry.name = unescapeValue(values.value(QStringLiteral("Name")));
    // The name comes from the first non-empty Name[locale] in the most-specific-first key order;
    // without one the plain Name stays.
    for (const QString &locale : localeKeys) {
        const auto it = values.constFind(QStringLiteral("Name[%1]").arg(locale));
        if (it != values.constEnd() && !it->isEmpty()) {
            entry.name = unescapeValue(*it);
            break;
        }
    }
    entry.icon = unescapeValue(values.value(QStringLiteral("Icon")));
    // Sandboxed applications are started through their runtime's launcher, which says
    // nothing about the process; their scope identifies them instead.
    if (!values.contains(QStringLiteral("X-Flatpak"))) {
        // Exec is unescaped before its quotes are parsed. Each resolved program is kept once,
        // TryExec's first, and one that cannot be resolved is left out.
        for (const QString &program : {unescapeValue(values.value(QStringLiteral("TryExec"))),
                                       execProgram(unescapeValue(values.value(QStringLiteral("Exec"))))}) {
            const QString found = findProgram(program, searchPath);
            if (!found.isEmpty() && !entry.programs.contains(found))
                entry.programs.append(found);
        }
    }
    return entry;
}

std::optional<DesktopEntry> DesktopEntryIndex::byId(const QString &id)
{
    refreshIfChanged();
    const auto it = m_byId.constFind(id);
    if (it == m_byId.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<DesktopEntry> DesktopEntryIndex::byExecutable(const QString &executable)
{
    refreshIfChanged();
    const auto it = m_idByProgram.constFind(executable);
    if (it == m_idByProgram.constEnd())
        return std::nullopt;
    // The program table is built only from ids present in m_byId, so this value always exists;
    // both look-ups return copies of the entry.
    return m_byId.value(*it);
}

void DesktopEntryIndex::refreshIfChanged()
{
    // The first call always loads; later calls load only if the flag was set. exchange clears the
    // flag before the build, so a change arriving during load sets it again and causes one more
    // rebuild on the next look-up.
    if (m_loaded && !m_stale->exchange(false))
        return;
    m_loaded = true;
    load();
}

void DesktopEntryIndex::watch(QStringList paths)
{
    if (!m_watcher)
        return;
    // Runs on the watcher's own thread; dropped if the index is gone by then.
    QMetaObject::invokeMethod(m_watcher.get(), [watcher = m_watcher.get(), paths = std::move(paths)] {
        // Brings the watch list in line with the new set: paths no longer wanted are removed, and
        // only paths not yet watched are added, so unchanged paths keep their watches across
        // rebuilds.
        const QSet<QString> wanted(paths.cbegin(), paths.cend());
        QStringList obsolete;
        QSet<QString> watched;
        for (const QString &path : watcher->files() + watcher->directories()) {
            watched.insert(path);
            if (!wanted.contains(path))
                obsolete.append(path);
        }
        if (!obsolete.isEmpty())
            watcher->removePaths(obsolete);
        QStringList added;
        for (const QString &path : paths) {
            if (!watched.contains(path))
                added.append(path);
        }
        if (added.isEmpty())
            return;
        // The static flag is shared by every index in the process, so a failure to watch is logged
        // at most once per run.
        static bool warned = false;
        const QStringList failed = watcher->addPaths(added);
        if (!failed.isEmpty() && !warned) {
            warned = true;
            qCWarning(lcApps) << "Cannot watch" << failed.size()
                              << "application folders or entries; edits to them show after a restart";
        }
    });
}

void DesktopEntryIndex::load()
{
    // Both tables are rebuilt from scratch; m_dataDirs is scanned in precedence order, so the seen
    // set lets the first directory claim each id.
    ++m_loads;
    m_byId.clear();
    m_idByProgram.clear();
    QSet<QString> seen;
    QStringList watched;
    for (const QString &dataDir : std::as_const(m_dataDirs)) {
        const QString root = dataDir + QStringLiteral("/applications");
        if (!QFileInfo(root).isDir()) {
            // Notices the folder being created.
            if (QFileInfo(dataDir).isDir())
                watched.append(dataDir);
            continue;
        }
        watched.append(root);
        // Every subfolder is watched too, so entries added or removed below the root also mark the
        // index stale.
        QDirIterator dirs(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (dirs.hasNext())
            watched.append(dirs.next());
        QDirIterator it(root, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Entries edited in place change no folder.
            watched.append(path);
            // The id is the path below applications with the 8-character ".desktop" removed and
            // slashes turned into dashes: kde/foo.desktop becomes kde-foo.
            QString id = QDir(root).relativeFilePath(path);
            id.chop(8); // ".desktop"
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue; // an earlier directory overrides (or hides) this one
            // The id is claimed before parsing, so an earlier entry that parse rejects (Hidden, or
            // not an Application) still keeps later directories' entries of that id out.
            seen.insert(id);
            if (auto entry = parse(path, id, m_localeKeys, m_searchPath))
                m_byId.insert(id, std::move(*entry));
        }
    }
    // Several entries may start the same program: the first id in sorted order wins, so the
    // answer does not depend on directory listing order.
    QStringList ids = m_byId.keys();
    std::sort(ids.begin(), ids.end());
    for (const QString &id : std::as_const(ids)) {
        for (const QString &program : m_byId.value(id).programs) {
            // Each program is keyed both as found and by its canonical path, so an executable
            // reached through a symlink still maps; canonicalFilePath is empty for a missing file,
            // which is skipped.
            for (const QString &path : {program, QFileInfo(program).canonicalFilePath()}) {
                if (!path.isEmpty() && !m_idByProgram.contains(path))
                    m_idByProgram.insert(path, id);
            }
        }
    }
    watch(std::move(watched));
}

} // namespace brimly
