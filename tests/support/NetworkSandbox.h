#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace brimly::test {

// Moves the calling test process into a fresh network namespace, so nothing it sends can
// leave the machine, and links it to a second namespace (the "far host") by a veth pair:
//   this process: lo up, veth0 = 10.213.0.1/24
//   far host:     lo up, veth1 = 10.213.0.2/24  (run programs there with farCommand())
// Each side has a default route over the link, so broadcasts stay on it.
// Needs root and iproute2; create() returns null with a reason where namespaces cannot be
// made, and the test then skips. Call it before any thread or socket exists.
class NetworkSandbox {
public:
    // localInterface names this side's end of the link ("eth0" makes it a counted link).
    // farInterface names the far host's end ("eth0" there makes the far host count it too).
    static std::unique_ptr<NetworkSandbox> create(QString *whyNot, const QString &localInterface = QStringLiteral("veth0"),
                                                  const QString &farInterface = QStringLiteral("veth1"));
    ~NetworkSandbox();

    static QString localAddress() { return QStringLiteral("10.213.0.1"); }
    static QString farAddress() { return QStringLiteral("10.213.0.2"); }
    QString localInterface() const { return m_localName; }

    QString farNamespace() const { return m_farName; }
    // Program and arguments that run `argv` inside the far host.
    QStringList farCommand(const QStringList &argv) const;

private:
    NetworkSandbox() = default;
    QString m_farName;
    QString m_localName;
};

// Runs a command to completion; true when it exits with status 0.
bool runCommand(const QStringList &argv, QString *output = nullptr);

} // namespace brimly::test

#define BRIMLY_REQUIRE_NETWORK_SANDBOX(var)                                                     \
    QString var##WhyNot;                                                                        \
    auto var = ::brimly::test::NetworkSandbox::create(&var##WhyNot);                            \
    if (!var)                                                                                   \
    GTEST_SKIP() << "network namespace unavailable: " << var##WhyNot.toStdString()
