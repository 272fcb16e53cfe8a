/*
 * Tests CSV export of daily totals. exportCsvCommand reads a SQLite file by path and writes to a
 * file or, for "-", to the given output device, returning an exit code and writing messages to the
 * error stream. CsvExporter::build formats the rows, and writeFile replaces a file without
 * damaging it when the write fails. LogsViewModel::exportTo exports from the history screen. The
 * fixture seeds a database in a temporary home, in Berlin time, and compares the output byte for
 * byte with a CSV file kept under the source tree.
 */
#include "ui/CsvExporter.h"
#include "ui/LogsViewModel.h"
#include "support/TestDatabase.h"

#include "support/TempDir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Returns an empty array when the file cannot be opened, which the tests use to detect a missing
// reference file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes beyond `bytes` fail with EFBIG while alive, also for root, which ignores permissions.
class FileSizeLimit {
public:
    // Only the soft limit is lowered and the hard limit is kept, so the destructor can raise it
    // again without privileges. SIGXFSZ is ignored so that an oversized write fails with EFBIG
    // instead of killing the test process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
};

class CsvExporterTest : public ::testing::Test {
protected:
    // Three days as the sampler stores them, written out of order.
    void SetUp() override
    {
        // There are three local days: 31 January, 1 February (two samples summed) and 14 February.
        // The 00:01 sample is still 13 February in UTC but lands on 14 February, as the last line
        // checked at 471 shows.
        TestDatabase database(dbPath());
        database.recordSample(localTime(2026, 2, 1, 9), QStringLiteral("combined"), 600, 200);
        // The values are far above 32 bits, so the reference file also checks that large totals
        // come out exactly.
        database.recordSample(localTime(2026, 1, 31, 23, 59), QStringLiteral("combined"), 123456789012ull, 9876543210ull);
        database.recordSample(localTime(2026, 2, 14, 0, 1), QStringLiteral("combined"), 0, 42);
        database.recordSample(localTime(2026, 2, 1, 22), QStringLiteral("combined"), 400, 300);
    }
    QString dbPath() const { return home.file(QStringLiteral("usage.sqlite3")); }
    static QByteArray expected()
    {
        // Built from the BRIMLY_SOURCE_DIR environment variable. If it is unset or wrong, the
        // result is empty and the first test's assertion fails.
        return readAll(qEnvironmentVariable("BRIMLY_SOURCE_DIR") + QStringLiteral("/tests/ui/data/history-small.csv"));
    }
    // Stands in an in-memory buffer for standard output and a string for the error stream, and
    // returns the command's exit code.
    int run(const QString &file, QByteArray *out, QString *err)
    {
        QBuffer buffer(out);
        buffer.open(QIODevice::WriteOnly);
        QTextStream errors(err);
        return exportCsvCommand(dbPath(), file, buffer, errors);
    }

    TempHome home;
    ScopedTimeZone tz {"Europe/Berlin"};
};

} // namespace

TEST_F(CsvExporterTest, CommandWritesTheWholeHistoryByteForByte)
{
    ASSERT_FALSE(expected().isEmpty());
    const QString target = home.file(QStringLiteral("out.csv"));
    QByteArray out;
    QString err;
    // Writing to a file leaves both the output and the error stream empty.
    EXPECT_EQ(run(target, &out, &err), 0);
    EXPECT_EQ(readAll(target), expected());
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(err.isEmpty());
}

TEST_F(CsvExporterTest, DashWritesToStandardOutput)
{
    QByteArray out;
    QString err;
    EXPECT_EQ(run(QStringLiteral("-"), &out, &err), 0);
    EXPECT_EQ(out, expected());
}

TEST_F(CsvExporterTest, ReadsBesideARunningInstanceAndSeesItsLatestFlush)
{
    // The running instance keeps its connection (and its write-ahead log) open.
    TestDatabase running(dbPath());
    running.recordSample(localTime(2026, 2, 14, 12), QStringLiteral("combined"), 8, 0);
    QByteArray out;
    QString err;
    ASSERT_EQ(run(QStringLiteral("-"), &out, &err), 0) << err.toStdString();
    // The row for 14 February adds the other connection's unclosed 8 download bytes to the 42
    // upload bytes already stored, giving a total of 50.
    EXPECT_TRUE(out.endsWith("2026-02-14,8,42,50\n")) << out.toStdString();
    // The export changed nothing the instance relies on.
    running.recordSample(localTime(2026, 2, 14, 13), QStringLiteral("combined"), 1, 0);
    // The instance can still write afterwards and sees its three days: 31 January, 1 February and
    // 14 February.
    EXPECT_EQ(running.allDailyTotals().size(), 3);
}

