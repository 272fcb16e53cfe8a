#pragma once

#include <QString>

namespace brimly {

// Where Brimly keeps its files: ~/.local/share/Brimly and ~/.config/Brimly by default.
namespace AppPaths {

// The per-user data directory ("Application Support"), without the Brimly component.
QString applicationSupportDirectory();
// applicationSupportDirectory() + "/Brimly".
QString dataDirectory();
// Renames the directory of earlier versions ("Torvanel") to dataDirectory() when only the
// former exists. Runs before anything creates the data directory, or the move never happens.
void moveLegacyDataDirectory();
// The per-user configuration directory holding settings.json.
QString configDirectory();
// The per-user autostart directory (~/.config/autostart).
QString autostartDirectory();

} // namespace AppPaths

} // namespace brimly
