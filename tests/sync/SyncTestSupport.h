#pragma once

#include "platform/linux/FileSecureStore.h"
#include "support/TaskAwait.h"
#include "sync/SyncDebugLog.h"
#include "sync/TLSIdentity.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace brimly::test {

inline QString syncLog()
{
    QFile file(SyncDebugLog::path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Sends one datagram to the limited-broadcast address; only ever called inside a sandbox.
inline void broadcastDatagram(const QByteArray &bytes, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    ::sendto(fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    ::close(fd);
}

// A secure store whose reads or writes can be made to fail, counting what it was asked to do.
class FailingSecureStore final : public SecureStore {
public:
    explicit FailingSecureStore(SecureStore &inner)
        : m_inner(inner)
    {
    }
    bool failReads = false;
    bool failWrites = false;
    int writes = 0;
    int removes = 0;

    SecureReadResult read(const QString &service, const QString &account) const override
    {
        return failReads ? SecureReadResult::failed(QStringLiteral("injected")) : m_inner.read(service, account);
    }
    bool write(const QString &service, const QString &account, const QByteArray &data) override
    {
        ++writes;
        return !failWrites && m_inner.write(service, account, data);
    }
    bool remove(const QString &service, const QString &account) override
    {
        ++removes;
        return m_inner.remove(service, account);
    }

private:
    SecureStore &m_inner;
};

// A TLS identity kept in its own temporary secure store.
struct TestTLSIdentity {
    QTemporaryDir dir;
    FileSecureStore store {dir.filePath(QStringLiteral("secure"))};
    TLSIdentity identity = TLSIdentity::loadOrCreate(store, QStringLiteral("v2"));
};

// Makes a Qt TLS client present the identity and accept any server: another TLS stack on the
// far end of the wire, free to send whatever bytes a test needs.
inline void presentIdentity(QSslSocket &socket, const TLSIdentity &identity)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_3);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setCaCertificates({});
    configuration.setLocalCertificate(QSslCertificate(identity.certificateDer(), QSsl::Der));
    configuration.setPrivateKey(QSslKey(identity.privateKeyPem(), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey));
    socket.setSslConfiguration(configuration);
    QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&socket] { socket.ignoreSslErrors(); });
}

// A task started now and left running on the event loop, for two sides of one exchange that
// must progress together; spin until done and then read result or error.
template<typename T>
struct RunningTask {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    std::optional<QCoro::Task<>> runner;
};

template<typename T>
std::unique_ptr<RunningTask<T>> startTask(QCoro::Task<T> task)
{
    auto running = std::make_unique<RunningTask<T>>();
    running->runner.emplace(detail::capture(std::move(task), &running->result, &running->error, &running->done));
    return running;
}

} // namespace brimly::test