TEST_F(CsvExporterTest, MissingDatabaseIsAnErrorAndCreatesNothing)
{
    QByteArray out;
    QString err;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QTextStream errors(&err);
    const QString missing = home.file(QStringLiteral("nowhere/usage.sqlite3"));
    // Exit code 1, the path appears in the message, and the missing database file must not be
    // created by the read.
    EXPECT_EQ(exportCsvCommand(missing, QStringLiteral("-"), buffer, errors), 1);
    errors.flush();
    EXPECT_TRUE(err.contains(missing)) << err.toStdString();
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(CsvExporterTest, UnwritableTargetsReportTheErrorAndKeepTheExistingFile)
{
    const QString existing = home.file(QStringLiteral("history.csv"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("previous export\n");
    }

    // A folder that cannot exist.
    const QString inside = existing + QStringLiteral("/out.csv");
    QByteArray out;
    QString err;
    EXPECT_EQ(run(inside, &out, &err), 1);
    // The message format is "Cannot write <path>: <reason>" followed by a newline.
    EXPECT_TRUE(err.startsWith(QStringLiteral("Cannot write ") + inside + QStringLiteral(": "))) << err.toStdString();
    EXPECT_TRUE(err.endsWith(QLatin1Char('\n')));

    // The disk fills up while the replacement is written.
    const QByteArray text = CsvExporter::build(*CsvExporter::readDailyTotals(dbPath(), &err));
    std::optional<QString> failure;
    {
        // Three rows plus the header exceed 64 bytes, so the replacement cannot be fully written.
        FileSizeLimit limit(64);
        failure = CsvExporter::writeFile(existing, text);
    }
    EXPECT_TRUE(failure.has_value());
    EXPECT_EQ(readAll(existing), QByteArray("previous export\n"));
    // filter matches substrings, so any leftover temporary file with "history.csv" in its name
    // would also show up here.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("history.csv")),
              QStringList {QStringLiteral("history.csv")});
}

TEST_F(CsvExporterTest, HistoryScreenExportsEveryDayWhateverTheSearchShows)
{
    TestDatabase database(dbPath());
    LogsViewModel model(database);
    model.refresh();
    // Searching "jan" narrows the visible groups to one, but the export must still contain every
    // day.
    model.setSearchText(QStringLiteral("jan"));
    ASSERT_EQ(model.groups().size(), 1);

    const QString target = home.file(QStringLiteral("screen.csv"));
    EXPECT_TRUE(model.exportTo(QUrl::fromLocalFile(target)));
    EXPECT_EQ(readAll(target), expected());
    EXPECT_TRUE(model.exportError().isEmpty());

    // A failed export says so and leaves the earlier file as it was.
    {
        // The limit ends with this scope, so the check at 541 reads the file back without it.
        FileSizeLimit limit(64);
        EXPECT_FALSE(model.exportTo(QUrl::fromLocalFile(target)));
    }
    EXPECT_FALSE(model.exportError().isEmpty());
    EXPECT_EQ(readAll(target), expected());
    model.clearExportError();
    EXPECT_TRUE(model.exportError().isEmpty());
}

TEST(CsvExporter, EmptyHistoryIsTheHeaderLineOnly)
{
    EXPECT_EQ(CsvExporter::build({}), QByteArray("date,download_bytes,upload_bytes,total_bytes\n"));
}

// Fields that hold commas, quotes or line breaks are quoted, with inner quotes doubled. The last
// case sums two maximum 64-bit values to exactly 2 × (2^64 − 1), so the total is not formed in
// wrapping 64-bit arithmetic.
TEST(CsvExporter, DatesThatCouldSplitAFieldAreQuotedAndTotalsAreExact)
{
    struct Case {
        const char *name;
        DailyTotal row;
        QByteArray line;
    };
    const Case cases[] = {
        {"plain day key", {QStringLiteral("2026-02-01"), 1000, 500}, "2026-02-01,1000,500,1500\n"},
        {"comma", {QStringLiteral("a,b"), 1, 2}, "\"a,b\",1,2,3\n"},
        {"quotes doubled", {QStringLiteral("say \"hi\""), 0, 0}, "\"say \"\"hi\"\"\",0,0,0\n"},
        {"line breaks", {QStringLiteral("a\nb\r"), 0, 1}, "\"a\nb\r\",0,1,1\n"},
        {"total past 64 bits", {QStringLiteral("2026-03-01"), 18446744073709551615ull, 18446744073709551615ull},
         "2026-03-01,18446744073709551615,18446744073709551615,36893488147419103230\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CsvExporter::build({c.row}), "date,download_bytes,upload_bytes,total_bytes\n" + c.line) << c.name;
    }
}
