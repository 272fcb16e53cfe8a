#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>

namespace brimly {

// Application icons handed from the view models to QML images ("image://appicon/<key>").
// The image provider may read from the QML loader thread, hence the lock.
class AppIconCache {
public:
    static constexpr const char *kProviderId = "appicon";

    // Stores the icon under the key and returns its image URL; a null icon stores nothing
    // and returns an empty URL, so the screen draws the placeholder.
    QString put(const QString &key, const QImage &icon);
    QImage get(const QString &key) const;
    // Drops every icon whose key starts with the prefix (a screen's previous list).
    void removeWithPrefix(const QString &prefix);
    int size() const;

private:
    mutable QMutex m_mutex;
    QHash<QString, QImage> m_icons;
};

} // namespace brimly
