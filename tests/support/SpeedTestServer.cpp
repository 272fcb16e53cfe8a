/*
 * Serves the speed test over plain sockets with a hand-written HTTP/1.1 parser. Each accepted
 * socket has a Connection record, and onReadable and pump are handed to acceptConnections with the
 * server. onReadable buffers the header, records the request and discards any body; startResponse
 * writes the head and leaves the zeros to pump, or to a timer for a slow download. finishResponse
 * ends a response and, if bytes of a next request wait, schedules onReadable again, so requests on
 * one kept-alive connection are answered in turn.
 */
#include "support/SpeedTestServer.h"

#include "support/AcceptConnections.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <memory>

#include <sys/socket.h>

namespace brimly::test {

namespace {

// Caps both a single write and the unsent bytes left queued in the socket, and sets the size of
// the shared zero buffer.
constexpr qint64 kWriteAhead = 256 * 1024;
constexpr qint64 kStallAfter = 64 * 1024;
constexpr qint64 kResetAfter = 256 * 1024;
// A slow transfer writes once per tick: at 500000 bytes per second that is 10000 bytes every 20
// ms.
constexpr int kSlowTickMs = 20;
const QByteArray kZeros(kWriteAhead, '\0');

} // namespace

struct SpeedTestServer::Connection {
    QTcpSocket *socket = nullptr;
    // Unparsed bytes: the pending header, and after parsing whatever followed the body, which is
    // the start of a pipelined request.
    QByteArray header;
    bool inBody = false;
    QString method;
    QString path;
    qint64 bodyLeft = 0;      // upload bytes still to read
    qint64 bodyReceived = 0;
    qint64 toSend = 0;        // download bytes still to write
    qint64 sent = 0;
    bool sending = false;
    Behaviour behaviour = Behaviour::normal;
    qint64 rate = 0;
    QTimer *slowTimer = nullptr;
};

SpeedTestServer::SpeedTestServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &SpeedTestServer::accept);
}

SpeedTestServer::~SpeedTestServer() = default;

bool SpeedTestServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server->listen(address, port);
}

quint16 SpeedTestServer::port() const
{
    return m_server->serverPort();
}

QString SpeedTestServer::baseURL() const
{
    QHostAddress address = m_server->serverAddress();
    // A server bound to any address is reached through 127.0.0.1.
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4)
        address = QHostAddress::LocalHost;
    return QStringLiteral("http://%1:%2").arg(address.toString()).arg(port());
}

QByteArray SpeedTestServer::configPointingHere(qint64 downloadSizeBytes, int sampleIntervalMillis, int latencySamples) const
{
    return QStringLiteral(R"({"downloadBaseURL": "%1/__down", "uploadURL": "%1/__up", "latencyURL": "%1/__down?bytes=0",
"downloadSizeBytes": %2, "sampleIntervalMillis": %3, "latencySamples": %4})")
        .arg(baseURL())
        .arg(downloadSizeBytes)
        .arg(sampleIntervalMillis)
        .arg(latencySamples)
        .toUtf8();
}

void SpeedTestServer::setDownload(Behaviour behaviour, qint64 bytesPerSecond)
{
    m_download = behaviour;
    m_downloadRate = bytesPerSecond;
}

void SpeedTestServer::setUpload(Behaviour behaviour, qint64 bytesPerSecond)
{
    m_upload = behaviour;
    m_uploadRate = bytesPerSecond;
}

void SpeedTestServer::accept()
{
    test::acceptConnections(*m_server, this, &SpeedTestServer::onReadable, &SpeedTestServer::pump);
}

