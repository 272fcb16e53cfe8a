/*
 * Runs the tray label for the whole session and builds the panel and the main window on demand,
 * each as a QML window from one engine that engine() creates on first use. The label's and
 * navigation's requests lead to togglePanel, openMainWindow and quit. A hidden main window is
 * deleted on the next event loop turn, and a hidden panel after kPanelReleaseDelayMs, both through
 * releaseIdleQml, which drops the engine once neither window exists. The main window's normal area
 * and maximised state are restored from and saved to the settings store through WindowGeometry.
 */
#include "ui/DesktopShell.h"

#include "platform/Logging.h"

#include "ui/AppIconCache.h"
#include "router/RouterMonitor.h"
#include "ui/AppNavigation.h"
#include "ui/DataPlanCardModel.h"
#include "ui/DashboardViewModel.h"
#include "ui/MainWindowModel.h"
#include "ui/QmlEnvironment.h"
#include "ui/RouterSectionModel.h"
#include "ui/UsageSummaryModel.h"
#include "ui/WindowGeometry.h"
#include "usage/AppSettings.h"
#include "usage/UsageStore.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmapCache>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace brimly {

DesktopShell::DesktopShell(UsageStore &usage, AppSettings &settings, AppNavigation &navigation,
                           UsageTables &database, PeerTables &peerTables, const Clock &clock,
                           DataPlanTracker &plan, AppUsageSource *apps,
                           DeviceSyncSource *devices, NotificationPreferences *notificationPreferences,
                           QObject *parent, RouterMonitor *routerMonitor)
    : QObject(parent)
    , m_usage(usage)
    , m_settings(settings)
    , m_navigation(navigation)
    , m_database(database)
    , m_peerTables(peerTables)
    , m_clock(clock)
    , m_apps(apps)
    , m_devices(devices)
    , m_notificationPreferences(notificationPreferences)
    , m_routerMonitor(routerMonitor)
    , m_label(usage)
    , m_icons(std::make_shared<AppIconCache>())
    , m_plan(new DataPlanCardModel(plan, this))
{
    // m_plan is parented to this shell, so Qt deletes it with the shell; the label, the panel and
    // the main window model all use this one instance.
    m_label.setDataPlan(m_plan);
    // Closing the window leaves the tray item running.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QmlEnvironment::configureProcess();

    // Single-shot: each hidePanel() restarts it, and showPanel() stops it, so a panel reopened
    // within the delay is kept.
    m_panelRelease.setSingleShot(true);
    m_panelRelease.setInterval(kPanelReleaseDelayMs);
    connect(&m_panelRelease, &QTimer::timeout, this, &DesktopShell::releaseIdleQml);

    m_label.setTabs(MainWindowModel::visibleTabs(MainWindowModel::builtTabs(), m_devices != nullptr));
    connect(&m_label, &MenuBarLabel::panelRequested, this, &DesktopShell::togglePanel);
    connect(&m_label, &MenuBarLabel::openDashboardRequested, this, &DesktopShell::openMainWindow);
    connect(&m_label, &MenuBarLabel::settingsRequested, &m_navigation, &AppNavigation::openSettings);
    connect(&m_label, &MenuBarLabel::tabRequested, &m_navigation, &AppNavigation::open);
    connect(&m_label, &MenuBarLabel::quitRequested, this, &DesktopShell::quit);
    connect(&m_navigation, &AppNavigation::mainWindowRequested, this, &DesktopShell::openMainWindow);
}

DesktopShell::~DesktopShell()
{
    // The QPointer members read null for anything already released, so each delete here hits a
    // live object or does nothing.
    delete m_mainWindow;
    delete m_windowModel;
    delete m_panel;
    delete m_panelSummary;
    delete m_engine;
}

void DesktopShell::setRouterMonitor(RouterMonitor *monitor)
{
    m_routerMonitor = monitor;
    if (m_windowModel)
        m_windowModel->dashboard().router().setMonitor(monitor);
}

void DesktopShell::start()
{
    m_label.show();
    if (!m_settings.hasCompletedOnboarding())
        openMainWindow();
}

QQmlEngine &DesktopShell::engine()
{
    // Created on first use and kept until releaseIdleQml() deletes it and resets the pointer.
    if (!m_engine) {
        m_engine = new QQmlEngine(this);
        QmlEnvironment::prepareEngine(*m_engine, m_icons);
    }
    return *m_engine;
}

QQuickWindow *DesktopShell::createWindow(const QString &file, const QVariantMap &properties)
{
    QQmlComponent component(&engine(), QmlEnvironment::screenUrl(file));
    // Creating from a component that failed to load crashes in Qt 6.4.
    QObject *object = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
    // A root object that is not a window is deleted here, so callers get either a window or
    // nullptr.
    auto *window = qobject_cast<QQuickWindow *>(object);
    if (!window) {
        qCWarning(lcUi).noquote() << "Cannot load" << file << component.errorString();
        delete object;
    }
    return window;
}

