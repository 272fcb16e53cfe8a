#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

namespace brimly::test {

// Counts how often a file appears under its name, by a rename onto it or by linking a finished
// temporary file in, which is how every atomic save ends, so a test can tell how many times a
// store wrote the file.
class FileReplacementWatch {
public:
    FileReplacementWatch(const QString &directory, const QByteArray &fileName)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_fileName(fileName)
    {
        m_watching = m_fd >= 0
            && ::inotify_add_watch(m_fd, QFile::encodeName(directory).constData(), IN_MOVED_TO | IN_CREATE) >= 0;
    }
    ~FileReplacementWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileReplacementWatch(const FileReplacementWatch &) = delete;
    FileReplacementWatch &operator=(const FileReplacementWatch &) = delete;

    bool isWatching() const { return m_watching; }

    // Replacements since the previous call.
    int take()
    {
        int count = 0;
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char *p = buffer; p < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                if (event->len && QByteArray(event->name) == m_fileName)
                    ++count;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int m_fd;
    QByteArray m_fileName;
    bool m_watching = false;
};

} // namespace brimly::test
