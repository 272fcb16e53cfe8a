#pragma once

#include "ui/AppIconCache.h"

#include <QQuickImageProvider>

#include <memory>

namespace brimly {

// Serves the icons of AppIconCache to QML images, scaled to the requested size.
class AppIconImageProvider : public QQuickImageProvider {
public:
    explicit AppIconImageProvider(std::shared_ptr<const AppIconCache> cache);
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    std::shared_ptr<const AppIconCache> m_cache;
};

} // namespace brimly
