// The far side of the accuracy bench: the local speed-test peer on a given address, with a
// configuration file that points at itself.
// Usage: brimly_speedtest_peer <address> <port> <downloadSizeBytes> [latencySamples] [response delay ms]
#include "support/SpeedTestServer.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: %s <address> <port> <downloadSizeBytes> [latencySamples] [response delay ms]\n", argv[0]);
        return 2;
    }
    brimly::test::SpeedTestServer server;
    if (!server.listen(QHostAddress(args[1]), quint16(args[2].toUInt()))) {
        std::fprintf(stderr, "cannot listen on %s:%s\n", argv[1], argv[2]);
        return 1;
    }
    server.setResponseDelayMillis(args.size() > 5 ? args[5].toInt() : 0);
    server.setConfigBody(server.configPointingHere(args[3].toLongLong(), 150, args.size() > 4 ? args[4].toInt() : 5));
    std::printf("listening on %s\n", qPrintable(server.baseURL()));
    std::fflush(stdout);
    return app.exec();
}
