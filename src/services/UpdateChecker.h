#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace brimly {

class KeyValueStore;

// Asks the maker's API which version is current and, when it is newer than the running one,
// offers it once per version through the presenter (an alert on the desktop, a line on a
// terminal). Every failure ends the check silently.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    // version and the download address as the server sent them.
    using Presenter = std::function<void(const QString &version, const QUrl &downloadUrl)>;

    UpdateChecker(QNetworkAccessManager &network, KeyValueStore &defaults, QString runningVersion,
                  Presenter present, QObject *parent = nullptr);

    // Sends the request and returns at once; the answer is handled when it arrives.
    void checkAndPrompt();

    // Both API clients stay silent when "updateChecksEnabled" is false (default true).
    static bool enabled(const KeyValueStore &defaults);
    // Only web addresses are handed to the desktop's default handler.
    static bool isOpenableDownloadUrl(const QUrl &url);

Q_SIGNALS:
    // A check has finished, whatever its outcome (for tests and logs).
    void checked();

private:
    void handleAnswer(const QByteArray &body);

    QNetworkAccessManager &m_network;
    KeyValueStore &m_defaults;
    QString m_runningVersion;
    Presenter m_present;
};

} // namespace brimly
