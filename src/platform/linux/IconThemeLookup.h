#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace brimly {

// Finds the image file of a named icon in an XDG icon theme, falling back to "hicolor"
// (where every application installs its icon) and then to the pixmaps directory.
class IconThemeLookup {
public:
    // dataDirs in order of precedence; theme empty: only hicolor.
    IconThemeLookup(QStringList dataDirs, QString theme, int preferredSize = 64);

    // An absolute path is taken as it is; empty when nothing is found.
    QString find(const QString &icon);

private:
    struct ThemeDir {
        QString path;    // relative to the theme directory
        int size = 0;
        int minSize = 0;
        int maxSize = 0;
    };
    struct Theme {
        QList<ThemeDir> dirs;
        QStringList inherits;
    };
    const Theme &theme(const QString &name);
    QString findInTheme(const QString &themeName, const QString &icon);
    int distance(const ThemeDir &dir) const;

    QStringList m_baseDirs;
    QString m_theme;
    int m_size;
    QHash<QString, Theme> m_themes;
    QHash<QString, QString> m_found;
};

} // namespace brimly
