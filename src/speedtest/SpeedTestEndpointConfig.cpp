/*
 * Reads the speed-test configuration. fetch() downloads the file, bypassing caches and giving up
 * after five seconds without progress, then hands the body to decode(). decode() parses it without
 * throwing and reads six typed keys through the two helpers. Any failure along the way yields a
 * default-constructed configuration and a debug log line.
 */
#include "speedtest/SpeedTestEndpointConfig.h"

#include "platform/Logging.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopedPointer>

#include <QCoroNetworkReply>

#include <nlohmann/json.hpp>


namespace brimly {

namespace {

constexpr int kFetchTimeoutMs = 5000;

template<typename T>
bool readInteger(const nlohmann::json &object, const char *key, T &out)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return false;
    const qint64 value = it->get<qint64>();
    if (it->is_number_unsigned() && it->get<quint64>() > quint64(std::numeric_limits<T>::max()))
        return false;
    if (value < qint64(std::numeric_limits<T>::min()) || value > qint64(std::numeric_limits<T>::max()))
        return false;
    out = T(value);
    return true;
}

// Only JSON strings count; a number or null under the key makes the file incomplete.
bool readString(const nlohmann::json &object, const char *key, QString &out)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

} // namespace

QUrl SpeedTestEndpointConfig::defaultConfigURL()
{
    return QUrl(QStringLiteral("https://tarnfox.com/speedtest-config.json"));
}

std::optional<SpeedTestEndpointConfig> SpeedTestEndpointConfig::decode(const QByteArray &body)
{
    // With exceptions off, malformed input parses to a discarded value, which is not an object;
    // bad JSON and a non-object top level both give nothing.
    const nlohmann::json object = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    SpeedTestEndpointConfig config;
    // The && chain stops at the first missing or ill-typed key; config may then hold partly read
    // values, but it is dropped.
    const bool complete = readString(object, "downloadBaseURL", config.downloadBaseURL)
        && readString(object, "uploadURL", config.uploadURL) && readString(object, "latencyURL", config.latencyURL)
        && readInteger(object, "downloadSizeBytes", config.downloadSizeBytes)
        && readInteger(object, "sampleIntervalMillis", config.sampleIntervalMillis)
        && readInteger(object, "latencySamples", config.latencySamples);
    if (!complete)
        return std::nullopt;
    // Fewer than one latency sample has no median; an empty transfer has no speed.
    if (config.latencySamples < 1 || config.downloadSizeBytes < 1 || config.sampleIntervalMillis < 0)
        return std::nullopt;
    return config;
}

// deleteLater keeps the reply alive until control returns to the event loop, even when the
// coroutine ends inside the reply's own signal.
QCoro::Task<SpeedTestEndpointConfig> SpeedTestEndpointConfig::fetch(QNetworkAccessManager &session, QUrl configURL)
{
    QNetworkRequest request(configURL);
    // Skips any cache, so each test reads the file as it is currently published.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(kFetchTimeoutMs);
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(session.get(request));
    co_await qCoro(reply.get()).waitForFinished();
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcSpeedTest) << "configuration file unavailable, using the defaults:" << reply->errorString();
        co_return SpeedTestEndpointConfig();
    }
    if (auto decoded = decode(reply->readAll()))
        co_return *decoded;
    qCDebug(lcSpeedTest) << "configuration file does not decode, using the defaults";
    co_return SpeedTestEndpointConfig();
}

} // namespace brimly
