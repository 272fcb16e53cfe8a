/*
 * Entry point of the build without a frontend factory: the launcher gets none.
 */
#include "app/Launcher.h"

int main(int argc, char **argv)
{
    return brimly::Launcher::run(argc, argv, nullptr);
}
