/*
 * Tests the `--plan` command of the built binary against a data plan stored in settings.json. The
 * fixture writes usage samples around a billing cycle start a few days in the past, with a TZ=UTC
 * environment so that the command and the fixture agree on calendar days. Each test writes a plan,
 * runs `--plan` with or without `--json`, and checks used bytes, cycle dates, days left and the
 * projected pace. It also checks the message shown when no plan is set, and that the command works
 * while a `--headless` instance runs.
 */
#include "BrimlyProcess.h"

#include "storage/SqliteConnection.h"
#include "usage/UsageTables.h"

#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Byte counts here use binary gigabytes, so 10 GB of allowance means 10 × 2^30 bytes.
constexpr qint64 GiB = 1'073'741'824;

QProcessEnvironment utcEnvironment(const TempHome &home)
{
    QProcessEnvironment env = environmentFor(home);
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    // Nothing a command starts may reach past loopback.
    env.insert(QStringLiteral("BRIMLY_API_BASE"), QStringLiteral("http://127.0.0.1:9"));
    return env;
}

CommandRun runPlan(const TempHome &home, const QStringList &arguments)
{
    return runBrimly(utcEnvironment(home), arguments);
}

// Noon keeps each sample well inside its UTC day.
std::int64_t noonUtc(const QDate &date)
{
    return QDateTime(date, QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
}

// A cycle that began some days ago on a day every month has, with history on both sides of
// its start.
class DataPlanCommandTest : public ::testing::Test {
protected:
    DataPlanCommandTest()
    {
        today = QDateTime::currentDateTimeUtc().date();
        start = today.addDays(-5);
        // Moving back 10 days instead keeps the reset day at 28 or below, a day that exists in
        // every month.
        if (start.day() > 28)
            start = today.addDays(-10);
        {
            ScopedTimeZone tz("UTC");
            QDir().mkpath(home.dataDir());
            SqliteConnection connection(home.dataDir() + QStringLiteral("/usage.sqlite3"));
            UsageTables db(connection);
            // The 50 GiB sample is one day before the cycle starts. Every total below must leave
            // it out.
            db.recordSample(noonUtc(start.addDays(-1)), QStringLiteral("combined"), 50 * GiB, 0);
            // The only sample with upload: 1 GiB down and 1 GiB up.
            db.recordSample(noonUtc(start), QStringLiteral("combined"), GiB, GiB);
            db.recordSample(noonUtc(start.addDays(1)), QStringLiteral("combined"), 2 * GiB, 0);
            // Midnight UTC today, which has always already passed when the test runs.
            db.recordSample(noonUtc(today) - 12 * 3600, QStringLiteral("combined"), GiB, 0);
        }
    }
    void writePlan(const QByteArray &json)
    {
        writeFile(home.path() + QStringLiteral("/.config/Brimly/settings.json"), json);
    }

    TempHome home;
    QDate today;
    QDate start;
};

} // namespace

