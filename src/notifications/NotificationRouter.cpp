/*
 * Switches the main window to the screen a clicked notification's route names, then brings the
 * window up, preferring a supplied open action over the navigation's own.
 */
#include "notifications/NotificationRouter.h"

#include "ui/AppNavigation.h"

namespace brimly {

void NotificationRouter::handle(NotificationRoute route)
{
    // Without navigation nothing happens, not even opening the window.
    if (!m_navigation)
        return;
    // The screen is chosen before the window shows, so it opens on it.
    switch (route) {
    case NotificationRoute::dashboard:
        m_navigation->setSelectedTab(MainTab::dashboard);
        break;
    case NotificationRoute::analytics:
        m_navigation->setSelectedTab(MainTab::analytics);
        break;
    case NotificationRoute::devices:
        m_navigation->setSelectedTab(MainTab::devices);
        break;
    case NotificationRoute::apps:
        m_navigation->setSelectedTab(MainTab::apps);
        break;
    case NotificationRoute::history:
        m_navigation->setShowHistory(true);
        break;
    case NotificationRoute::settings:
        m_navigation->setShowSettings(true);
        break;
    }
    // A supplied action replaces openMainWindow().
    if (m_openWindowAction)
        m_openWindowAction();
    else
        m_navigation->openMainWindow();
}

} // namespace brimly
