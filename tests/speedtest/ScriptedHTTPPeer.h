#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslConfiguration>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace brimly::test {

// A loopback HTTP peer, plain or TLS, that answers each request exactly as the test scripts
// it, down to malformed heads and connections cut in mid-body.
class ScriptedHTTPPeer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        qint64 bodyBytes = 0; // as received (the announced length is awaited)

        QByteArray header(const QByteArray &name) const;
    };

    struct Answer {
        enum class End { close, reset, stall };
        QByteArray literal; // written as it stands: the head and any body bytes of its own
        qint64 zeros = 0;   // then this many zero bytes
        End end = End::close;
    };

    using Script = std::function<Answer(const Request &)>;

    // With tls, the peer speaks TLS with that server configuration.
    explicit ScriptedHTTPPeer(Script script, std::optional<QSslConfiguration> tls = std::nullopt,
                              QObject *parent = nullptr);
    ~ScriptedHTTPPeer() override;

    bool listen();
    // "<scheme>://<host>:<port><path>", https when the peer speaks TLS.
    QString url(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const;
    quint16 port() const;
    const QList<Request> &requests() const { return m_requests; }

    // A head with the status, any extra header lines (each ending in CRLF), and the blank line.
    static QByteArray head(int status, const QByteArray &reason, const QByteArray &fields = {});

private:
    struct Connection;
    void accept();
    void onReadable(Connection *c);
    void pump(Connection *c);

    Script m_script;
    QTcpServer *m_server;
    bool m_tls;
    QList<Request> m_requests;
};

} // namespace brimly::test
