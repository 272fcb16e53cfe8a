/*
 * Holds which tab and which extra screens the main window shows, and emits each change signal on
 * every set, even when the value is unchanged. The open calls set the screen first and then emit
 * mainWindowRequested for the window owner.
 */
#include "ui/AppNavigation.h"

namespace brimly {

AppNavigation::AppNavigation(QObject *parent)
    : QObject(parent)
{
}

void AppNavigation::setSelectedTab(MainTab tab)
{
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
}

void AppNavigation::setShowHistory(bool value)
{
    m_showHistory = value;
    Q_EMIT showHistoryChanged();
}

void AppNavigation::setShowSettings(bool value)
{
    m_showSettings = value;
    Q_EMIT showSettingsChanged();
}

QString AppNavigation::selectedTabRawValue() const
{
    return MainTabs::rawValue(m_selectedTab);
}

void AppNavigation::setSelectedTabRawValue(const QString &raw)
{
    // An unknown raw value leaves the current tab as it is and sends no signal.
    if (const auto tab = MainTabs::fromRawValue(raw))
        setSelectedTab(*tab);
}

// The screen is chosen before the window is asked for, so a window that opens shows it from
// its first frame.
void AppNavigation::open(MainTab tab)
{
    setSelectedTab(tab);
    Q_EMIT mainWindowRequested();
}

void AppNavigation::openTab(const QString &raw)
{
    if (const auto tab = MainTabs::fromRawValue(raw))
        open(*tab);
}

void AppNavigation::openHistory()
{
    // Only raises the flag; the history screen is hidden again by a later setShowHistory(false).
    setShowHistory(true);
    Q_EMIT mainWindowRequested();
}

void AppNavigation::openSettings()
{
    setShowSettings(true);
    Q_EMIT mainWindowRequested();
}

void AppNavigation::openMainWindow()
{
    Q_EMIT mainWindowRequested();
}

} // namespace brimly
