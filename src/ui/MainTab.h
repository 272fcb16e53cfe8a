#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace brimly {

// The main window's tabs, in display order.
enum class MainTab { dashboard, apps, analytics, speedTest, devices };

namespace MainTabs {

QList<MainTab> all();
// Stable identifier used by QML and menus: "dashboard", "apps", "analytics", "speedTest", "devices".
QString rawValue(MainTab tab);
std::optional<MainTab> fromRawValue(const QString &raw);
QString title(MainTab tab);
// Name of the symbol drawn for the tab (see Symbol.qml).
QString symbol(MainTab tab);

} // namespace MainTabs

} // namespace brimly
