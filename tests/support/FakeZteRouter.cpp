/*
 * Serves the fake router's HTTP endpoint. onConnection registers each accepted socket with a
 * receive buffer, and onReadable cuts that buffer into complete requests by their headers and
 * Content-Length. answer logs each POST to /cgi-bin/http.cgi and builds the JSON reply from the
 * token, session and counter state, and respond frames that reply by the chosen Framing. m_buffers
 * doubles as the list of live connections: a socket leaves it on disconnect, and close,
 * closeConnections and the destructor act only on the sockets still in it.
 */
#include "support/FakeZteRouter.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace brimly::test {

namespace {

// Random bytes of the given count as lowercase hex, so 16 bytes give 32 characters.
QString randomHex(int bytes)
{
    QByteArray data(bytes, '\0');
    for (char &c : data)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(data.toHex());
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

FakeZteRouter::FakeZteRouter(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeZteRouter::onConnection);
}

bool FakeZteRouter::listen(quint16 port)
{
    return listen(QHostAddress(QHostAddress::LocalHost), port);
}

bool FakeZteRouter::listen(const QHostAddress &address, quint16 port)
{
    if (!m_server.listen(address, port))
        return false;
    // Read back from the server, so that a request for port 0 reports the port the system picked.
    m_port = m_server.serverPort();
    m_host = address.toString();
    return true;
}

FakeZteRouter::~FakeZteRouter()
{
    // Kept-alive connections must not report back into a half-destroyed router.
    const QList<QTcpSocket *> sockets = m_buffers.keys();
    // The map is emptied before the sockets are deleted, so nothing left in it points at a deleted
    // socket.
    m_buffers.clear();
    for (QTcpSocket *socket : sockets) {
        // Unhooks this router's lambdas first, so deleting a connected socket can reach neither
        // onReadable nor the handler that edits m_buffers.
        QObject::disconnect(socket, nullptr, this, nullptr);
        delete socket;
    }
}

void FakeZteRouter::close()
{
    m_server.close();
    // A copy of the keys is iterated because aborting a socket may emit disconnected at once, and
    // its handler removes that socket from m_buffers.
    const QList<QTcpSocket *> sockets = m_buffers.keys();
    for (QTcpSocket *socket : sockets)
        socket->abort();
}

void FakeZteRouter::closeConnections()
{
    const QList<QTcpSocket *> sockets = m_buffers.keys();
    for (QTcpSocket *socket : sockets)
        socket->disconnectFromHost();
}

void FakeZteRouter::setCounters(double downloadMiB, double uploadMiB, double monthTotalMiB)
{
    m_download = downloadMiB;
    m_upload = uploadMiB;
    m_monthTotal = monthTotalMiB;
}

// Both sessions and unused tokens are dropped, so a client must fetch a new token and log in
// again, and the counters restart from the given values.
void FakeZteRouter::reboot(double downloadMiB, double uploadMiB, double monthTotalMiB)
{
    setCounters(downloadMiB, uploadMiB, monthTotalMiB);
    m_sessions.clear();
    m_tokens.clear();
}

int FakeZteRouter::count(int cmd) const
{
    int n = 0;
    // Counts every logged request with that cmd, including overridden, dropped and unanswered
    // ones, since logging happens in answer before any of those apply.
    for (const Request &r : m_requests)
        n += r.cmd == cmd ? 1 : 0;
    return n;
}

QString FakeZteRouter::expectedHash(const QString &token, const QString &password)
{
    // Lowercase hex SHA-256 of the token followed by the password, as UTF-8; a login's passwd is
    // compared against this for each outstanding token.
    return QString::fromLatin1(
        QCryptographicHash::hash((token + password).toUtf8(), QCryptographicHash::Sha256).toHex());
}

void FakeZteRouter::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connectionCount;
        // An empty buffer marks the socket as live; onReadable ignores any socket that has none.
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            // deleteLater, not delete, because the socket is still emitting the signal being
            // handled.
            socket->deleteLater();
        });
    }
}

