/*
 * Resolves an icon name to an image file. The search goes breadth-first through the configured
 * theme and its Inherits chain, then hicolor, then /usr/share/pixmaps. Each theme's index.theme is
 * parsed once and cached in m_themes. Every answer, including empty ones, is cached in m_found
 * under the name as it was asked. Within one theme, findInTheme() picks the directory whose size
 * range lies nearest the preferred size.
 */
#include "platform/linux/IconThemeLookup.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSettings>

#include <limits>

namespace brimly {

namespace {

const QStringList kExtensions = {QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".xpm")};

} // namespace

IconThemeLookup::IconThemeLookup(QStringList dataDirs, QString theme, int preferredSize)
    : m_theme(std::move(theme))
    , m_size(preferredSize)
{
    // ~/.icons comes first, so icons under the user's home take precedence over every data
    // directory.
    m_baseDirs.append(QDir::homePath() + QStringLiteral("/.icons"));
    for (const QString &dir : std::as_const(dataDirs))
        m_baseDirs.append(dir + QStringLiteral("/icons"));
}

QString IconThemeLookup::find(const QString &icon)
{
    if (icon.isEmpty())
        return {};
    // Absolute paths skip the cache and are checked on every call.
    if (icon.startsWith(QLatin1Char('/')))
        return QFileInfo(icon).isFile() ? icon : QString();
    if (const auto it = m_found.constFind(icon); it != m_found.constEnd())
        return *it;

    QString name = icon;
    // Strips a known extension, so "mail.png" and "mail" look for the same file.
    for (const QString &ext : kExtensions) {
        if (name.endsWith(ext))
            name.chop(ext.size());
    }
    QString found;
    QStringList queue;
    if (!m_theme.isEmpty())
        queue.append(m_theme);
    QSet<QString> visited;
    // visited stops inheritance cycles. The loop ends at the first theme that yields a file.
    while (!queue.isEmpty() && found.isEmpty()) {
        const QString next = queue.takeFirst();
        if (visited.contains(next))
            continue;
        visited.insert(next);
        found = findInTheme(next, name);
        queue += theme(next).inherits;
    }
    // hicolor is tried last, unless it was already searched through an Inherits chain.
    if (found.isEmpty() && !visited.contains(QStringLiteral("hicolor")))
        found = findInTheme(QStringLiteral("hicolor"), name);
    for (qsizetype i = 0; found.isEmpty() && i < kExtensions.size(); ++i) {
        const QString candidate = QStringLiteral("/usr/share/pixmaps/") + name + kExtensions.at(i);
        if (QFileInfo(candidate).isFile())
            found = candidate;
    }
    // Empty results are cached too, so a missing icon is searched only once, even if its file
    // appears later.
    m_found.insert(icon, found);
    return found;
}

const IconThemeLookup::Theme &IconThemeLookup::theme(const QString &name)
{
    if (const auto it = m_themes.constFind(name); it != m_themes.constEnd())
        return *it;
    // A theme with no index.theme in any base directory is cached empty: no directories and no
    // parents.
    Theme theme;
    for (const QString &base : std::as_const(m_baseDirs)) {
        const QString index = base + QLatin1Char('/') + name + QStringLiteral("/index.theme");
        if (!QFileInfo(index).isFile())
            continue;
        QSettings settings(index, QSettings::IniFormat);
        theme.inherits = settings.value(QStringLiteral("Icon Theme/Inherits")).toStringList();
        const QStringList dirs = settings.value(QStringLiteral("Icon Theme/Directories")).toStringList();
        for (const QString &dir : dirs) {
            settings.beginGroup(dir);
            ThemeDir entry;
            entry.path = dir;
            entry.size = settings.value(QStringLiteral("Size")).toInt();
            // Type defaults to Threshold and Threshold defaults to 2. For example, Size=48 with no
            // other keys gives the range 46 to 50.
            const QString type = settings.value(QStringLiteral("Type"), QStringLiteral("Threshold")).toString();
            const int threshold = settings.value(QStringLiteral("Threshold"), 2).toInt();
            if (type == QLatin1String("Scalable")) {
                // Scalable directories take MinSize and MaxSize, each defaulting to Size.
                entry.minSize = settings.value(QStringLiteral("MinSize"), entry.size).toInt();
                entry.maxSize = settings.value(QStringLiteral("MaxSize"), entry.size).toInt();
            } else if (type == QLatin1String("Fixed")) {
                entry.minSize = entry.maxSize = entry.size;
            } else {
                entry.minSize = entry.size - threshold;
                entry.maxSize = entry.size + threshold;
            }
            settings.endGroup();
            theme.dirs.append(entry);
        }
        break; // the first index.theme describes the theme
    }
    return *m_themes.insert(name, theme);
}

int IconThemeLookup::distance(const ThemeDir &dir) const
{
    // Zero inside the range, otherwise the gap to the nearer bound. A preferred size of 64 against
    // 46 to 50 gives 14.
    if (m_size < dir.minSize)
        return dir.minSize - m_size;
    if (m_size > dir.maxSize)
        return m_size - dir.maxSize;
    return 0;
}

QString IconThemeLookup::findInTheme(const QString &themeName, const QString &icon)
{
    const Theme &t = theme(themeName);
    QString best;
    int bestDistance = std::numeric_limits<int>::max();
    for (const ThemeDir &dir : t.dirs) {
        const int d = distance(dir);
        // Only strictly closer directories are searched, so among equally close ones the first
        // listed wins.
        if (d >= bestDistance)
            continue;
        for (const QString &base : std::as_const(m_baseDirs)) {
            for (const QString &ext : kExtensions) {
                const QString candidate = base + QLatin1Char('/') + themeName + QLatin1Char('/') + dir.path
                    + QLatin1Char('/') + icon + ext;
                if (QFileInfo(candidate).isFile()) {
                    best = candidate;
                    bestDistance = d;
                    break;
                }
            }
            // bestDistance equals d only after a hit in this directory, because d was below it
            // before. The first base directory holding the file wins.
            if (bestDistance == d)
                break;
        }
        // An exact size fit cannot be beaten, so the remaining directories are skipped.
        if (bestDistance == 0)
            break;
    }
    return best;
}

} // namespace brimly
