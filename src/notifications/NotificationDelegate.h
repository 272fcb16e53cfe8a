#pragma once

#include <QObject>
#include <QPointer>

namespace brimly {

class NotificationCenter;
class NotificationRouter;

// Receives clicks from the notification centre and routes those that carry a route.
// Clicks on notifications without one (threshold and speed alerts) are ignored.
class NotificationDelegate : public QObject {
    Q_OBJECT

public:
    NotificationDelegate(NotificationCenter &center, NotificationRouter &router, QObject *parent = nullptr);

private:
    void activated(const QString &identifier, const QVariantMap &userInfo);

    NotificationRouter &m_router;
};

} // namespace brimly