void FakeZteRouter::onReadable(QTcpSocket *socket)
{
    // Late data from a connection already closed and forgotten is dropped.
    if (!m_buffers.contains(socket))
        return;
    m_buffers[socket] += socket->readAll();
    // Connections are kept alive, so one buffer may hold several requests.
    while (m_buffers.contains(socket)) {
        QByteArray &buffer = m_buffers[socket];
        // For example, a head followed by "\r\n\r\n", with Content-Length: 10, is complete once
        // the buffer holds headerEnd + 4 + 10 bytes; any bytes after that are the next request.
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Lower-cased so header names match in any letter case; the method is upper-cased again,
        // and the path is compared lower-cased, so a path in any case matches.
        const QByteArray head = buffer.left(headerEnd).toLower();
        // The leading \r\n anchors the match at the start of a header line; without a
        // Content-Length the body is taken as empty.
        static const QRegularExpression lengthHeader(QStringLiteral("\r\ncontent-length:\\s*(\\d+)"));
        const auto match = lengthHeader.match(QString::fromLatin1(head));
        const qsizetype length = match.hasMatch() ? match.captured(1).toLongLong() : 0;
        if (buffer.size() < headerEnd + 4 + length)
            return;
        const QByteArray body = buffer.mid(headerEnd + 4, length);
        // Removed before the answer is built, so the loop goes on with the next pipelined request.
        buffer.remove(0, headerEnd + 4 + length);
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');

        // The request line must have exactly three words and a header must contain the JSON
        // content type. Otherwise answer is not called, nothing is logged, and the reply is a 404
        // with an empty body.
        const bool wellFormed = requestLine.size() == 3 && head.contains("\r\ncontent-type: application/json");
        const QByteArray reply = wellFormed ? answer(head, requestLine[0].toUpper(), requestLine[1], body) : QByteArray();
        // A null reply from answer also becomes a 404; any other reply, protocol failures
        // included, gets the configured status code.
        const int status = wellFormed && !reply.isNull() ? m_statusCode : 404;
        // A silent router still hears the request (it is logged) but never answers.
        if (m_silent)
            continue;
        // A drop returns at once, so any further requests already buffered on that connection are
        // never processed.
        if (m_dropRequests > 0) {
            --m_dropRequests;
            socket->disconnectFromHost();
            return;
        }
        // A delayed reply may outlive the socket, so the socket is held by QPointer. Nothing is
        // sent if the socket was deleted in the meantime or the router went silent. The timer's
        // context is this router, so a pending reply is discarded if the router is destroyed.
        QPointer<QTcpSocket> guarded(socket);
        auto send = [this, guarded, reply, status] {
            if (guarded && !m_silent)
                respond(guarded, reply, status);
        };
        if (m_delayMs > 0)
            QTimer::singleShot(m_delayMs, this, send);
        else
            send();
    }
}

