/*
 * Gives a test a tiny filesystem it can run out of: create makes a private mount namespace and
 * mounts a 1 MiB tmpfs on the directory, fill writes a filler file until writes stop succeeding,
 * release deletes that file to free the space, and the destructor detaches the mount.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace brimly::test {

// A 1 MiB tmpfs in a private mount namespace of this test process, which can be filled up.
class SmallDisk {
public:
    static std::unique_ptr<SmallDisk> create(const QString &dir, QString *whyNot)
    {
        if (::geteuid() != 0) {
            *whyNot = QStringLiteral("not running as root");
            return nullptr;
        }
        QDir().mkpath(dir);
        const QByteArray path = QFile::encodeName(dir);
        // Making / recursively private first keeps the tmpfs mount from propagating back into the
        // host's mount namespace.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", path.constData(), "tmpfs", 0, "size=1m") != 0) {
            *whyNot = QStringLiteral("cannot mount a tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return nullptr;
        }
        return std::unique_ptr<SmallDisk>(new SmallDisk(dir));
    }
    ~SmallDisk() { ::umount2(QFile::encodeName(m_dir).constData(), MNT_DETACH); }

    // Writes a filler file until the disk has no block left.
    void fill()
    {
        const int fd = ::open(QFile::encodeName(m_dir + QStringLiteral("/filler")).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Each chunk size is written until a write comes up short, then the next smaller size, so
        // the last free bytes are taken one at a time.
        for (std::size_t chunk : {std::size_t(65536), std::size_t(4096), std::size_t(1)}) {
            const QByteArray bytes(static_cast<qsizetype>(chunk), 'f');
            while (::write(fd, bytes.constData(), chunk) == static_cast<ssize_t>(chunk)) {
            }
        }
        ::close(fd);
    }
    void release() { QFile::remove(m_dir + QStringLiteral("/filler")); }

private:
    explicit SmallDisk(QString dir)
        : m_dir(std::move(dir))
    {
    }
    QString m_dir;
};

} // namespace brimly::test
