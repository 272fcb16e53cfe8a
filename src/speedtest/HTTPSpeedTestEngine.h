#pragma once

#include "speedtest/SpeedTestEndpointConfig.h"
#include "speedtest/SpeedTestEngine.h"

#include <QUrl>

#include <memory>

class QNetworkAccessManager;

namespace brimly {

// Measures over HTTP, one transfer per direction, each measurement on its own fresh session.
class HTTPSpeedTestEngine final : public SpeedTestEngine {
public:
    static constexpr double kMaxTransferSeconds = 8;

    explicit HTTPSpeedTestEngine(SpeedTestEndpointConfig config);

    const SpeedTestEndpointConfig &config() const { return m_config; }

    QCoro::Task<LatencyResult> measureLatency() override;
    QCoro::Task<ThroughputResult> measureDownload(ProgressHandler progress) override;
    QCoro::Task<ThroughputResult> measureUpload(ProgressHandler progress) override;

    // Fetches the configuration on the shared session and builds an engine with it.
    static QCoro::Task<std::unique_ptr<SpeedTestEngine>> fromFetchedConfig(
        QNetworkAccessManager &shared, QUrl configURL = SpeedTestEndpointConfig::defaultConfigURL());

    // A configured URL as a request target; throws invalidConfig unless it is a valid http or
    // https URL with a host.
    static QUrl validURL(const QString &text);

private:
    SpeedTestEndpointConfig m_config;
};

} // namespace brimly
