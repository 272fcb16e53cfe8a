#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace brimly::test {

// A local HTTP/1.1 peer for the speed test: serves the configuration file at
// /speedtest-config.json, zeros at /__down?bytes=N and takes uploads at /__up, on kept-alive
// connections. Transfers can be made to stall, to end with a connection reset, or to run at a
// fixed rate.
class SpeedTestServer : public QObject {
    Q_OBJECT
public:
    enum class Behaviour {
        normal,
        stall, // download: headers and 64 KiB, then nothing; upload: stops reading
        reset, // after 256 KiB the connection is reset
        slow,  // at bytesPerSecond
    };

    explicit SpeedTestServer(QObject *parent = nullptr);
    ~SpeedTestServer() override;

    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseURL() const;
    QString configURL() const { return baseURL() + QStringLiteral("/speedtest-config.json"); }

    // A configuration file pointing at this server.
    QByteArray configPointingHere(qint64 downloadSizeBytes, int sampleIntervalMillis = 150, int latencySamples = 5) const;
    void setConfigBody(const QByteArray &body) { m_configBody = body; }

    void setDownload(Behaviour behaviour, qint64 bytesPerSecond = 0);
    void setUpload(Behaviour behaviour, qint64 bytesPerSecond = 0);
    // Held back before every response.
    void setResponseDelayMillis(int millis) { m_responseDelayMillis = millis; }

    // Requests received per path (without the query).
    int requestCount(const QString &path) const { return m_requestCounts.value(path); }
    qint64 bytesUploaded() const { return m_bytesUploaded; }

private:
    struct Connection;
    void accept();
    void onReadable(Connection *c);
    void startResponse(Connection *c);
    void pump(Connection *c);
    void finishResponse(Connection *c);
    static void reset(QTcpSocket *socket);

    QTcpServer *m_server;
    QByteArray m_configBody;
    Behaviour m_download = Behaviour::normal;
    qint64 m_downloadRate = 0;
    Behaviour m_upload = Behaviour::normal;
    qint64 m_uploadRate = 0;
    int m_responseDelayMillis = 0;
    QHash<QString, int> m_requestCounts;
    qint64 m_bytesUploaded = 0;
};

} // namespace brimly::test
