#include "support/LocalHttpServer.h"

#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>

namespace brimly::test {

LocalHttpServer::LocalHttpServer(Handler handler, QObject *parent)
    : QTcpServer(parent)
    , m_handler(std::move(handler))
{
}

void LocalHttpServer::useTls(const QSslCertificate &certificate, const QSslKey &key)
{
    m_certificate = certificate;
    m_key = key;
}

bool LocalHttpServer::start()
{
    // Port 0 by default, so the system picks one; baseUrl reads it back.
    return listen(QHostAddress::LocalHost);
}

QString LocalHttpServer::baseUrl() const
{
    // The scheme follows whether a non-null certificate was given to useTls.
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_certificate.isNull() ? QStringLiteral("http") : QStringLiteral("https")).arg(serverPort());
}

// Overrides QTcpServer's hook so each connection becomes a QSslSocket, which can start server-side
// encryption.
void LocalHttpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Shared with the lambda so partial requests accumulate across readyRead signals for this one
    // connection.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        // Lines are split on '\n' and trimmed, so the trailing '\r' of each line goes; header
        // names are lower-cased for the lookup below.
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // For example, headers ending at index 100 with Content-Length 5 need at least 109 bytes
        // buffered; with fewer, it waits for the next readyRead.
        if (buffer->size() - headerEnd - 4 < length)
            return;
        request.body = buffer->mid(headerEnd + 4, length);
        requests.append(request);
        // Without a handler, every request gets a 404 with an empty body.
        const Response response = m_handler ? m_handler(request) : Response{404, {}, "text/plain"};
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
        out += "Content-Type: " + response.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n" + response.body;
        socket->write(out);
        // The connection closes after one reply, so any further request bytes in the buffer are
        // never answered.
        socket->disconnectFromHost();
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    if (!m_certificate.isNull()) {
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        // No client certificate is asked for.
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->startServerEncryption();
    }
}

bool makeTrustedLocalCertificate(QSslCertificate *certificate, QSslKey *key, QString *whyNot)
{
    // The temporary directory and both PEM files are removed when the function returns; by then
    // the certificate and key are held in memory.
    QTemporaryDir dir;
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                   dir.filePath(QStringLiteral("cert.pem")), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // Fails after 30 s, when openssl cannot be started, or when it exits with an error; its stderr
    // is passed back in whyNot.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        *whyNot = QStringLiteral("openssl could not make a certificate: ") + QString::fromUtf8(openssl.readAllStandardError());
        return false;
    }
    // The key is read as an EC key, matching the ec key requested from openssl.
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(dir.filePath(QStringLiteral("cert.pem")));
    QFile keyFile(dir.filePath(QStringLiteral("key.pem")));
    if (certs.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
        *whyNot = QStringLiteral("cannot read the certificate");
        return false;
    }
    *certificate = certs.first();
    *key = QSslKey(keyFile.readAll(), QSsl::Ec);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(*certificate);
    // Changes the process-wide default, so it affects every socket created afterwards with the
    // default configuration, not just this server's clients.
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

} // namespace brimly::test
