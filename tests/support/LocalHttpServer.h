#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include <functional>

namespace brimly::test {

// A small HTTP/1.1 server on 127.0.0.1 for clients of outside web services: one request per
// connection, answered by a handler, every request recorded. With a certificate it speaks HTTPS.
class LocalHttpServer : public QTcpServer {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };
    using Handler = std::function<Response(const Request &)>;

    explicit LocalHttpServer(Handler handler, QObject *parent = nullptr);

    // Serves HTTPS with this identity from now on.
    void useTls(const QSslCertificate &certificate, const QSslKey &key);
    bool start();
    // "http(s)://127.0.0.1:PORT"
    QString baseUrl() const;

    QList<Request> requests;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    Handler m_handler;
    QSslCertificate m_certificate;
    QSslKey m_key;
};

// A throw-away self-signed certificate for 127.0.0.1, made with the openssl command; the test
// trusts it as its own CA for the rest of the process. False when openssl is missing.
bool makeTrustedLocalCertificate(QSslCertificate *certificate, QSslKey *key, QString *whyNot);

} // namespace brimly::test
