// The far host of the router end-to-end test: the fake router's JSON endpoint plus a data port
// standing in for the internet behind it. Whatever it serves is added to the router's counters,
// as a router counts what it forwards. Run inside the test's own network namespace.
//
//   fake_router_host --listen ADDRESS --port P --data-port D --password PW
//
// A client of the data port sends "N M\n" and gets N bytes; M more bytes are counted as traffic
// the router forwarded to another device. Prints "ready" once listening and "polled K" after
// the K-th live-traffic request.

#include "support/FakeZteRouter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

using brimly::test::FakeZteRouter;

namespace {

constexpr double kMiB = 1048576.0;
constexpr int kLiveTrafficCmd = 205;

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("address"), QStringLiteral("address"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("router port"), QStringLiteral("port"));
    const QCommandLineOption dataPort(QStringLiteral("data-port"), QStringLiteral("data port"), QStringLiteral("port"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("admin password"), QStringLiteral("text"));
    parser.addOptions({listen, port, dataPort, password});
    parser.process(app);

    const QHostAddress address(parser.value(listen));
    FakeZteRouter router;
    router.setPassword(parser.value(password));
    QTcpServer data;
    if (address.isNull() || !router.listen(address, quint16(parser.value(port).toUInt()))
        || !data.listen(address, quint16(parser.value(dataPort).toUInt()))) {
        std::fprintf(stderr, "fake_router_host: cannot listen on %s\n", qPrintable(parser.value(listen)));
        return 1;
    }

    quint64 forwarded = 0;
    QObject::connect(&data, &QTcpServer::newConnection, &data, [&] {
        while (QTcpSocket *socket = data.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                if (!socket->canReadLine())
                    return;
                const QList<QByteArray> request = socket->readLine().trimmed().split(' ');
                const qint64 size = request.value(0).toLongLong();
                const quint64 otherDevice = request.value(1).toULongLong();
                const QByteArray chunk(64 * 1024, 'x');
                for (qint64 left = size; left > 0; left -= chunk.size())
                    socket->write(chunk.constData(), std::min<qint64>(left, chunk.size()));
                // Counted once everything has gone out, so a reading never splits a transfer.
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [&, socket, size, otherDevice] {
                    if (socket->bytesToWrite() > 0 || socket->property("counted").toBool())
                        return;
                    socket->setProperty("counted", true);
                    forwarded += quint64(size) + otherDevice;
                    router.setCounters(double(forwarded) / kMiB, 0, double(forwarded) / kMiB);
                    say("served " + QByteArray::number(forwarded));
                    socket->disconnectFromHost();
                });
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });

    // Told as each request arrives: polling the request log would cost this process more CPU
    // than the client it serves, and more the longer it runs.
    int polls = 0;
    QObject::connect(&router, &FakeZteRouter::requestReceived, &router, [&](int cmd) {
        if (cmd == kLiveTrafficCmd)
            say("polled " + QByteArray::number(++polls));
    });
    say("ready");
    return app.exec();
}
