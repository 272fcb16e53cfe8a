#pragma once

#include "speedtest/SpeedTestEndpointConfig.h"
#include "speedtest/SpeedTestEngine.h"

#include <QPointer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace brimly {

class TransferProbe;

// Measures over HTTP, one transfer per direction, each measurement on its own fresh session.
// The transfers run on a connection of their own (SocketHTTPTransfer) unless the system has a
// proxy for the address, which only the HTTP stack can use.
class HTTPSpeedTestEngine final : public SpeedTestEngine {
public:
    static constexpr double kMaxTransferSeconds = 8;

    explicit HTTPSpeedTestEngine(SpeedTestEndpointConfig config);

    const SpeedTestEndpointConfig &config() const { return m_config; }

    QCoro::Task<LatencyResult> measureLatency() override;
    QCoro::Task<ThroughputResult> measureDownload(ProgressHandler progress) override;
    QCoro::Task<ThroughputResult> measureUpload(ProgressHandler progress) override;
    void cancel() override;

    // Fetches the configuration on the shared session and builds an engine with it.
    static QCoro::Task<std::unique_ptr<SpeedTestEngine>> fromFetchedConfig(
        QNetworkAccessManager &shared, QUrl configURL = SpeedTestEndpointConfig::defaultConfigURL());

    // A configured URL as a request target; throws invalidConfig unless it is a valid http or
    // https URL with a host.
    static QUrl validURL(const QString &text);

    // Whether the system's proxy settings send requests for url through a proxy.
    static bool usesProxy(const QUrl &url);

private:
    void throwIfCancelled() const;

    SpeedTestEndpointConfig m_config;
    bool m_cancelled = false;
    QPointer<TransferProbe> m_probe;
    QPointer<QNetworkReply> m_latencyReply;
};

} // namespace brimly
