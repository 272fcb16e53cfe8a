#pragma once

#include "ui/MainTab.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

namespace brimly {

class DataPlanCardModel;
class UsageStore;

// The tray item: the live download and upload rates in its tooltip, and in its icon two arrows
// that fill with activity (figures would be unreadable at tray sizes); refreshed once per
// sample, as soon as the event loop runs after it. A click asks for the panel; the context
// menu opens the dashboard, the settings or a tab, and quits.
class MenuBarLabel : public QObject {
    Q_OBJECT

public:
    explicit MenuBarLabel(UsageStore &usage, QObject *parent = nullptr);

    void show();
    // With a plan set, the tooltip also says how much of it is used.
    void setDataPlan(DataPlanCardModel *plan);
    // The tabs the menu offers, in order.
    void setTabs(const QList<MainTab> &tabs);

    QString downloadText() const { return m_downloadText; }
    QString uploadText() const { return m_uploadText; }
    QString toolTip() const;
    QIcon icon() const { return m_icon; }
    QSystemTrayIcon &trayIcon() { return m_tray; }
    QMenu &contextMenu() { return m_menu; }

    // "1.50 KB/s": a rate in bytes per second, negative values as 0, fractions dropped.
    static QString rateText(double bytesPerSecond);
    static constexpr int kActivityLevels = 4;
    // How full an arrow is drawn: 0 below 1 KB/s, then one step more for each tenfold rate
    // (10 KB/s, 100 KB/s, 1 MB/s), 4 from 10 MB/s on.
    static int activityLevel(double bytesPerSecond);
    // A square icon of the given pixel size: a down and an up arrow on a dark badge, each
    // filled from the bottom to its level.
    static QImage renderIcon(int downloadLevel, int uploadLevel, int size);

Q_SIGNALS:
    // The tray icon was clicked; anchor is its screen area when the tray reports one.
    void panelRequested(const QRect &anchor);
    void openDashboardRequested();
    void settingsRequested();
    void tabRequested(MainTab tab);
    void quitRequested();

private:
    void scheduleRefresh();
    void refresh();
    void buildMenu(const QList<MainTab> &tabs);

    UsageStore &m_usage;
    QSystemTrayIcon m_tray;
    QMenu m_menu;
    QIcon m_icon;
    QString m_downloadText;
    QString m_uploadText;
    int m_downloadLevel = -1;
    int m_uploadLevel = -1;
    QPointer<DataPlanCardModel> m_plan;
    bool m_refreshPending = false;
};

} // namespace brimly
