/*
 * Manages an XDG autostart desktop entry. registerItem() writes the entry, unregisterItem()
 * deletes it, and status() reads its Hidden key.
 */
#include "platform/linux/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace brimly {

namespace {

// Exec keys need quoting for spaces and the characters the desktop-entry format reserves.
QString quoteExec(const QString &path)
{
    QString escaped = path;
    // Backslashes are escaped first so that the backslashes added for the other characters are not
    // doubled. For example, /opt/a$b becomes "/opt/a\$b" inside quotes.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('`'), QStringLiteral("\\`"))
        .replace(QLatin1Char('$'), QStringLiteral("\\$"));
    // A % would begin an Exec field code, so it is doubled.
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString autostartDirectory, QString appId, QString executable)
    : m_directory(std::move(autostartDirectory))
    , m_appId(std::move(appId))
    , m_executable(std::move(executable))
{
}

QString XdgAutostartLoginItem::entryPath() const
{
    return m_directory + QLatin1Char('/') + m_appId + QStringLiteral(".desktop");
}

LoginItem::Status XdgAutostartLoginItem::status() const
{
    QFile file(entryPath());
    // A missing or unreadable file counts as not registered.
    if (!file.open(QIODevice::ReadOnly))
        return Status::NotRegistered;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Only keys inside the [Desktop Entry] group are considered. Any other group header turns
        // the check off until that group appears again.
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf('=');
        // Only the exact value true hides the entry. Spaces around the key and the value are
        // allowed.
        if (eq > 0 && line.left(eq).trimmed() == "Hidden" && line.mid(eq + 1).trimmed() == "true")
            return Status::NotRegistered;
    }
    return Status::Enabled;
}

bool XdgAutostartLoginItem::registerItem(QString *error)
{
    if (!QDir().mkpath(m_directory)) {
        if (error)
            *error = QStringLiteral("Cannot create %1").arg(m_directory);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the entry only on commit(), so a failed
    // write leaves any previous entry intact.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Brimly\n"
                                         "Comment=Network usage monitor\n"
                                         "Exec=%1\n"
                                         "Icon=%2\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(quoteExec(m_executable), m_appId);
    file.write(entry.toUtf8());
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool XdgAutostartLoginItem::unregisterItem(QString *error)
{
    QFile file(entryPath());
    // An entry that is already absent counts as successfully removed.
    if (!file.exists() || file.remove())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

} // namespace brimly
