/*
 * Tests how SqliteConnection opens a database file. Paths it cannot write are refused with a
 * DatabaseOpenError that names the path. ReadOnly access reads beside a separate writing
 * connection, and it leaves a missing, older or damaged file byte for byte as it was. Reads that
 * fail in ReadOnly access report through lastFailure() instead of throwing, and the tests compare
 * file bytes before and after to show nothing was written.
 */
#include "storage/SqliteConnection.h"

#include "support/QueryNumber.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing file compares
// equal to an empty one.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(SqliteConnection, UnwritableFilesAndPathsAreRefusedWithThePath)
{
    TempHome home;
    // The file is created through a normal connection before its write bit is removed, so the
    // refusal concerns an existing database and not a missing one.
    const QString readOnly = home.file(QStringLiteral("ro.sqlite3"));
    { SqliteConnection created(readOnly); }
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
    const QString missingDir = home.file(QStringLiteral("no/such/dir/usage.sqlite3"));

    for (const QString &path : {readOnly, missingDir}) {
        try {
            SqliteConnection db(path);
            // Checked only after the constructor succeeded: a process running as root ignores
            // permission bits, so only for the read-only file and only as root is a successful
            // open accepted.
            if (path == readOnly && ::geteuid() == 0)
                continue; // root may write anyway
            ADD_FAILURE() << "opened " << path.toStdString();
        } catch (const DatabaseOpenError &e) {
            // The message must be exactly this prefix followed by the path as given.
            EXPECT_EQ(QString::fromStdString(e.what()), QStringLiteral("Unable to open database at ") + path);
        }
    }
}

TEST(SqliteConnection, ReadOnlyReadsBesideAWriterAndChangesNothing)
{
    TempHome home;
    const QString path = home.file(QStringLiteral("usage.sqlite3"));
    TestDatabase writer(path);
    writer.recordSample(1'700'000'000, QStringLiteral("combined"), 10, 1);
    writer.savePeer(makePeer(QStringLiteral("p1"), QStringLiteral("Phone"), 10));

    // Opened after the writer made its tables and rows, so the reader finds both.
    SqliteConnection reader(path, SqliteConnection::Access::ReadOnly);
    EXPECT_TRUE(reader.isReadOnly());
    UsageTables usage(reader);
    PeerTables peers(reader);
    EXPECT_EQ(usage.allDailyTotals().size(), 1);
    // A successful read leaves no failure recorded.
    EXPECT_FALSE(reader.lastFailure());
    EXPECT_EQ(peers.peersWithUsageOn(QStringLiteral("2024-01-01")).size(), 1);

    // A write through it fails and is said, and the writer's rows stay as they are.
    EXPECT_FALSE(usage.recordSample(1'700'000'100, QStringLiteral("combined"), 5, 5));
    ASSERT_TRUE(reader.lastFailure());
    writer.recordSample(1'700'000'200, QStringLiteral("combined"), 20, 2);
    // The totals are 10 + 20 and 1 + 2 from the writer's two samples: the reader's refused 5, 5
    // sample is absent, and the writer's later row is seen through the same read-only connection.
    EXPECT_EQ(usage.bytesInRange(0, 1'800'000'000), (UsageTotals {30, 3}));
}

TEST(SqliteConnection, ReadOnlyNeverCreatesMovesOrCompletesAFile)
{
    TempHome home;
    // No file: an open failure, and nothing created.
    const QString missing = home.file(QStringLiteral("missing.sqlite3"));
    // Constructing on a missing path in ReadOnly access throws instead of creating the file.
    EXPECT_THROW(SqliteConnection(missing, SqliteConnection::Access::ReadOnly), DatabaseOpenError);
    EXPECT_FALSE(QFile::exists(missing));

    // A file from before pairing existed: its missing tables are reported, not made.
    const QString older = home.file(QStringLiteral("older.sqlite3"));
    { SqliteConnection created(older); }
    // Bytes are taken before the read-only open so that any write, even to the header alone, shows
    // up in the comparison below.
    const QByteArray olderBytes = bytesOf(older);
    {
        SqliteConnection reader(older, SqliteConnection::Access::ReadOnly);
        PeerTables peers(reader);
        EXPECT_TRUE(peers.allPeers().isEmpty());
        ASSERT_TRUE(reader.lastFailure());
        // The failure must be classed as a missing table, and its message is printed if it is not.
        EXPECT_TRUE(reader.lastFailure()->missingTable()) << reader.lastFailure()->message.toStdString();
    }
    // No schema objects at all, so the read-only connection made none of the tables it looked for.
    EXPECT_EQ(queryNumber(older, "SELECT count(*) FROM sqlite_master"), 0);
    EXPECT_EQ(bytesOf(older), olderBytes);

    // A damaged file: the read fails and says why; the file stays where and as it was.
    const QString damaged = home.file(QStringLiteral("damaged.sqlite3"));
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x' and no SQLite header.
        f.write(QByteArray(8192, 'x'));
    }
    // Either outcome is accepted: the open throws, or it succeeds and the first read comes back
    // empty with a failure recorded.
    try {
        SqliteConnection reader(damaged, SqliteConnection::Access::ReadOnly);
        EXPECT_TRUE(UsageTables(reader).allDailyTotals().isEmpty());
        EXPECT_TRUE(reader.lastFailure());
    } catch (const DatabaseOpenError &) {
    }
    EXPECT_EQ(bytesOf(damaged), QByteArray(8192, 'x'));
    EXPECT_EQ(QDir(home.path()).entryList({QStringLiteral("*corrupt*")}, QDir::Files), QStringList());
}
