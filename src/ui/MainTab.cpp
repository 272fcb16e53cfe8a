/*
 * Maps each MainTab to its stable raw identifier, display title and symbol name, and lists the
 * tabs in display order. fromRawValue inverts rawValue by scanning all(), so only tabs listed
 * there can be parsed back from their identifier.
 */
#include "ui/MainTab.h"

namespace brimly::MainTabs {

QList<MainTab> all()
{
    // This order is the tab bar order and also numbers the Ctrl shortcuts in
    // MainWindowModel::tabCommands.
    return {MainTab::dashboard, MainTab::apps, MainTab::analytics, MainTab::speedTest,
            MainTab::devices};
}

QString rawValue(MainTab tab)
{
    switch (tab) {
    case MainTab::dashboard:
        return QStringLiteral("dashboard");
    case MainTab::apps:
        return QStringLiteral("apps");
    case MainTab::analytics:
        return QStringLiteral("analytics");
    case MainTab::speedTest:
        return QStringLiteral("speedTest");
    case MainTab::devices:
        return QStringLiteral("devices");
    }
    // Reached only for a value outside the enumerators, giving an empty string; title() and
    // symbol() do the same.
    return {};
}

std::optional<MainTab> fromRawValue(const QString &raw)
{
    for (MainTab tab : all()) {
        // Exact, case-sensitive match; any other string yields nullopt.
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

QString title(MainTab tab)
{
    switch (tab) {
    case MainTab::dashboard:
        return QStringLiteral("Dashboard");
    case MainTab::apps:
        return QStringLiteral("Apps");
    case MainTab::analytics:
        return QStringLiteral("Analytics");
    case MainTab::speedTest:
        return QStringLiteral("Speed Test");
    case MainTab::devices:
        return QStringLiteral("Devices");
    }
    return {};
}

QString symbol(MainTab tab)
{
    switch (tab) {
    case MainTab::dashboard:
        return QStringLiteral("gauge");
    case MainTab::apps:
        return QStringLiteral("stack");
    case MainTab::analytics:
        return QStringLiteral("chart.bar");
    case MainTab::speedTest:
        return QStringLiteral("speedometer");
    case MainTab::devices:
        return QStringLiteral("devices");
    }
    return {};
}

} // namespace brimly::MainTabs
