/*
 * Checks, inside the sandbox the macro sets up, that no " eth0:" link is listed and that a UDP
 * broadcast to port 47001 reaches a socket bound on all IPv4 addresses.
 */
#include "support/NetworkSandbox.h"

#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace brimly::test;

TEST(NetworkSandbox, BroadcastStaysInsideTheSandbox)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    QString routes;
    ASSERT_TRUE(runCommand({QStringLiteral("ip"), QStringLiteral("-o"), QStringLiteral("link")}, &routes));
    EXPECT_FALSE(routes.contains(QStringLiteral(" eth0:"))) << routes.toStdString();

    QUdpSocket receiver;
    // ShareAddress with ReuseAddressHint lets the bind succeed even when another socket already
    // holds the same port.
    ASSERT_TRUE(receiver.bind(QHostAddress::AnyIPv4, 47001, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    QUdpSocket sender;
    ASSERT_EQ(sender.writeDatagram("hello", QHostAddress::Broadcast, 47001), 5);
    ASSERT_TRUE(receiver.waitForReadyRead(3000));
    QByteArray buf(16, 0);
    EXPECT_EQ(receiver.readDatagram(buf.data(), buf.size()), 5);
}
