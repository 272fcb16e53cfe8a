#pragma once

#include <QList>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace brimly::test {

// Uses up every file descriptor the process may open, for the life of the object, so the
// next open() fails with EMFILE as it does when a busy start-up runs out of descriptors.
// The soft limit is lowered first to keep the number of descriptors held small.
class ExhaustedDescriptors {
public:
    ExhaustedDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, 256);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            m_held.append(fd);
        }
        m_exhausted = errno == EMFILE;
    }
    ~ExhaustedDescriptors()
    {
        for (int fd : m_held)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    ExhaustedDescriptors(const ExhaustedDescriptors &) = delete;
    ExhaustedDescriptors &operator=(const ExhaustedDescriptors &) = delete;

    bool exhausted() const { return m_exhausted; }

private:
    rlimit m_saved {};
    QList<int> m_held;
    bool m_exhausted = false;
};

} // namespace brimly::test
