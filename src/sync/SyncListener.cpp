#include "sync/SyncListener.h"

#include "platform/Logging.h"
#include "sync/SyncTransportError.h"
#include "sync/TlsStream.h"

#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <vector>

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

// The connections that still hold a slot. Each slot is released when its connection's ticket
// goes (first frame, cancel or destruction) or its socket closes; both are noticed lazily, on
// the next accept or sweep, so no per-connection signal or timer is needed. Only when the last
// ticket goes is the sweep stopped at once, so a connection that authenticated in time costs
// no later wake-up.
struct SyncListener::Admission {
    struct Entry {
        QPointer<TlsStream> stream;
        std::weak_ptr<void> ticket;
        QDeadlineTimer handshakeDeadline;
    };

    int limit = kDefaultPendingConnectionLimit;
    std::chrono::milliseconds handshakeTimeout = kDefaultHandshakeTimeout;
    std::vector<Entry> entries;
    QTimer sweepTimer;
    // Tickets may outlive the listener; they reach it only while this lives.
    const std::shared_ptr<Admission *> self = std::make_shared<Admission *>(this);

    Admission()
    {
        QObject::connect(&sweepTimer, &QTimer::timeout, [this] { sweep(); });
    }

    void ticketReleased()
    {
        if (std::all_of(entries.begin(), entries.end(), [](const Entry &entry) { return entry.ticket.expired(); }))
            sweepTimer.stop();
    }

    // Forgets released slots and closes connections still in their handshake past the deadline.
    void sweep()
    {
        std::erase_if(entries, [](const Entry &entry) {
            if (!entry.stream || entry.ticket.expired() || entry.stream->isClosed())
                return true;
            if (!entry.stream->isEncrypted() && entry.handshakeDeadline.hasExpired()) {
                qCDebug(lcSync) << "closing a connection that did not finish its TLS handshake in time";
                entry.stream->abort();
                return true;
            }
            return false;
        });
        if (entries.empty())
            sweepTimer.stop();
    }

    // Makes room for a new connection by closing the one that has waited longest without
    // finishing its handshake: a flood of idle connections then only ever pushes out its own
    // kind, and a paired device's connection, which completes its handshake in a round trip or
    // two, still gets in. Connections past their handshake are never pushed out.
    bool evictOldestHandshaking()
    {
        const auto oldest = std::find_if(entries.begin(), entries.end(),
                                         [](const Entry &entry) { return entry.stream && !entry.stream->isEncrypted(); });
        if (oldest == entries.end())
            return false;
        oldest->stream->abort();
        entries.erase(oldest);
        return true;
    }

    std::shared_ptr<void> admit(TlsStream *stream)
    {
        const std::weak_ptr<Admission *> owner = self;
        std::shared_ptr<void> ticket(new char, [owner](char *ticket) {
            delete ticket;
            if (const auto admission = owner.lock())
                (*admission)->ticketReleased();
        });
        entries.push_back({stream, ticket, QDeadlineTimer(handshakeTimeout)});
        if (!sweepTimer.isActive()) {
            // Closing within a fraction of the time-out late is precise enough.
            sweepTimer.start(std::clamp(handshakeTimeout / 4, std::chrono::milliseconds(10),
                                        std::chrono::milliseconds(1000)));
        }
        return ticket;
    }
};

SyncListener::SyncListener()
    : m_admission(std::make_unique<Admission>())
{
}

SyncListener::~SyncListener() = default;

void SyncListener::setPendingConnectionLimit(int limit)
{
    m_admission->limit = std::max(limit, 0);
}

void SyncListener::setHandshakeTimeout(std::chrono::milliseconds timeout)
{
    m_admission->handshakeTimeout = timeout;
}

int SyncListener::pendingConnectionCount()
{
    m_admission->sweep();
    return static_cast<int>(m_admission->entries.size());
}

quint16 SyncListener::start(const TLSIdentity &identity, const TLSPinning &pinning, std::optional<quint16> fixedPort)
{
    TLSParameters parameters = makeTLSParameters(identity, pinning);
    auto server = std::make_unique<DescriptorServer>([this](qintptr descriptor) { accept(descriptor); });
    const quint16 port = fixedPort && *fixedPort != 0 ? *fixedPort : 0;
    server->setProxy(QNetworkProxy::NoProxy);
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
    m_admission->sweep();
    if (!onNewConnection || !m_parameters || m_admission->limit == 0
        || (static_cast<qsizetype>(m_admission->entries.size()) >= m_admission->limit
            && !m_admission->evictOldestHandshaking())) {
        ::close(static_cast<int>(socketDescriptor));
        return;
    }
    auto socket = std::make_unique<QTcpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        ::close(static_cast<int>(socketDescriptor));
        return;
    }
    // Bounds what the socket buffers ahead of the TLS layer.
    socket->setReadBufferSize(64 * 1024);
    auto stream = std::make_unique<TlsStream>(std::move(socket), *m_parameters, TlsStream::Side::server);
    std::shared_ptr<void> ticket = m_admission->admit(stream.get());
    onNewConnection(std::make_unique<SyncConnection>(std::move(stream), std::move(ticket)));
}

} // namespace brimly
