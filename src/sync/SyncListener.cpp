#include "sync/SyncListener.h"

#include "sync/SyncTransportError.h"

#include <QSslSocket>
#include <QTcpServer>

#include <unistd.h>

namespace brimly {

namespace {

// A server that leaves each accepted descriptor to the listener instead of queueing a plain
// TCP socket.
class DescriptorServer final : public QTcpServer {
public:
    explicit DescriptorServer(std::function<void(qintptr)> handler)
        : m_handler(std::move(handler))
    {
    }

protected:
    void incomingConnection(qintptr socketDescriptor) override { m_handler(socketDescriptor); }

private:
    std::function<void(qintptr)> m_handler;
};

} // namespace

SyncListener::SyncListener() = default;

SyncListener::~SyncListener() = default;

quint16 SyncListener::start(const TLSIdentity &identity, const TLSPinning &pinning, std::optional<quint16> fixedPort)
{
    TLSParameters parameters = makeTLSParameters(identity, pinning);
    auto server = std::make_unique<DescriptorServer>([this](qintptr descriptor) { accept(descriptor); });
    const quint16 port = fixedPort && *fixedPort != 0 ? *fixedPort : 0;
    if (!server->listen(m_address, port))
        throw SyncSocketError(server->serverError(), server->errorString());
    m_parameters = std::move(parameters);
    m_server = std::move(server);
    return m_server->serverPort();
}

void SyncListener::stop()
{
    if (m_server)
        m_server->close();
    m_server.reset();
}

void SyncListener::accept(qintptr socketDescriptor)
{
    auto socket = std::make_unique<QSslSocket>();
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        ::close(static_cast<int>(socketDescriptor));
        return;
    }
    if (!onNewConnection || !m_parameters) {
        socket->abort();
        return;
    }
    m_parameters->applyTo(*socket);
    socket->startServerEncryption();
    onNewConnection(std::make_unique<SyncConnection>(std::move(socket)));
}

} // namespace brimly