// Returns a null array for anything but POST to the endpoint. Logging and requestReceived come
// before overrides and session checks. A body that is not a JSON object, or has no numeric cmd, is
// logged with cmd -1.
QByteArray FakeZteRouter::answer(const QByteArray &head, const QByteArray &method, const QByteArray &path, const QByteArray &body)
{
    if (method != "POST" || path != "/cgi-bin/http.cgi")
        return {};
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    const QJsonValue cmdValue = request.value(QStringLiteral("cmd"));
    const int cmd = cmdValue.isDouble() ? cmdValue.toInt() : -1;
    m_requests.append({cmd, request, head});
    Q_EMIT requestReceived(cmd);
    // An override skips every protocol check and state change, so an overridden login grants no
    // session and consumes no token.
    if (m_overrides.contains(cmd))
        return m_overrides.value(cmd);
    // Every command, logout included, needs both method and sessionId as strings.
    if (!request.value(QStringLiteral("method")).isString() || !request.value(QStringLiteral("sessionId")).isString())
        return json({{QStringLiteral("result"), QStringLiteral("failure")}});
    const QString session = request.value(QStringLiteral("sessionId")).toString();

    switch (cmd) {
    // Each token request adds another token, and a token stays until a login uses it or reboot
    // clears the set.
    case 232: {
        const QString token = randomHex(16);
        m_tokens.insert(token);
        return json({{QStringLiteral("token"), token}});
    }
    case 100: {
        bool passwordMatches = false;
        // Any outstanding token may match, and the matched one is removed, so each token serves
        // one login. The loop breaks right after the removal so the set is not iterated further
        // once changed.
        for (const QString &token : std::as_const(m_tokens)) {
            if (expectedHash(token, m_password) == request.value(QStringLiteral("passwd")).toString()) {
                passwordMatches = true;
                m_tokens.remove(token);
                break;
            }
        }
        static const QRegularExpression clientId(QStringLiteral("^[0-9a-f]{64}$"));
        // Besides the password, a login must name admin, send isAutoUpgrade as "1", and carry a
        // sessionId of exactly 64 lowercase hex characters.
        const bool wellFormed = request.value(QStringLiteral("username")).toString() == QStringLiteral("admin")
            && request.value(QStringLiteral("isAutoUpgrade")).toString() == QStringLiteral("1")
            && clientId.match(session).hasMatch();
        // A refusal message set by the test refuses even a correct login, and the matched token
        // has already been consumed by then.
        if (m_refuseMessage || !passwordMatches || !wellFormed) {
            return json({{QStringLiteral("success"), false},
                         {QStringLiteral("message"), m_refuseMessage.value_or(QStringLiteral("password error"))}});
        }
        // The granted id is 32 hex characters, not the client's 64, and only this id is accepted
        // by commands 205, 355 and 101.
        const QString granted = randomHex(16);
        m_sessions.insert(granted);
        return json({{QStringLiteral("success"), true}, {QStringLiteral("AUTH"), QStringLiteral("AUTH")},
                     {QStringLiteral("sessionId"), granted}});
    }
    case 205:
        if (!m_sessions.contains(session))
            return json({{QStringLiteral("result"), QStringLiteral("failure")}});
        // Counters are sent as JSON numbers in MiB, exactly as last set.
        return json({{QStringLiteral("flow_dl"), m_download}, {QStringLiteral("flow_ul"), m_upload},
                     {QStringLiteral("mon_total_flow"), m_monthTotal}});
    case 355:
        if (!m_sessions.contains(session))
            return json({{QStringLiteral("result"), QStringLiteral("failure")}});
        // Fixed plan figures; they do not follow the counters.
        return json({{QStringLiteral("sys_used_flow"), QStringLiteral("12.5")}, {QStringLiteral("usedFlowUnit"), QStringLiteral("GB")},
                     {QStringLiteral("usr_total_flow"), 100}, {QStringLiteral("totalFlowUnit"), QStringLiteral("GB")},
                     {QStringLiteral("usr_flow_warning_percent"), 80}});
    case 101:
        // Removes the session if it exists and reports success either way.
        m_sessions.remove(session);
        return json({{QStringLiteral("result"), QStringLiteral("success")}});
    default:
        return json({{QStringLiteral("result"), QStringLiteral("failure")}});
    }
}

void FakeZteRouter::respond(QTcpSocket *socket, const QByteArray &body, int status)
{
    // The reason phrase is "OK" only for 200.
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") + "\r\n";
    if (m_sendCookie)
        response += "Set-Cookie: SID=from-the-router; Path=/\r\n";
    response += "Content-Type: application/json\r\n";
    switch (m_framing) {
    case Framing::contentLength:
        response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        break;
    case Framing::chunked:
        // Small chunks with an extension, and a trailer, as the coding allows.
        response += "Transfer-Encoding: chunked\r\n\r\n";
        // For example, a 20-byte body goes out as chunks of 7, 7 and 6 bytes, sized in hex, each
        // with the ;x=1 extension, then the zero chunk with one trailer field.
        for (qsizetype at = 0; at < body.size(); at += 7) {
            const QByteArray chunk = body.mid(at, 7);
            response += QByteArray::number(chunk.size(), 16) + ";x=1\r\n" + chunk + "\r\n";
        }
        response += "0\r\nX-Trailer: 1\r\n\r\n";
        break;
    // No length is sent, so the body ends only when the connection closes, which is why
    // disconnectFromHost follows the write.
    case Framing::untilClose:
        response += "\r\n" + body;
        break;
    }
    socket->write(response);
    if (m_framing == Framing::untilClose)
        socket->disconnectFromHost();
}

} // namespace brimly::test
