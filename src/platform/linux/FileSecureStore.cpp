#include "platform/linux/FileSecureStore.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimly {

FileSecureStore::FileSecureStore(QString directory)
    : m_directory(std::move(directory))
{
}

QString FileSecureStore::itemPath(const QString &service, const QString &account) const
{
    const QByteArray name = QUrl::toPercentEncoding(service) + "__" + QUrl::toPercentEncoding(account);
    return m_directory + QLatin1Char('/') + QString::fromLatin1(name);
}

bool FileSecureStore::ensureDirectory() const
{
    if (!QDir().mkpath(m_directory))
        return false;
    return ::chmod(QFile::encodeName(m_directory).constData(), 0700) == 0;
}

bool FileSecureStore::writeFileAtomically(const QString &path, const QByteArray &data)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp";
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            ::unlink(temp.constData());
            return false;
        }
        written += n;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

std::optional<QByteArray> FileSecureStore::read(const QString &service, const QString &account) const
{
    QFile file(itemPath(service, account));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool FileSecureStore::write(const QString &service, const QString &account, const QByteArray &data)
{
    if (!ensureDirectory())
        return false;
    return writeFileAtomically(itemPath(service, account), data);
}

bool FileSecureStore::remove(const QString &service, const QString &account)
{
    const QString path = itemPath(service, account);
    return !QFile::exists(path) || QFile::remove(path);
}

} // namespace brimly
