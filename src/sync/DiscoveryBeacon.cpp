/*
 * Turns a discovery beacon into compact JSON and back, and gives each discovery failure kind its
 * user-facing text. Encoding writes all four fields. Decoding goes through the shared sync message
 * parser and field readers, and yields nothing unless every field is present with the right type.
 */
#include "sync/DiscoveryBeacon.h"

#include "sync/SyncMessageCodec.h"

namespace brimly {

QByteArray DiscoveryBeaconPayload::encode() const
{
    const nlohmann::json json {{"deviceId", deviceId.toStdString()},
                               {"deviceName", deviceName.toStdString()},
                               {"platform", platform.toStdString()},
                               {"pairingPort", pairingPort}};
    const std::string text = json.dump();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<DiscoveryBeaconPayload> DiscoveryBeaconPayload::decode(const QByteArray &bytes)
{
    using namespace SyncMessageCodec;
    const auto json = parse(bytes);
    if (!json || !json->is_object())
        return std::nullopt;
    const auto deviceId = stringField(*json, "deviceId");
    const auto deviceName = stringField(*json, "deviceName");
    const auto platform = stringField(*json, "platform");
    // The 65535 bound makes the cast below lossless: a pairingPort of 70000 is refused here
    // instead of wrapping to 4464.
    const auto port = unsignedField(*json, "pairingPort", 65535);
    if (!deviceId || !deviceName || !platform || !port)
        return std::nullopt;
    return DiscoveryBeaconPayload {*deviceId, *deviceName, *platform, static_cast<quint16>(*port)};
}

DiscoveryError::DiscoveryError(Kind kind)
    : m_kind(kind)
    , m_what(description().toStdString())
{
}

QString DiscoveryError::description() const
{
    switch (m_kind) {
    case Kind::socketCreationFailed:
        return QStringLiteral("Couldn't create a network socket for discovery.");
    case Kind::socketConfigurationFailed:
        return QStringLiteral("Couldn't configure the discovery socket.");
    case Kind::bindFailed:
        return QStringLiteral("Couldn't listen for nearby devices.");
    }
    return {};
}

} // namespace brimly
