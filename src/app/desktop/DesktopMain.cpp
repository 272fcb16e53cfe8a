/*
 * Entry point of the windowed build: runs the launcher with the desktop factory.
 */
#include "app/Launcher.h"
#include "app/desktop/DesktopFrontend.h"

int main(int argc, char **argv)
{
    return brimly::Launcher::run(argc, argv, &brimly::DesktopFrontend::entry());
}
