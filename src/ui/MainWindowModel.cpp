#include "ui/MainWindowModel.h"

#include "ui/AppNavigation.h"
#include "ui/DashboardViewModel.h"

#include <QVariantMap>

namespace brimly {

namespace {

QVariantMap tabEntry(MainTab tab)
{
    return {{QStringLiteral("raw"), MainTabs::rawValue(tab)},
            {QStringLiteral("title"), MainTabs::title(tab)},
            {QStringLiteral("symbol"), MainTabs::symbol(tab)}};
}

} // namespace

MainWindowModel::MainWindowModel(UsageStore &usage, AppSettings &settings,
                                 AppNavigation &navigation, Database &database,
                                 AppUsageSource *apps, const Clock &clock,
                                 std::shared_ptr<AppIconCache> icons, bool syncAvailable,
                                 QObject *parent)
    : QObject(parent)
    , m_navigation(navigation)
    , m_visibleTabs(visibleTabs(builtTabs(), syncAvailable))
{
    DashboardViewModel::Actions actions;
    actions.openSettings = [&navigation] { navigation.setShowSettings(true); };
    if (syncAvailable)
        actions.openDevices = [&navigation] { navigation.setSelectedTab(MainTab::devices); };
    m_dashboard = new DashboardViewModel(usage, settings, database, apps, clock, std::move(icons),
                                         std::move(actions), this);

    m_dashboardRefresh.setInterval(DashboardViewModel::kRefreshIntervalMs);
    connect(&m_dashboardRefresh, &QTimer::timeout, m_dashboard, &DashboardViewModel::refresh);
    connect(&m_navigation, &AppNavigation::selectedTabChanged, this,
            &MainWindowModel::displayedTabChanged);
}

MainWindowModel::~MainWindowModel() = default;

QSet<MainTab> MainWindowModel::builtTabs()
{
    return {MainTab::dashboard};
}

QList<MainTab> MainWindowModel::visibleTabs(const QSet<MainTab> &built, bool syncAvailable)
{
    QList<MainTab> tabs;
    for (MainTab tab : MainTabs::all()) {
        if (!built.contains(tab) || (tab == MainTab::devices && !syncAvailable))
            continue;
        tabs.append(tab);
    }
    return tabs;
}

MainTab MainWindowModel::displayedTab(MainTab selected, const QList<MainTab> &visible)
{
    if (visible.contains(selected) || visible.isEmpty())
        return selected;
    return visible.first();
}

MainTab MainWindowModel::displayedTab() const
{
    return displayedTab(m_navigation.selectedTab(), m_visibleTabs);
}

QVariantList MainWindowModel::tabs() const
{
    QVariantList list;
    for (MainTab tab : m_visibleTabs)
        list.append(tabEntry(tab));
    return list;
}

QVariantList MainWindowModel::tabCommands() const
{
    QVariantList list;
    int number = 1;
    for (MainTab tab : MainTabs::all()) {
        QVariantMap entry = tabEntry(tab);
        entry.insert(QStringLiteral("shortcut"), QStringLiteral("Ctrl+%1").arg(number++));
        list.append(entry);
    }
    return list;
}

QString MainWindowModel::displayedTabRawValue() const
{
    return MainTabs::rawValue(displayedTab());
}

QObject *MainWindowModel::navigationObject() const
{
    return &m_navigation;
}

QObject *MainWindowModel::dashboardObject() const
{
    return m_dashboard;
}

void MainWindowModel::start()
{
    m_dashboard->refresh();
    m_dashboardRefresh.start();
}

} // namespace brimly
