#pragma once

#include "app/Frontend.h"

#include <QString>

namespace brimly::Launcher {

// Parses the command line, takes the single-instance lock, builds the delegate and runs the
// event loop. desktop is null in the lean `brimly` binary, which starts no window itself: a
// windowed run replaces it with the desktop binary, so headless runs and terminal commands
// never load the desktop libraries.
int run(int argc, char **argv, const DesktopFactory *desktop);

// The `brimly` command (what autostart entries start), seen from either binary.
QString launcherPath();
// The desktop binary beside it.
QString desktopBinaryPath();

} // namespace brimly::Launcher
