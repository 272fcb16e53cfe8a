#pragma once

#include "notifications/NotificationTypes.h"
#include "ui/AppNavigation.h"

#include <QPointer>

#include <functional>

namespace brimly {


// Turns a clicked notification's route into a screen of the main window.
class NotificationRouter {
public:
    // Opens (or shows) the main window and brings it to the front.
    using OpenWindowAction = std::function<void()>;

    void setNavigation(AppNavigation *navigation) { m_navigation = navigation; }
    void setOpenWindowAction(OpenWindowAction action) { m_openWindowAction = std::move(action); }

    void handle(NotificationRoute route);

private:
    QPointer<AppNavigation> m_navigation;
    OpenWindowAction m_openWindowAction;
};

} // namespace brimly