void DesktopShell::openMainWindow()
{
    if (!m_mainWindow) {
        m_windowModel = new MainWindowModel(m_usage, m_settings, m_navigation, m_database, m_peerTables, m_apps,
                                            m_clock, *m_plan, m_icons, m_devices,
                                            m_notificationPreferences, this, m_routerMonitor);
        m_windowModel->setRouterSettingsFactory(m_routerSettingsFactory);
        // Filled before the first frame, so the window never flashes its empty texts.
        m_windowModel->start();
        m_mainWindow = createWindow(QStringLiteral("MainWindowView.qml"),
                                    {{QStringLiteral("windowModel"), QVariant::fromValue<QObject *>(m_windowModel)}});
        // On failure the model goes too, and releaseIdleQml() drops the engine that createWindow()
        // just made, unless the panel still uses it.
        if (!m_mainWindow) {
            delete m_windowModel;
            releaseIdleQml();
            return;
        }
        // Closing shows up here as hiding: the geometry is saved while the window still exists,
        // and only then are the window and its model freed.
        connect(m_mainWindow, &QWindow::visibleChanged, this, [this](bool visible) {
            if (visible)
                return;
            saveGeometry();
            // Released after the close has finished delivering its events.
            QMetaObject::invokeMethod(this, &DesktopShell::releaseMainWindow, Qt::QueuedConnection);
        });
        connect(m_windowModel, &MainWindowModel::quitRequested, this, &DesktopShell::quit);
        // restoreGeometry() also shows the window, so the first open returns here; later calls
        // only bring the existing window forward.
        restoreGeometry();
        return;
    }
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->requestActivate();
}

void DesktopShell::restoreGeometry()
{
    // The primary screen's area goes first in the list, followed by every other screen's.
    QList<QRect> available;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        available.append(primary->availableGeometry());
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            available.append(screen->availableGeometry());
    }
    const std::optional<WindowGeometry> saved = WindowGeometry::load(m_settings.store());
    const QRect normal = WindowGeometry::placement(saved ? std::optional<QRect>(saved->normal) : std::nullopt,
                                                   available, m_mainWindow->minimumSize());
    m_mainWindow->setGeometry(normal);
    m_normalGeometry = normal;
    // The area it has when not maximised, for the next start.
    connect(m_mainWindow, &QWindow::xChanged, this, &DesktopShell::noteNormalGeometry);
    connect(m_mainWindow, &QWindow::yChanged, this, &DesktopShell::noteNormalGeometry);
    connect(m_mainWindow, &QWindow::widthChanged, this, &DesktopShell::noteNormalGeometry);
    connect(m_mainWindow, &QWindow::heightChanged, this, &DesktopShell::noteNormalGeometry);
    // Leaving the maximised state goes back to the area it had, also when it opened maximised.
    connect(m_mainWindow, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        // Only a return to the plain state is handled, and only when a normal area is known and
        // differs from the current one.
        if (state == Qt::WindowNoState && !m_normalGeometry.isEmpty() && m_mainWindow->geometry() != m_normalGeometry)
            m_mainWindow->setGeometry(m_normalGeometry);
    });
    if (saved && saved->maximized)
        m_mainWindow->showMaximized();
    else
        m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->requestActivate();
}

// Called on every move and resize; maximised, minimised or hidden states are not recorded, so
// saveGeometry() stores the area to go back to.
void DesktopShell::noteNormalGeometry()
{
    // Passing sizes below the minimum belong to a change of state, not to the user.
    if (m_mainWindow && m_mainWindow->windowStates() == Qt::WindowNoState && m_mainWindow->isVisible()
        && m_mainWindow->width() >= m_mainWindow->minimumWidth() && m_mainWindow->height() >= m_mainWindow->minimumHeight())
        m_normalGeometry = m_mainWindow->geometry();
}

void DesktopShell::saveGeometry()
{
    // Nothing is saved before a normal area has been recorded; otherwise that area is stored
    // together with whether the window is maximised now.
    if (!m_mainWindow || m_normalGeometry.isEmpty())
        return;
    WindowGeometry {m_normalGeometry, m_mainWindow->windowStates().testFlag(Qt::WindowMaximized)}.save(m_settings.store());
}

void DesktopShell::closeMainWindow()
{
    if (m_mainWindow)
        m_mainWindow->close();
}

void DesktopShell::releaseMainWindow()
{
    // The window may have been shown again between the hide and this queued call, and a visible
    // one is kept. Deleting through the QPointers nulls them, which lets releaseIdleQml() drop the
    // engine.
    if (!m_mainWindow || m_mainWindow->isVisible())
        return;
    delete m_mainWindow;
    delete m_windowModel;
    releaseIdleQml();
}

void DesktopShell::togglePanel(const QRect &anchor)
{
    if (m_panel && m_panel->isVisible()) {
        hidePanel();
        return;
    }
    // A tray click while the panel is focused first deactivates it, which hides it through
    // panelActiveChanged(); this guard stops that same click from reopening it.
    if (m_panelHiddenAt.isValid() && m_panelHiddenAt.elapsed() < kReopenGuardMs)
        return;
    showPanel(anchor);
}

