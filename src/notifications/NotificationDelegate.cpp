#include "notifications/NotificationDelegate.h"

#include "notifications/NotificationRouter.h"
#include "platform/NotificationCenter.h"

#include <QTimer>

namespace brimly {

NotificationDelegate::NotificationDelegate(NotificationCenter &center, NotificationRouter &router, QObject *parent)
    : QObject(parent)
    , m_router(router)
{
    connect(&center, &NotificationCenter::notificationActivated, this, &NotificationDelegate::activated);
}

void NotificationDelegate::activated(const QString &, const QVariantMap &userInfo)
{
    const QVariant raw = userInfo.value(QStringLiteral("route"));
    if (raw.typeId() != QMetaType::QString)
        return;
    const auto route = NotificationRoutes::fromRawValue(raw.toString());
    if (!route)
        return;
    // Routing runs on its own turn of the event loop, after the click has been answered.
    QTimer::singleShot(0, this, [this, route = *route] { m_router.handle(route); });
}

} // namespace brimly
