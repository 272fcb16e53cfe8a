/*
 * Runs a dbus-daemon child with the source tree's test configuration and hands out named
 * connections to its address; if the daemon never starts, the address stays empty. The destructor
 * closes the connections before stopping the daemon, which is killed if it ignores termination for
 * five seconds.
 */
#include "support/PrivateBus.h"

namespace brimly::test {

PrivateBus::PrivateBus()
{
    const QString config = qEnvironmentVariable("BRIMLY_SOURCE_DIR") + QStringLiteral("/tests/dbus-session.conf");
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000))
        return;
    // --print-address=1 writes the bus address to stdout, so wait until a whole line is buffered
    // or five seconds pass with nothing new.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString &name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

QDBusConnection PrivateBus::connect(const QString &name)
{
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace brimly::test
