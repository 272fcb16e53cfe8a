/*
 * Checks peer storage on a fresh DatabaseTest database: saving and re-saving peers, the outgoing
 * and incoming sequence counters, per-day usage rows, updates to name, host and last-seen time,
 * and deletion.
 */
#include "sync/PeerTables.h"

#include "support/DatabaseTest.h"

using namespace brimly;
using namespace brimly::test;

using PeerTablesTest = DatabaseTest;

// Re-saving an existing id replaces the name and the signing key. It keeps the original pairedAt,
// the host and the last-seen time, and both sequence counters carry on.
TEST_F(PeerTablesTest, SavingAPeerAgainKeepsPairingHostAndCounters)
{
    TrustedPeer first = makePeer(QStringLiteral("p1"), QStringLiteral("Old"), 100);
    first.lastKnownHost = QStringLiteral("10.0.0.5");
    first.lastSeenAt = 150;
    db.savePeer(first);
    // A peer's first outgoing number is 1.
    EXPECT_EQ(db.nextOutgoingSeq(QStringLiteral("p1")), 1);
    EXPECT_TRUE(db.recordIncomingSeqIfNewer(QStringLiteral("p1"), 5));

    TrustedPeer again = makePeer(QStringLiteral("p1"), QStringLiteral("New"), 999);
    again.publicKeyRawRepresentation = QByteArray(64, 'z');
    db.savePeer(again);

    const auto stored = db.peer(QStringLiteral("p1"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->deviceName, QStringLiteral("New"));
    EXPECT_EQ(stored->publicKeyRawRepresentation, QByteArray(64, 'z'));
    // The original pairedAt of 100 survives even though the second save carried 999.
    EXPECT_EQ(stored->pairedAt, 100);
    EXPECT_EQ(stored->lastKnownHost, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(stored->lastSeenAt, 150);
    EXPECT_EQ(db.nextOutgoingSeq(QStringLiteral("p1")), 2);
    EXPECT_FALSE(db.recordIncomingSeqIfNewer(QStringLiteral("p1"), 5));
}

TEST_F(PeerTablesTest, SequenceNumbersRejectReplayAndUnknownPeers)
{
    db.savePeer(makePeer(QStringLiteral("p1"), QStringLiteral("A"), 1));
    struct Case {
        const char *device;
        std::int64_t seq;
        bool accepted;
    };
    // Cases run in order: 5 is new, a repeat of 5 is refused, 6 is newer, 4 is older, and any
    // number from an unknown device is refused.
    const Case cases[] = {
        {"p1", 5, true}, {"p1", 5, false}, {"p1", 6, true}, {"p1", 4, false}, {"nobody", 100, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(db.recordIncomingSeqIfNewer(QString::fromLatin1(c.device), c.seq), c.accepted) << c.device << c.seq;

    // An unknown device gets 1 on every call and no peer row, so its counter is never stored.
    EXPECT_EQ(db.nextOutgoingSeq(QStringLiteral("nobody")), 1);
    EXPECT_EQ(db.nextOutgoingSeq(QStringLiteral("nobody")), 1);
    EXPECT_FALSE(db.peer(QStringLiteral("nobody")));
    // The outgoing counter is separate from the incoming numbers recorded above and starts at 1.
    EXPECT_EQ(db.nextOutgoingSeq(QStringLiteral("p1")), 1);
    EXPECT_EQ(db.nextOutgoingSeq(QStringLiteral("p1")), 2);
    EXPECT_EQ(db.nextOutgoingSeq(QStringLiteral("p1")), 3);
}

TEST_F(PeerTablesTest, PeerUsageReplacesAndIsDeletedWithThePeer)
{
    db.savePeer(makePeer(QStringLiteral("p2"), QStringLiteral("B"), 20));
    // Saved after p2 but with an earlier pairedAt.
    db.savePeer(makePeer(QStringLiteral("p1"), QStringLiteral("A"), 10));
    db.upsertPeerUsageDaily(QStringLiteral("p1"), QStringLiteral("2024-01-02"), 1, 1);
    // A second upsert for the same peer and day replaces that row, giving 7 and 8, not sums.
    db.upsertPeerUsageDaily(QStringLiteral("p1"), QStringLiteral("2024-01-02"), 7, 8);
    db.upsertPeerUsageDaily(QStringLiteral("p1"), QStringLiteral("2024-01-01"), 3, 3);
    db.upsertPeerUsageDaily(QStringLiteral("p2"), QStringLiteral("2024-01-02"), 9, 9);

    const auto p1 = db.peerUsageDaily(QStringLiteral("p1"));
    ASSERT_EQ(p1.size(), 2);
    // Rows come back in ascending date order, although the earlier day was inserted last.
    EXPECT_EQ(p1[0].date, QStringLiteral("2024-01-01"));
    EXPECT_EQ(p1[1], (PeerDailyUsage {QStringLiteral("p1"), QStringLiteral("2024-01-02"), 7, 8}));
    // One row per peer for the given day.
    EXPECT_EQ(db.allPeerUsage(QStringLiteral("2024-01-02")).size(), 2);
    EXPECT_EQ(db.allPeers().front().deviceId, QStringLiteral("p1")); // earliest paired first

    db.renamePeer(QStringLiteral("p1"), QStringLiteral("Renamed"));
    // Setting the host alone leaves lastSeenAt unset.
    db.updatePeerHost(QStringLiteral("p1"), QStringLiteral("fe80::1"));
    db.updatePeerLastSeen(QStringLiteral("p2"), QStringLiteral("10.1.1.1"), 77);
    EXPECT_EQ(db.peer(QStringLiteral("p1"))->deviceName, QStringLiteral("Renamed"));
    EXPECT_EQ(db.peer(QStringLiteral("p1"))->lastKnownHost, QStringLiteral("fe80::1"));
    EXPECT_FALSE(db.peer(QStringLiteral("p1"))->lastSeenAt);
    EXPECT_EQ(db.peer(QStringLiteral("p2"))->lastSeenAt, 77);

    db.deletePeer(QStringLiteral("p1"));
    EXPECT_FALSE(db.peer(QStringLiteral("p1")));
    EXPECT_TRUE(db.peerUsageDaily(QStringLiteral("p1")).isEmpty());
    // Deleting p1 removes only its own usage rows.
    EXPECT_EQ(db.peerUsageDaily(QStringLiteral("p2")).size(), 1);
}