TEST_F(DataPlanCommandTest, JsonFiguresOfTheCurrentCycle)
{
    writePlan(QStringLiteral(R"({"planEnabled":true,"planAllowanceGB":10,"planResetDay":%1})")
                  .arg(start.day())
                  .toUtf8());
    // Days elapsed since the start of the cycle day, read before the command runs, for example 5.5
    // at noon five days in.
    const double elapsedBefore = double(start.daysTo(QDateTime::currentDateTimeUtc().date()))
        + QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay() / 86'400'000.0;
    const CommandRun run = runPlan(home, {QStringLiteral("--plan"), QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QJsonParseError error;
    const QJsonObject plan = QJsonDocument::fromJson(run.out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();

    const QDate next = start.addMonths(1);
    // Download + upload inside the cycle: (1 + 1) + 2 + 1 = 5 GiB. That is 50% of 10 GiB, so 5 GiB
    // remain.
    EXPECT_EQ(plan.value("usedBytes").toInteger(), 5 * GiB);
    EXPECT_EQ(plan.value("allowanceBytes").toInteger(), 10 * GiB);
    EXPECT_EQ(plan.value("usedPercent").toDouble(), 50.0);
    EXPECT_EQ(plan.value("remainingBytes").toInteger(), 5 * GiB);
    EXPECT_EQ(plan.value("cycleStart").toString(), start.toString(Qt::ISODate));
    EXPECT_EQ(plan.value("cycleEnd").toString(), next.addDays(-1).toString(Qt::ISODate));
    // The cycle ends the day before the same date next month. Days left are counted up to that
    // next start.
    EXPECT_EQ(plan.value("daysLeft").toInt(), today.daysTo(next));
    EXPECT_TRUE(plan.value("countsUpload").toBool());
    // The pace depends on the hour the command ran: between the bounds of the day it ran in.
    const double cycleDays = double(start.daysTo(next));
    const double projected = plan.value("projectedBytes").toDouble();
    // The command counts whole seconds: a second or two earlier than the test read the clock.
    EXPECT_LE(projected, 5.0 * GiB / (elapsedBefore - 2.0 / 86400) * cycleDays);
    EXPECT_GE(projected, 5.0 * GiB / (elapsedBefore + 1.0 / 24) * cycleDays - 1);
    // For example, 5 GiB over 5.5 days in a 30-day cycle projects to about 27 GiB, more than the
    // 10 GiB allowance.
    EXPECT_TRUE(plan.value("projectionExceedsAllowance").toBool());

    writePlan(QStringLiteral(R"({"planEnabled":true,"planAllowanceGB":10,"planResetDay":%1,"planCountsUpload":false})")
                  .arg(start.day())
                  .toUtf8());
    const CommandRun downloadOnly = runPlan(home, {QStringLiteral("--plan"), QStringLiteral("--json")});
    // Without upload the total is 1 + 2 + 1 = 4 GiB. The 1 GiB of upload on the start day drops
    // out.
    EXPECT_EQ(QJsonDocument::fromJson(downloadOnly.out).object().value("usedBytes").toInteger(), 4 * GiB);

    const CommandRun text = runPlan(home, {QStringLiteral("--plan")});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.contains("Used:       4.00 GB of 10 GB (40%)")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("Projection: On pace for ")) << text.out.toStdString();
}

TEST_F(DataPlanCommandTest, WithoutAPlanItSaysHowToSetOne)
{
    // Cases: no plan at all, a plan enabled with no allowance, and an allowance with the plan
    // disabled. Each is treated as no plan.
    for (const QByteArray &settings : {QByteArray("{}"), QByteArray(R"({"planEnabled":true})"),
                                       QByteArray(R"({"planEnabled":false,"planAllowanceGB":10})")}) {
        writePlan(settings);
        const CommandRun run = runPlan(home, {QStringLiteral("--plan"), QStringLiteral("--json")});
        EXPECT_EQ(run.exitCode, 1) << settings.toStdString();
        // The message goes to stderr only, so a script reading the JSON from stdout gets nothing.
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.startsWith("No data plan is set. Open Brimly's settings")) << run.err.toStdString();
    }
    const CommandRun help = runPlan(home, {QStringLiteral("--help")});
    EXPECT_TRUE(help.out.contains("--plan")) << help.out.toStdString();
}

TEST_F(DataPlanCommandTest, WorksBesideARunningInstance)
{
    writePlan(QStringLiteral(R"({"planEnabled":true,"planAllowanceGB":10,"planResetDay":%1})")
                  .arg(start.day())
                  .toUtf8());
    QProcess running;
    running.setProcessEnvironment(utcEnvironment(home));
    running.start(brimlyBinary(), {QStringLiteral("--headless")});
    ASSERT_TRUE(running.waitForStarted(5000));
    waitUntilRunning(home);

    const CommandRun run = runPlan(home, {QStringLiteral("--plan"), QStringLiteral("--json")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Checks at least 5 GiB rather than exactly, because the running instance may record samples
    // of its own into the same database.
    EXPECT_GE(QJsonDocument::fromJson(run.out).object().value("usedBytes").toInteger(), 5 * GiB);

    terminate(running);
    ASSERT_TRUE(running.waitForFinished(10000));
    EXPECT_EQ(running.exitCode(), 0);
}
