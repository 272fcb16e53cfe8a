/*
 * Keeps application icons in a hash behind one mutex, so view models can store them while the
 * image provider reads them from another thread; each stored icon is reached through an image URL
 * built from its key.
 */
#include "ui/AppIconCache.h"

#include <QUrl>

namespace brimly {

QString AppIconCache::put(const QString &key, const QImage &icon)
{
    if (icon.isNull())
        return {};
    {
        QMutexLocker lock(&m_mutex);
        m_icons.insert(key, icon);
    }
    // The key is percent-encoded, so a key such as "apps/live/x" becomes a single id segment with
    // its slashes escaped; the image provider decodes it back.
    return QStringLiteral("image://%1/%2")
        .arg(QLatin1String(kProviderId), QString::fromLatin1(QUrl::toPercentEncoding(key)));
}

QImage AppIconCache::get(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_icons.value(key);
}

void AppIconCache::removeWithPrefix(const QString &prefix)
{
    QMutexLocker lock(&m_mutex);
    m_icons.removeIf([&](const auto &entry) { return entry.key().startsWith(prefix); });
}

int AppIconCache::size() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_icons.size());
}

} // namespace brimly
