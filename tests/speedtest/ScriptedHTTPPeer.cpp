/*
 * Implements the scripted loopback peer. Each accepted connection reads one request head, then
 * discards the announced body while counting it. The request is recorded and the script is asked
 * for an answer, which is written as given. pump then streams the requested zero bytes, keeping
 * only about kWriteAhead bytes queued at a time. Once everything is flushed, it ends the
 * connection by close, reset or stall. Input arriving after the answer has begun is skipped.
 */
#include "ScriptedHTTPPeer.h"

#include "support/AcceptConnections.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>

#include <sys/socket.h>

namespace brimly::test {

namespace {

// The most bytes pump queues on a socket before waiting for its next call; kZeros is the 64 KiB
// block those writes repeat.
constexpr qint64 kWriteAhead = 256 * 1024;
const QByteArray kZeros(64 * 1024, '\0');

} // namespace

// head gathers bytes until the blank line. inBody and bodyLeft then track the body still to
// discard. answering, zerosLeft, end and ended track the reply.
struct ScriptedHTTPPeer::Connection {
    QTcpSocket *socket = nullptr;
    QByteArray head;
    bool inBody = false;
    qint64 bodyLeft = 0;
    Request request;
    bool answering = false;
    qint64 zerosLeft = 0;
    Answer::End end = Answer::End::close;
    bool ended = false;
};

// Case-insensitive lookup that returns the first matching field's value, or an empty array when no
// field matches.
QByteArray ScriptedHTTPPeer::Request::header(const QByteArray &name) const
{
    for (const auto &field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return {};
}

ScriptedHTTPPeer::ScriptedHTTPPeer(Script script, std::optional<QSslConfiguration> tls, QObject *parent)
    : QObject(parent)
    , m_script(std::move(script))
    , m_tls(tls.has_value())
{
    // With a TLS configuration a QSslServer is used, so accepted sockets speak TLS; otherwise a
    // plain QTcpServer is used.
    if (tls) {
        auto *server = new QSslServer(this);
        server->setSslConfiguration(*tls);
        m_server = server;
    } else {
        m_server = new QTcpServer(this);
    }
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &ScriptedHTTPPeer::accept);
}

ScriptedHTTPPeer::~ScriptedHTTPPeer() = default;

bool ScriptedHTTPPeer::listen()
{
    return m_server->listen(QHostAddress::LocalHost);
}

quint16 ScriptedHTTPPeer::port() const
{
    return m_server->serverPort();
}

QString ScriptedHTTPPeer::url(const QString &path, const QString &host) const
{
    return QStringLiteral("%1://%2:%3%4").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), host).arg(port()).arg(path);
}

QByteArray ScriptedHTTPPeer::head(int status, const QByteArray &reason, const QByteArray &fields)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n" + fields + "\r\n";
}

void ScriptedHTTPPeer::accept()
{
    test::acceptConnections(*m_server, this, &ScriptedHTTPPeer::onReadable, &ScriptedHTTPPeer::pump);
}

void ScriptedHTTPPeer::onReadable(Connection *c)
{
    QTcpSocket *s = c->socket;
    if (c->answering) {
        s->skip(s->bytesAvailable());
        return;
    }
    if (!c->inBody) {
        c->head += s->read(s->bytesAvailable());
        const qsizetype end = c->head.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Bytes after the blank line already belong to the body and are counted against
        // Content-Length below.
        const QByteArray rest = c->head.mid(end + 4);
        // Splitting on LF leaves a CR at the end of each line. trimmed() strips it from the
        // request line and from values.
        const QList<QByteArray> lines = c->head.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        c->request.method = requestLine.value(0);
        c->request.target = requestLine.value(1);
        for (const QByteArray &line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            // colon > 0 skips lines that have no colon or an empty name, so such lines are ignored
            // rather than rejected.
            if (colon > 0)
                c->request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        // A missing or non-numeric Content-Length gives 0, so the request is complete as soon as
        // its head is.
        c->bodyLeft = c->request.header("Content-Length").toLongLong();
        c->inBody = true;
        // If 10 body bytes arrived with the head and Content-Length is 4, only 4 are counted; the
        // other 6 are dropped with the head buffer.
        const qint64 taken = std::min<qint64>(rest.size(), c->bodyLeft);
        c->bodyLeft -= taken;
        c->request.bodyBytes += taken;
    }
    const qint64 skipped = s->skip(std::min(c->bodyLeft, s->bytesAvailable()));
    c->bodyLeft -= std::max<qint64>(skipped, 0);
    c->request.bodyBytes += std::max<qint64>(skipped, 0);
    if (c->bodyLeft > 0)
        return;
    m_requests.append(c->request);
    // The script runs only once the whole announced body has been received, so it sees the final
    // bodyBytes.
    const Answer answer = m_script(c->request);
    c->answering = true;
    c->zerosLeft = answer.zeros;
    c->end = answer.end;
    s->write(answer.literal);
    pump(c);
}

void ScriptedHTTPPeer::pump(Connection *c)
{
    if (!c->answering || c->ended)
        return;
    QTcpSocket *s = c->socket;
    // With 5,000,000 zeros left, each pass writes up to 65,536 bytes until 256 KiB are queued. A
    // later pump call writes more as the socket drains.
    while (c->zerosLeft > 0 && s->bytesToWrite() < kWriteAhead) {
        const qint64 n = std::min<qint64>(c->zerosLeft, kZeros.size());
        s->write(kZeros.constData(), n);
        c->zerosLeft -= n;
    }
    // The end is taken only when no zeros remain and the socket has flushed everything queued.
    if (c->zerosLeft > 0 || s->bytesToWrite() > 0)
        return;
    // One answer per connection: anything after it is ignored.
    c->ended = true;
    // Not from inside the socket's own signal: a TLS socket does not survive that.
    QMetaObject::invokeMethod(s, [s, end = c->end] {
        switch (end) {
        case Answer::End::close:
            s->disconnectFromHost();
            break;
        case Answer::End::reset: {
            // Linger with a zero time-out turns the close into a reset.
            const linger option {1, 0};
            ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &option, sizeof option);
            s->abort();
            break;
        }
        case Answer::End::stall:
            break;
        }
    }, Qt::QueuedConnection);
}

} // namespace brimly::test
