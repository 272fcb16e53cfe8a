#pragma once

#include <QString>

namespace brimly {

// Where Brimly keeps its files: ~/.local/share/Brimly and ~/.config/Brimly by default.
namespace AppPaths {

// The per-user data directory ("Application Support"), without the Brimly component.
QString applicationSupportDirectory();
// applicationSupportDirectory() + "/Brimly".
QString dataDirectory();
// The per-user configuration directory holding settings.json.
QString configDirectory();
// The per-user autostart directory (~/.config/autostart).
QString autostartDirectory();

} // namespace AppPaths

} // namespace brimly
