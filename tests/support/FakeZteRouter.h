#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QHostAddress>
#include <QTcpServer>

#include <optional>

namespace brimly::test {

// A home router's JSON command endpoint on loopback, as the client expects it: POST
// /cgi-bin/http.cgi with cmd 232 (token), 100 (login with SHA-256 of token + password),
// 205 (live counters in MiB), 355 (plan status) and 101 (logout). It keeps sessions and can be
// told to refuse logins, reboot, go silent, answer late, or answer with anything at all.
class FakeZteRouter : public QObject {
    Q_OBJECT
public:
    struct Request {
        int cmd = -1;
        QJsonObject body;
        QByteArray head; // request line and headers, lower-cased
    };

    // How an answer's body is delimited: a length, chunks, or the end of the connection.
    enum class Framing { contentLength, chunked, untilClose };

    explicit FakeZteRouter(QObject *parent = nullptr);
    ~FakeZteRouter() override;

    // Listens on 127.0.0.1 (port 0 picks one; a given port lets a "rebooted" router return).
    bool listen(quint16 port = 0);
    // Listens on another address: only one inside a test's own network namespace.
    bool listen(const QHostAddress &address, quint16 port);
    void close();
    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("%1:%2").arg(m_host).arg(m_port); }

    void setPassword(const QString &password) { m_password = password; }
    // Answer every login with success false and this message.
    void setRefuseLogin(std::optional<QString> message) { m_refuseMessage = std::move(message); }
    // Counters in MiB as the router reports them.
    void setCounters(double downloadMiB, double uploadMiB, double monthTotalMiB);
    // Counters drop to the given values and every session is forgotten.
    void reboot(double downloadMiB = 0, double uploadMiB = 0, double monthTotalMiB = 0);
    void forgetSessions() { m_sessions.clear(); }
    // Accept connections but never answer.
    void setSilent(bool silent) { m_silent = silent; }
    void setDelayMs(int ms) { m_delayMs = ms; }
    // Raw body for one command instead of the protocol answer (any bytes, not only JSON).
    void setOverride(int cmd, const QByteArray &body) { m_overrides.insert(cmd, body); }
    void clearOverrides() { m_overrides.clear(); }
    // HTTP status line code of every answer (the client must not care).
    void setStatusCode(int code) { m_statusCode = code; }
    // Every answer sets a cookie, to show the client never sends one back.
    void setSendCookie(bool send) { m_sendCookie = send; }
    void setFraming(Framing framing) { m_framing = framing; }
    // The next `count` requests are heard (and logged) and their connection closed unanswered,
    // as a router does that drops a kept-alive connection just as a request arrives.
    void dropNextRequests(int count) { m_dropRequests = count; }
    // Closes every open connection, as a router forgets idle kept-alive ones.
    void closeConnections();

    const QList<Request> &requests() const { return m_requests; }
    int count(int cmd) const;
    int sessionCount() const { return static_cast<int>(m_sessions.size()); }
    // Connections accepted so far.
    int connectionCount() const { return m_connectionCount; }
    bool hasSession(const QString &session) const { return m_sessions.contains(session); }

    // Exposed so tests can check the hash independently of the client.
    static QString expectedHash(const QString &token, const QString &password);

Q_SIGNALS:
    // After each well-formed command is logged, before it is answered.
    void requestReceived(int cmd);

private:
    void onConnection();
    void onReadable(class QTcpSocket *socket);
    QByteArray answer(const QByteArray &head, const QByteArray &method, const QByteArray &path, const QByteArray &body);
    void respond(QTcpSocket *socket, const QByteArray &body, int status);

    QTcpServer m_server {this};
    quint16 m_port = 0;
    QString m_host = QStringLiteral("127.0.0.1");
    QString m_password = QStringLiteral("admin-secret");
    std::optional<QString> m_refuseMessage;
    double m_download = 0, m_upload = 0, m_monthTotal = 0;
    QSet<QString> m_tokens;
    QSet<QString> m_sessions;
    bool m_silent = false;
    int m_delayMs = 0;
    int m_statusCode = 200;
    bool m_sendCookie = false;
    Framing m_framing = Framing::contentLength;
    int m_dropRequests = 0;
    int m_connectionCount = 0;
    QHash<int, QByteArray> m_overrides;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
};

} // namespace brimly::test
