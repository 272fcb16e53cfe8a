/*
 * Keeps each secret as one file in a private folder, named from the percent-encoded service and
 * account. write creates the folder with mode 0700 and then replaces the item through
 * writeFileAtomically; read tells a missing file apart from any other failure, so callers never
 * take an error for absence; remove counts an already missing file as success. Failures are logged
 * on the secrets category or returned as text.
 */
#include "platform/linux/FileSecureStore.h"

#include "platform/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimly {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Makes a finished rename survive a power cut.
void syncDirectory(const QByteArray &directory)
{
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

FileSecureStore::FileSecureStore(QString directory)
    : m_directory(std::move(directory))
{
}

QString FileSecureStore::itemPath(const QString &service, const QString &account) const
{
    // Percent-encoding keeps slashes and other special characters out of the file name, so every
    // item lands directly in the store folder.
    const QByteArray name = QUrl::toPercentEncoding(service) + "__" + QUrl::toPercentEncoding(account);
    return m_directory + QLatin1Char('/') + QString::fromLatin1(name);
}

bool FileSecureStore::ensureDirectory() const
{
    // mkpath succeeds on an existing folder; chmod then forces 0700 even on a folder created
    // earlier with wider permissions.
    if (!QDir().mkpath(m_directory))
        return false;
    return ::chmod(QFile::encodeName(m_directory).constData(), 0700) == 0;
}

bool FileSecureStore::writeFileAtomically(const QString &path, const QByteArray &data)
{
    // A unique temporary file in the same directory, filled and synced, then renamed over
    // the item: the item is always either the old or the new content, never missing.
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp = target + ".tmp.XXXXXX";
    // mkostemp replaces XXXXXX with a unique suffix and creates the file exclusively; O_CLOEXEC
    // keeps the descriptor out of child processes.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        qCWarning(lcSecrets) << "Cannot create a temporary file for" << path << ":" << errnoText(errno);
        return false;
    }
    // Mode 0600 is set before any secret byte is written. The loop retries on EINTR and carries on
    // after short writes until every byte is out.
    bool ok = ::fchmod(fd, 0600) == 0;
    qsizetype written = 0;
    while (ok && written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        else
            written += n;
    }
    ok = ok && ::fsync(fd) == 0;
    // errno is saved before close can overwrite it, so the log reports the write or fsync failure;
    // after a failed rename errno is read fresh instead.
    const int savedErrno = errno;
    ::close(fd);
    if (!ok || ::rename(temp.constData(), target.constData()) != 0) {
        qCWarning(lcSecrets) << "Cannot write" << path << ":" << errnoText(ok ? errno : savedErrno);
        ::unlink(temp.constData());
        return false;
    }
    syncDirectory(QFile::encodeName(QFileInfo(path).absolutePath()));
    return true;
}

SecureReadResult FileSecureStore::read(const QString &service, const QString &account) const
{
    const QString path = itemPath(service, account);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing item (or a store directory not made yet) is an absence; anything
        // else, such as running out of descriptors, is a failure to read.
        if (errno == ENOENT)
            return SecureReadResult::notFound();
        return SecureReadResult::failed(QStringLiteral("cannot open %1: %2").arg(path, errnoText(errno)));
    }
    QByteArray data;
    char buffer[4096];
    for (;;) {
        // Reads in 4096-byte chunks until end of file, retrying on EINTR; a read error closes the
        // descriptor and reports a failure rather than a partial item.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return SecureReadResult::failed(QStringLiteral("cannot read %1: %2").arg(path, errnoText(error)));
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    return SecureReadResult::found(std::move(data));
}

bool FileSecureStore::write(const QString &service, const QString &account, const QByteArray &data)
{
    if (!ensureDirectory()) {
        qCWarning(lcSecrets) << "Cannot create the secure store directory" << m_directory;
        return false;
    }
    return writeFileAtomically(itemPath(service, account), data);
}

bool FileSecureStore::remove(const QString &service, const QString &account)
{
    const QString path = itemPath(service, account);
    // ENOENT counts as success, since remove only promises that no such item is left afterwards.
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return true;
    qCWarning(lcSecrets) << "Cannot remove" << path << ":" << errnoText(errno);
    return false;
}

} // namespace brimly