void DesktopShell::showPanel(const QRect &anchor)
{
    m_panelRelease.stop();
    if (!m_panel) {
        m_panelSummary = new UsageSummaryModel(m_usage, this);
        m_panel = createWindow(QStringLiteral("MenuBarContentView.qml"),
                               {{QStringLiteral("summary"), QVariant::fromValue<QObject *>(m_panelSummary)},
                                {QStringLiteral("plan"), QVariant::fromValue<QObject *>(m_plan)}});
        if (!m_panel) {
            delete m_panelSummary;
            releaseIdleQml();
            return;
        }
        // The QML root's own signals are not declared on QQuickWindow, so these two are connected
        // by name at run time.
        connect(m_panel, SIGNAL(openDashboardRequested()), this, SLOT(panelOpenDashboard()));
        connect(m_panel, SIGNAL(quitRequested()), this, SLOT(quit()));
        connect(m_panel, &QWindow::activeChanged, this, &DesktopShell::panelActiveChanged);
    }
    // Refreshed on each opening, so a new day shows even when no traffic has updated the tracker
    // since.
    m_plan->refresh();
    // Reset so the panel closes only after it has been active once, not on an inactive notice that
    // comes before it gains focus.
    m_panelWasActive = false;
    // The screen comes from the icon's centre, or from the pointer when no anchor is given, then
    // falls back to the primary screen; with no screen at all the panel keeps its last position.
    const QScreen *screen = QGuiApplication::screenAt(anchor.isValid() ? anchor.center() : QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        m_panel->setPosition(panelPosition(anchor, QCursor::pos(), m_panel->size(),
                                           screen->availableGeometry()));
    m_panel->show();
    m_panel->raise();
    m_panel->requestActivate();
}

void DesktopShell::hidePanel()
{
    if (!m_panel || !m_panel->isVisible())
        return;
    m_panel->hide();
    // The hide time feeds the reopen guard, and the timer releases the panel's QML after
    // kPanelReleaseDelayMs unless the panel is shown again.
    m_panelHiddenAt.start();
    m_panelRelease.start();
}

void DesktopShell::panelActiveChanged()
{
    // Like a menu, the panel closes when the user clicks elsewhere.
    if (m_panel->isActive())
        m_panelWasActive = true;
    else if (m_panelWasActive)
        hidePanel();
}

void DesktopShell::panelOpenDashboard()
{
    hidePanel();
    openMainWindow();
}

void DesktopShell::quit()
{
    // A hidden window has already saved its geometry in its visibleChanged handler.
    if (m_mainWindow && m_mainWindow->isVisible())
        saveGeometry();
    // Usage is flushed before quitRequested, so the owner's termination steps run after the data
    // is written.
    m_usage.flush();
    Q_EMIT quitRequested();
}

void DesktopShell::releaseIdleQml()
{
    // Only a hidden panel is deleted; the QPointers then read null, so the check below sees what
    // is really left.
    if (m_panel && !m_panel->isVisible()) {
        m_panelRelease.stop();
        delete m_panel;
        delete m_panelSummary;
    }
    if (!m_engine || m_mainWindow || m_panel)
        return;
    delete m_engine;
    m_engine = nullptr;
    QPixmapCache::clear();
#ifdef __GLIBC__
    // Hand the freed QML heap back to the system so a tray-only run stays small.
    malloc_trim(0);
#endif
    Q_EMIT qmlReleased();
}

QPoint DesktopShell::panelPosition(const QRect &anchor, const QPoint &pointer, const QSize &size,
                                   const QRect &available)
{
    constexpr int gap = 6;
    constexpr int margin = 8;
    const QRect target = anchor.isValid() ? anchor : QRect(pointer, QSize(1, 1));
    // Example: anchor QRect(1800, 0, 24, 24) in an available area of (0, 0, 1920, 1080) with a
    // 360×480 panel has centre (1811, 11), so x = 1631; 11 is above the area's centre 539, so y =
    // 23 + 1 + 6 = 30.
    int x = target.center().x() - size.width() / 2;
    // Below an item in the upper half of the screen (a top panel), above it otherwise.
    int y = target.center().y() < available.center().y() ? target.bottom() + 1 + gap
                                                         : target.top() - gap - size.height();
    // The upper bounds keep the right and bottom margins, and std::max keeps them from falling
    // below the lower bound, as std::clamp requires, when the panel is larger than the area. In
    // the example x becomes 1552 and y stays 30.
    x = std::clamp(x, available.left() + margin,
                   std::max(available.left() + margin, available.right() + 1 - margin - size.width()));
    y = std::clamp(y, available.top() + margin,
                   std::max(available.top() + margin, available.bottom() + 1 - margin - size.height()));
    return {x, y};
}

} // namespace brimly
