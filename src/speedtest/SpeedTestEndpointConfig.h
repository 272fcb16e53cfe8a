#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

class QNetworkAccessManager;

namespace brimly {

// Which endpoints and sizes a speed test uses; read anew from the maker's web site at the start
// of every test so the test can be re-targeted without an update.
struct SpeedTestEndpointConfig {
    QString downloadBaseURL = QStringLiteral("https://speed.cloudflare.com/__down");
    QString uploadURL = QStringLiteral("https://speed.cloudflare.com/__up");
    QString latencyURL = QStringLiteral("https://speed.cloudflare.com/__down?bytes=0");
    qint64 downloadSizeBytes = 26214400; // also the size of the upload body
    int sampleIntervalMillis = 150;
    int latencySamples = 5;

    bool operator==(const SpeedTestEndpointConfig &) const = default;

    // Where the configuration file is published.
    static QUrl defaultConfigURL();

    // The file's six values, or nothing when the body is not a JSON object with all six keys
    // of the right types. Values no test can run with (fewer than one latency sample, an empty
    // transfer, a negative interval) make the whole file invalid.
    static std::optional<SpeedTestEndpointConfig> decode(const QByteArray &body);

    // Never fails: any problem with the file (unreachable, malformed, incomplete) gives the
    // defaults. The HTTP status is not examined; an error page simply fails to decode.
    static QCoro::Task<SpeedTestEndpointConfig> fetch(QNetworkAccessManager &session,
                                                      QUrl configURL = defaultConfigURL());
};

} // namespace brimly
