#pragma once

#include "ui/MainWindowModel.h"
#include "ui/MenuBarLabel.h"
#include "ui/UsageSummaryModel.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <functional>
#include <memory>

class QQmlEngine;

namespace brimly {

class AppIconCache;
class AppNavigation;
class AppSettings;
class AppUsageSource;
class Clock;
class DataPlanCardModel;
class DataPlanTracker;
class DeviceSyncSource;
class NotificationPreferences;
class PeerTables;
class RouterMonitor;
class UsageStore;
class UsageTables;

// The desktop face of Brimly: the tray item for the whole run, the panel it opens and the main
// window. QML is loaded only while the panel or the window is on screen and released when both
// are gone, so a tray-only run stays small.
class DesktopShell : public QObject {
    Q_OBJECT

public:
    // apps may be null until the per-application store exists; a device sync source adds the
    // Devices tab and lets the dashboard's coachmark open it; without notificationPreferences
    // the settings sheet has no notification page.
    // plan: the run's one data-plan tracker; the tray tooltip, the panel and the dashboard card
    // all read it through one card model, so they never disagree.
    DesktopShell(UsageStore &usage, AppSettings &settings, AppNavigation &navigation,
                 UsageTables &database, PeerTables &peerTables, const Clock &clock, DataPlanTracker &plan,
                 AppUsageSource *apps = nullptr,
                 DeviceSyncSource *devices = nullptr, NotificationPreferences *notificationPreferences = nullptr,
                 QObject *parent = nullptr, RouterMonitor *routerMonitor = nullptr);
    ~DesktopShell() override;

    // Shows the tray item; on a first start (onboarding not completed) also the main window.
    void start();

public Q_SLOTS:
    void openMainWindow();
    void closeMainWindow();
    // anchor: the tray icon's screen area, or empty to place the panel at the pointer.
    void togglePanel(const QRect &anchor = {});
    void showPanel(const QRect &anchor = {});
    void hidePanel();
    // Writes the pending usage, then emits quitRequested().
    void quit();

public:
    // Releases the panel, and the QML engine with it, when nothing is on screen. Runs by itself
    // a while after the panel closes and at once when the main window closes.
    void releaseIdleQml();

    // Top-left corner of a panel of the given size: next to the tray icon when its area is
    // known, else next to the pointer, always inside the available screen area.
    static QPoint panelPosition(const QRect &anchor, const QPoint &pointer, const QSize &size,
                                const QRect &available);

    MenuBarLabel &menuBarLabel() { return m_label; }
    // Builds the router settings' model the first time the settings sheet shows it.
    void setRouterSettingsFactory(std::function<QObject *()> factory) { m_routerSettingsFactory = std::move(factory); }
    QQuickWindow *mainWindow() const { return m_mainWindow; }
    QQuickWindow *panelWindow() const { return m_panel; }
    MainWindowModel *mainWindowModel() const { return m_windowModel; }
    // After the router settings changed: the dashboard follows the new monitor (or none).
    void setRouterMonitor(RouterMonitor *monitor);
    bool hasQmlEngine() const { return m_engine != nullptr; }

Q_SIGNALS:
    // The usage store has been flushed; the owner runs its termination steps and quits.
    void quitRequested();
    // The QML engine was released (window and panel both gone).
    void qmlReleased();

private Q_SLOTS:
    void panelOpenDashboard();

private:
    static constexpr int kPanelReleaseDelayMs = 30000;
    // A tray click that arrives this soon after the panel closed is the click that closed it.
    static constexpr int kReopenGuardMs = 400;

    QQmlEngine &engine();
    QQuickWindow *createWindow(const QString &file, const QVariantMap &properties);
    void releaseMainWindow();
    void panelActiveChanged();
    // The window where the user left it, kept within the screens there are now.
    void restoreGeometry();
    void noteNormalGeometry();
    void saveGeometry();

    UsageStore &m_usage;
    AppSettings &m_settings;
    AppNavigation &m_navigation;
    UsageTables &m_database;
    PeerTables &m_peerTables;
    const Clock &m_clock;
    AppUsageSource *m_apps;
    DeviceSyncSource *m_devices;
    NotificationPreferences *m_notificationPreferences;
    QPointer<RouterMonitor> m_routerMonitor;
    std::function<QObject *()> m_routerSettingsFactory;

    MenuBarLabel m_label;
    std::shared_ptr<AppIconCache> m_icons;
    QQmlEngine *m_engine = nullptr;
    QPointer<QQuickWindow> m_mainWindow;
    QPointer<MainWindowModel> m_windowModel;
    QRect m_normalGeometry;
    QPointer<QQuickWindow> m_panel;
    QPointer<UsageSummaryModel> m_panelSummary;
    // The plan line of the panel and the tooltip.
    DataPlanCardModel *m_plan;
    bool m_panelWasActive = false;
    QElapsedTimer m_panelHiddenAt;
    QTimer m_panelRelease;
};

} // namespace brimly
