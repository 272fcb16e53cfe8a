/*
 * Builds the network sandbox by running iproute2 commands in turn through runCommand, which runs
 * each program to completion with stdout and stderr merged. create checks for root and the ip
 * tool, moves this process into a new network namespace, then creates the named far namespace, the
 * veth pair between the two, their addresses and their default routes. The object keeps only the
 * far namespace's name and this side's interface name; farCommand prefixes `ip netns exec <name>`,
 * and the destructor deletes that namespace.
 */
#include "support/NetworkSandbox.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <sched.h>
#include <unistd.h>

namespace brimly::test {

bool runCommand(const QStringList &argv, QString *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(argv.first(), argv.mid(1));
    // Gives up after 30 seconds; the child is killed and waited for so it does not outlive the
    // call, and the result is false, as it is for a program that never started.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

std::unique_ptr<NetworkSandbox> NetworkSandbox::create(QString *whyNot, const QString &localInterface,
                                                       const QString &farInterface)
{
    auto fail = [&](const QString &why) -> std::unique_ptr<NetworkSandbox> {
        if (whyNot)
            *whyNot = why;
        return nullptr;
    };
    if (::geteuid() != 0)
        return fail(QStringLiteral("not running as root"));
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (ip.isEmpty())
        return fail(QStringLiteral("iproute2 (ip) is not installed"));
    // This cannot be undone: from here on the process stays in the new namespace whether or not
    // the later steps succeed.
    if (::unshare(CLONE_NEWNET) != 0)
        return fail(QStringLiteral("unshare(CLONE_NEWNET) failed"));

    std::unique_ptr<NetworkSandbox> box(new NetworkSandbox);
    // The process id keeps names apart between test processes running at once, because ip netns
    // names are not private to one process; pid 4242 gives brimly-test-4242.
    box->m_farName = QStringLiteral("brimly-test-%1").arg(::getpid());
    const QString far = box->m_farName;
    box->m_localName = localInterface;
    const QString local = localInterface;
    const QString remote = farInterface;
    // Order matters: the far namespace must exist before the veth peer can be moved into it, and
    // each interface must exist before it gets an address; `brd +` derives the broadcast address
    // from the /24 prefix.
    const QList<QStringList> steps = {
        {ip, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
        {ip, QStringLiteral("netns"), QStringLiteral("add"), far},
        {ip, QStringLiteral("link"), QStringLiteral("add"), local, QStringLiteral("type"),
         QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), remote,
         QStringLiteral("netns"), far},
        {ip, QStringLiteral("addr"), QStringLiteral("add"), localAddress() + QStringLiteral("/24"),
         QStringLiteral("brd"), QStringLiteral("+"), QStringLiteral("dev"), local},
        {ip, QStringLiteral("link"), QStringLiteral("set"), local, QStringLiteral("up")},
        {ip, QStringLiteral("-n"), far, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
         QStringLiteral("up")},
        {ip, QStringLiteral("-n"), far, QStringLiteral("addr"), QStringLiteral("add"),
         farAddress() + QStringLiteral("/24"), QStringLiteral("brd"), QStringLiteral("+"), QStringLiteral("dev"),
         remote},
        {ip, QStringLiteral("-n"), far, QStringLiteral("link"), QStringLiteral("set"), remote, QStringLiteral("up")},
        // A default route lets 255.255.255.255 leave through this link only, never a real link;
        // on both sides, so either may broadcast.
        {ip, QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("dev"), local},
        {ip, QStringLiteral("-n"), far, QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
         QStringLiteral("dev"), remote},
    };
    for (const QStringList &step : steps) {
        QString out;
        // The first failing step stops setup, its command line and trimmed output become the
        // reason, and destroying box on return still deletes the far namespace.
        if (!runCommand(step, &out))
            return fail(step.join(QLatin1Char(' ')) + QStringLiteral(": ") + out.trimmed());
    }
    return box;
}

NetworkSandbox::~NetworkSandbox()
{
    runCommand({QStandardPaths::findExecutable(QStringLiteral("ip")), QStringLiteral("netns"),
                QStringLiteral("del"), m_farName});
}

QStringList NetworkSandbox::farCommand(const QStringList &argv) const
{
    return QStringList {QStandardPaths::findExecutable(QStringLiteral("ip")), QStringLiteral("netns"),
                        QStringLiteral("exec"), m_farName}
        + argv;
}

} // namespace brimly::test
