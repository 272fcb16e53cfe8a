/*
 * Builds a fake /proc of directories, comm files and fd symlinks under a temporary home, and
 * checks how ProcSocketOwners maps socket inodes to owning processes. Owners are found by pid and
 * name, and unknown inodes stay unresolved without forcing another scan. New inodes are searched
 * for first in earlier owners and in newly started processes, as processesRead shows.
 */
#include "platform/linux/ProcSocketOwners.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace brimly;

namespace {

// The latest possible time point, so no resolve call here is cut short by its deadline.
const auto kNoDeadline = std::chrono::steady_clock::time_point::max();

// A /proc of plain files and fd links: "socket:[N]" links need no real socket behind them.
class FakeProc {
public:
    QString root() const { return m_home.file(QStringLiteral("proc")); }
    // fd 0 always links to /dev/null, so every process has one descriptor that is not a socket.
    // Socket links start at fd 1, and comm ends with a newline.
    void process(int pid, const QByteArray &comm, const QList<std::uint32_t> &sockets)
    {
        const QString dir = root() + QStringLiteral("/%1").arg(pid);
        QDir().mkpath(dir + QStringLiteral("/fd"));
        QFile file(dir + QStringLiteral("/comm"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(comm + "\n");
        int fd = 0;
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), dir + QStringLiteral("/fd/%1").arg(fd++)));
        for (const std::uint32_t inode : sockets)
            addSocket(pid, inode, fd++);
    }
    void addSocket(int pid, std::uint32_t inode, int fd)
    {
        ASSERT_TRUE(QFile::link(QStringLiteral("socket:[%1]").arg(inode),
                                root() + QStringLiteral("/%1/fd/%2").arg(pid).arg(fd)));
    }

private:
    test::TempHome m_home;
};

TEST(ProcSocketOwners, FindsOwnersAndRemembersSocketsNobodyReadableHolds)
{
    FakeProc proc;
    proc.process(10, "curl", {1001, 1002});
    proc.process(20, "firefox-bin", {2001});
    ProcSocketOwners owners(proc.root());
    // Inode 9999 belongs to no process and stays unresolved, yet resolve still succeeds.
    ASSERT_TRUE(owners.resolve({1002, 2001, 9999}, {}, kNoDeadline));
    ASSERT_NE(owners.owner(1002), nullptr);
    EXPECT_EQ(owners.owner(1002)->pid, 10);
    EXPECT_EQ(owners.owner(1002)->name, QStringLiteral("curl"));
    EXPECT_EQ(owners.owner(2001)->name, QStringLiteral("firefox-bin"));
    EXPECT_EQ(owners.owner(9999), nullptr);
    EXPECT_TRUE(owners.resolve({1002, 2001, 9999}, {}, kNoDeadline));
    EXPECT_EQ(owners.scans(), 1); // nothing new: no second scan
}

TEST(ProcSocketOwners, NewSocketsAreLookedForInLikelyProcessesFirst)
{
    FakeProc proc;
    // Forty idle processes make a full scan read far more processes than the 1 to 3 each case
    // below allows.
    for (int pid = 100; pid < 140; ++pid)
        proc.process(pid, "idle", {});
    proc.process(150, "browser", {5001});
    proc.process(160, "mailer", {6001});
    ProcSocketOwners owners(proc.root());
    ASSERT_TRUE(owners.resolve({5001}, {}, kNoDeadline));
    ASSERT_TRUE(owners.resolve({6001}, {}, kNoDeadline));

    struct Case {
        const char *what;
        int pid;
        std::uint32_t inode;
        bool newProcess;
        std::uint64_t mostRead;
    } const cases[] = {
        {"the process that found a socket last", 160, 6002, false, 1},
        {"an earlier socket owner", 150, 5002, false, 2},
        {"a process started since the last scan", 170, 7001, true, 3},
    };
    for (const Case &c : cases) {
        if (c.newProcess)
            proc.process(c.pid, "fresh", {c.inode});
        else
            proc.addSocket(c.pid, c.inode, 50);
        const std::uint64_t before = owners.processesRead();
        ASSERT_TRUE(owners.resolve({c.inode}, {}, kNoDeadline)) << c.what;
        ASSERT_NE(owners.owner(c.inode), nullptr) << c.what;
        EXPECT_EQ(owners.owner(c.inode)->pid, c.pid) << c.what;
        EXPECT_LE(owners.processesRead() - before, c.mostRead) << c.what;
    }
}

} // namespace
