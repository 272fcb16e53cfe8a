/*
 * Checks that the sync debug log sits at sync.log in the temporary home's data directory. Each
 * write must append exactly one line, prefixed by a second-precision UTC timestamp ending in Z,
 * with non-ASCII text kept as UTF-8.
 */
#include "sync/SyncDebugLog.h"

#include "support/TempDir.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

TEST(SyncDebugLog, AppendsOneUtcStampedLinePerCall)
{
    TempHome home;
    EXPECT_EQ(SyncDebugLog::path(), home.dataDir() + QStringLiteral("/sync.log"));
    SyncDebugLog::write(QStringLiteral("[Alerts] first"));
    SyncDebugLog::write(QStringLiteral("second: ü"));
    QFile f(SyncDebugLog::path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Anchored at both ends, so an extra, missing or reordered line fails the match.
    static const QRegularExpression line(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z \\[Alerts\\] first\\n"
                       "\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z second: ü\\n$"));
    EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
}
