#pragma once

#include <QObject>

class QNetworkAccessManager;

namespace brimly {

class KeyValueStore;

// Reports a new installation once: posts until one post is accepted with a 2xx answer, then
// never again.
class InstallPing : public QObject {
    Q_OBJECT
public:
    InstallPing(QNetworkAccessManager &network, KeyValueStore &defaults, QObject *parent = nullptr);

    // Sends the report unless one was accepted before; returns at once.
    void sendIfNeeded();

Q_SIGNALS:
    // The post has been answered or has failed (for tests and logs).
    void finished();

private:
    QNetworkAccessManager &m_network;
    KeyValueStore &m_defaults;
};

} // namespace brimly