void SpeedTestServer::onReadable(Connection *c)
{
    QTcpSocket *s = c->socket;
    // Also runs with an empty socket while a buffered next request waits and nothing is being
    // sent.
    while (s->bytesAvailable() > 0 || (!c->inBody && !c->sending && !c->header.isEmpty())) {
        if (!c->inBody) {
            if (c->sending)
                return; // pipelined request: after this response
            c->header += s->read(s->bytesAvailable());
            const qsizetype end = c->header.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray rest = c->header.mid(end + 4);
            const QList<QByteArray> lines = c->header.left(end).split('\n');
            c->header = rest;
            // Trimming drops the \r before splitting; other header lines are trimmed below. A
            // missing Content-Length means no body.
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            c->method = QString::fromLatin1(requestLine.value(0));
            const QUrl url(QString::fromLatin1(requestLine.value(1)));
            c->path = url.path();
            c->bodyLeft = 0;
            for (const QByteArray &line : lines) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                    c->bodyLeft = line.mid(colon + 1).trimmed().toLongLong();
            }
            // Counted by path alone, so /__down?bytes=0 and /__down?bytes=1048576 both count as
            // /__down.
            m_requestCounts[c->path] += 1;
            c->bodyReceived = 0;
            c->toSend = 0;
            c->sent = 0;
            if (c->path == QLatin1String("/__down"))
                c->toSend = QUrlQuery(url).queryItemValue(QStringLiteral("bytes")).toLongLong();
            // Only /__up takes the upload settings; every other path, the configuration file
            // included, uses the download ones.
            c->behaviour = c->path == QLatin1String("/__up") ? m_upload : m_download;
            c->rate = c->path == QLatin1String("/__up") ? m_uploadRate : m_downloadRate;
            c->inBody = true;
            // What followed the header is body.
            const qint64 taken = std::min<qint64>(rest.size(), c->bodyLeft);
            c->bodyLeft -= taken;
            c->bodyReceived += taken;
            m_bytesUploaded += c->path == QLatin1String("/__up") ? taken : 0;
            c->header = rest.mid(taken);
        }
        if (c->bodyLeft > 0) {
            if (c->path == QLatin1String("/__up") && c->behaviour == Behaviour::stall && c->bodyReceived >= kStallAfter) {
                // Leaving bytes unread with a one-byte read buffer lets TCP back-pressure halt the
                // client. The check comes before each read of whatever is available, so more than
                // 64 KiB may already have been read.
                s->setReadBufferSize(1);
                return;
            }
            if (c->path == QLatin1String("/__up") && c->behaviour == Behaviour::reset && c->bodyReceived >= kResetAfter) {
                reset(s);
                return;
            }
            const qint64 chunk = s->skip(std::min(c->bodyLeft, s->bytesAvailable()));
            c->bodyLeft -= chunk;
            c->bodyReceived += chunk;
            if (c->path == QLatin1String("/__up"))
                m_bytesUploaded += chunk;
        }
        if (c->bodyLeft == 0) {
            c->inBody = false;
            startResponse(c);
        } else if (s->bytesAvailable() == 0) {
            return;
        }
    }
}

void SpeedTestServer::startResponse(Connection *c)
{
    c->sending = true;
    // The config path answers 404 while no body is set, /__up answers "ok", /__down sends an empty
    // body with Content-Length set to the requested count, and any other path gets 404.
    auto respond = [this, c] {
        QByteArray body;
        QByteArray type = "application/octet-stream";
        int status = 200;
        if (c->path == QLatin1String("/speedtest-config.json")) {
            body = m_configBody;
            type = "application/json";
            if (body.isEmpty())
                status = 404;
        } else if (c->path == QLatin1String("/__up")) {
            body = "ok";
            type = "text/plain";
        } else if (c->path != QLatin1String("/__down")) {
            status = 404;
        }
        const qint64 length = c->path == QLatin1String("/__down") ? c->toSend : body.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found")
            + "\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(length)
            + "\r\nCache-Control: no-store\r\nConnection: keep-alive\r\n\r\n";
        c->socket->write(head + body);
        // A slow download is written only by this timer, which is parented to the socket; pump
        // sees slowTimer set and returns.
        if (c->path == QLatin1String("/__down") && c->behaviour == Behaviour::slow && c->rate > 0) {
            c->slowTimer = new QTimer(c->socket);
            connect(c->slowTimer, &QTimer::timeout, c->socket, [this, c] {
                // At most one tick's share of the rate, and nothing while 256 KiB is still queued;
                // sent is not advanced on this path.
                const qint64 n = std::min<qint64>({c->toSend, c->rate * kSlowTickMs / 1000, kWriteAhead});
                if (n > 0 && c->socket->bytesToWrite() < kWriteAhead) {
                    c->socket->write(kZeros.constData(), n);
                    c->toSend -= n;
                }
                if (c->toSend == 0) {
                    c->slowTimer->deleteLater();
                    c->slowTimer = nullptr;
                    finishResponse(c);
                }
            });
            c->slowTimer->start(kSlowTickMs);
            return;
        }
        pump(c);
    };
    if (m_responseDelayMillis > 0)
        QTimer::singleShot(m_responseDelayMillis, c->socket, respond);
    else
        respond();
}

void SpeedTestServer::pump(Connection *c)
{
    if (!c->sending || c->slowTimer)
        return;
    QTcpSocket *s = c->socket;
    while (c->toSend > 0 && s->bytesToWrite() < kWriteAhead) {
        // Checked before each chunk, so the chunk that crosses the threshold goes out whole: a
        // stalled 1 MiB download sends one 256 KiB chunk and then nothing.
        if (c->behaviour == Behaviour::stall && c->sent >= kStallAfter)
            return;
        if (c->behaviour == Behaviour::reset && c->sent >= kResetAfter) {
            reset(s);
            return;
        }
        const qint64 n = std::min(c->toSend, kWriteAhead);
        s->write(kZeros.constData(), n);
        c->toSend -= n;
        c->sent += n;
    }
    if (c->toSend == 0)
        finishResponse(c);
}

void SpeedTestServer::finishResponse(Connection *c)
{
    c->sending = false;
    c->method.clear();
    // A request that arrived while this one was answered.
    if (!c->header.isEmpty() || c->socket->bytesAvailable() > 0)
        QTimer::singleShot(0, c->socket, [this, c] { onReadable(c); });
}

void SpeedTestServer::reset(QTcpSocket *socket)
{
    // Linger with a zero time-out turns the close into a reset.
    const linger option {1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &option, sizeof option);
    // abort closes at once and discards anything still queued.
    socket->abort();
}

} // namespace brimly::test
