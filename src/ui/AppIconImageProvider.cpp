/*
 * Answers QML image requests by decoding the percent-encoded id back into a cache key and fetching
 * the icon from the shared AppIconCache, scaled when a different size was requested.
 */
#include "ui/AppIconImageProvider.h"

#include <QUrl>

namespace brimly {

AppIconImageProvider::AppIconImageProvider(std::shared_ptr<const AppIconCache> cache)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_cache(std::move(cache))
{
}

QImage AppIconImageProvider::requestImage(const QString &id, QSize *size,
                                          const QSize &requestedSize)
{
    QImage image = m_cache->get(QUrl::fromPercentEncoding(id.toLatin1()));
    // Scaling keeps the aspect ratio, so the returned image can be smaller than requested in one
    // dimension; a null image is returned unscaled.
    if (!image.isNull() && requestedSize.isValid() && image.size() != requestedSize)
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (size)
        *size = image.size();
    return image;
}

} // namespace brimly
