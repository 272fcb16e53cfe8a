/*
 * Runs NettopTrafficSource against executable shell scripts named nettop, written into a temporary
 * directory, and checks what measure returns. That is the parsed last snapshot with one second of
 * duration, or an empty sample list when the tool is missing, prints invalid UTF-8 or random
 * bytes, hangs past its time bound, or the stop token is already triggered. Scripts report what
 * they saw by writing files next to themselves, which the tests read back through StandIn.
 */
#include "apps/NettopTrafficSource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using brimly::NettopTrafficSource;
using brimly::ProcessNetworkSample;
using brimly::ProcessTrafficReading;
using namespace std::chrono_literals;

namespace {

// A stand-in for the statistics tool: a shell script in a temporary directory.
class StandIn {
public:
    // The body follows a /bin/sh shebang, and the owner gets execute permission so the script can
    // be started directly. The script is deleted together with m_dir.
    explicit StandIn(const QByteArray &body)
    {
        m_path = m_dir.filePath(QStringLiteral("nettop"));
        QFile file(m_path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path() const { return m_path; }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QByteArray read(const QString &name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// The quoted EOF keeps the shell from expanding anything in the here-document. The first
// snapshot's 99999 counts must not appear in the result, since only the block after the last
// header counts.
const QByteArray kTwoSnapshots = "cat <<'EOF'\n"
                                 "time,,bytes_in,bytes_out,\n"
                                 "12:00:00.000001,Safari.300,99999,99999,\n"
                                 "time,,bytes_in,bytes_out,\n"
                                 "12:00:01.000001,Safari.300,1024,512,\n"
                                 "12:00:01.000001,com.apple.WebKit.Networking.301,10,20,\n"
                                 "EOF\n";

TEST(NettopTrafficSource, RunsTheToolWithItsArgumentsAndParsesTheLastSnapshot)
{
    // The script writes each argument on its own line into an args file beside itself, found
    // through dirname "$0". It also writes a line to stderr that must not reach the parsed
    // samples.
    StandIn tool("printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                 "echo 'diagnostics nobody reads' >&2\n"
                 + kTwoSnapshots);
    NettopTrafficSource source(tool.path());
    const ProcessTrafficReading reading = source.measure({});
    const QList<ProcessNetworkSample> expected = {{QStringLiteral("Safari"), 300, 1024, 512},
                                                  {QStringLiteral("com.apple.WebKit.Networking"), 301, 10, 20}};
    EXPECT_EQ(reading.samples, expected);
    EXPECT_EQ(reading.seconds, 1.0); // the bytes of the tool's one-second snapshot
    EXPECT_EQ(tool.read(QStringLiteral("args")), "-P\n-d\n-x\n-t\nexternal\n-J\nbytes_in,bytes_out\n-s\n1\n-L\n2\n");
}

TEST(NettopTrafficSource, DefaultsToTheSystemTool)
{
    EXPECT_EQ(NettopTrafficSource().executable(), QStringLiteral("/usr/bin/nettop"));
}

TEST(NettopTrafficSource, MissingToolLogsAndYieldsNothing)
{
    QTemporaryDir dir;
    NettopTrafficSource source(dir.filePath(QStringLiteral("no-such-tool")));
    testing::internal::CaptureStdout();
    const auto reading = source.measure({});
    // The failure log goes to stdout. rfind starting at position 0 matches only when the message
    // begins with the prefix.
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reading.samples.isEmpty());
    EXPECT_EQ(log.rfind("[Brimly] Failed to run nettop: ", 0), 0u) << log;
    EXPECT_EQ(log.back(), '\n');
}

TEST(NettopTrafficSource, OutputThatIsNotUtf8YieldsNothing)
{
    // The escape \351 puts a lone byte above 0x7F, with no continuation byte, into a name, which
    // is not valid UTF-8. The well-formed ok.8 row is dropped too, so the whole output is
    // discarded.
    StandIn tool("printf 'time,,bytes_in,bytes_out,\\ntime,,bytes_in,bytes_out,\\nt,caf\\351.7,1,2\\nt,ok.8,3,4\\n'\n");
    EXPECT_TRUE(NettopTrafficSource(tool.path()).measure({}).samples.isEmpty());
}

TEST(NettopTrafficSource, GarbageOutputYieldsNothing)
{
    // tr strips NUL bytes from the 200,000 random bytes.
    StandIn tool("head -c 200000 /dev/urandom | tr -d '\\000'; echo\n");
    EXPECT_TRUE(NettopTrafficSource(tool.path()).measure({}).samples.isEmpty());
}

TEST(NettopTrafficSource, HungToolIsKilledAtTheBoundAndYieldsNothing)
{
    // exec replaces the shell with sleep under the same pid, so the pid file names the very
    // process that must be killed.
    StandIn tool("echo $$ > \"$(dirname \"$0\")/pid\"\n"
                 "echo 'time,,bytes_in,bytes_out,'\n"
                 "exec sleep 600\n");
    NettopTrafficSource source(tool.path(), 500ms);
    EXPECT_TRUE(source.measure({}).samples.isEmpty());
    const pid_t pid = tool.read(QStringLiteral("pid")).trimmed().toInt();
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing; it only tests whether the process still exists.
    EXPECT_NE(::kill(pid, 0), 0) << "the tool is still running";
}

TEST(NettopTrafficSource, StopRequestEndsARunEarly)
{
    StandIn tool("exec sleep 600\n");
    NettopTrafficSource source(tool.path()); // the 10 s bound is not reached
    std::stop_source stop;
    // The stop is requested before measure starts, so the run must end without waiting out the
    // 600-second sleep.
    stop.request_stop();
    EXPECT_TRUE(source.measure(stop.get_token()).samples.isEmpty());
}

} // namespace
