/*
 * Loads, saves and creates the device identity as three separate secure-store items: the id text,
 * the raw signing scalar and the key kind. load reads them in the order id, scalar, kind, and
 * gives nothing when any piece is absent or fails to parse; a store read error throws from
 * readData instead. loadOrCreate calls load, and only when that gives nothing does it generate a
 * new identity, which must be written before it is returned. save writes in the same order and
 * stops at the first failed write.
 */
#include "sync/DeviceIdentityStore.h"

#include "platform/Logging.h"
#include "platform/SecureStore.h"

#include <QStringDecoder>

namespace brimly {

namespace {

// Strict decoding: an invalid UTF-8 sequence sets hasError, so the bytes count as malformed
// instead of becoming replacement characters.
std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

DeviceIdentityStore::DeviceIdentityStore(SecureStore &store)
    : m_store(store)
{
}

std::optional<QUuid> DeviceIdentityStore::parseDeviceId(const QString &text)
{
    // Only the 36-character hyphenated form passes, so braced text (38 characters), which
    // QUuid::fromString would also accept, is refused before it gets there.
    if (text.size() != 36)
        return std::nullopt;
    for (int i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        const bool hyphenSlot = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (hyphenSlot ? c != QLatin1Char('-') : !hex)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

std::optional<QByteArray> DeviceIdentityStore::readData(const QString &account) const
{
    SecureReadResult item = m_store.read(service, account);
    // Throwing here, instead of returning nothing, keeps loadOrCreate from mistaking an unreadable
    // store for an absent identity and replacing it.
    if (item.isError()) {
        qCWarning(lcSync) << "Device identity not loaded, sync is unavailable for this run:" << item.error;
        throw DeviceIdentityStoreError(QStringLiteral("Couldn't read the device identity: ") + item.error);
    }
    if (item.isNotFound())
        return std::nullopt;
    return std::move(item.data);
}

// The store replaces an item in one step, so a failed write keeps the previous value.
bool DeviceIdentityStore::writeData(const QByteArray &data, const QString &account)
{
    return m_store.write(service, account, data);
}

std::optional<DeviceIdentity> DeviceIdentityStore::load() const
{
    const auto idBytes = readData(deviceIdAccount);
    if (!idBytes)
        return std::nullopt;
    const auto idText = decodeUtf8(*idBytes);
    if (!idText)
        return std::nullopt;
    const auto deviceId = parseDeviceId(*idText);
    if (!deviceId)
        return std::nullopt;
    const auto keyBytes = readData(signingKeyAccount);
    if (!keyBytes)
        return std::nullopt;
    const auto kindBytes = readData(signingKeyKindAccount);
    if (!kindBytes || !decodeUtf8(*kindBytes))
        return std::nullopt;
    // A "secureEnclave" blob cannot be rebuilt without an enclave; any other kind is a software key.
    if (*decodeUtf8(*kindBytes) == QLatin1String("secureEnclave"))
        return std::nullopt;
    auto key = P256SigningKey::fromRawScalar(*keyBytes);
    if (!key)
        return std::nullopt;
    return DeviceIdentity {*deviceId, *key};
}

bool DeviceIdentityStore::save(const DeviceIdentity &identity)
{
    // The && chain stops at the first failed write; items written before the failure keep their
    // new values, and later items keep their old ones.
    return writeString(identity.storedDeviceIdString(), deviceIdAccount)
        && writeData(identity.signingKey.rawRepresentation(), signingKeyAccount)
        && writeString(identity.signingKey.kind() == P256SigningKey::Kind::secureEnclave
                           ? QStringLiteral("secureEnclave")
                           : QStringLiteral("software"),
                       signingKeyKindAccount);
}

DeviceIdentity DeviceIdentityStore::loadOrCreate()
{
    if (auto loaded = load())
        return *loaded;
    // Reached only when load gave nothing; a store read error has already thrown out of load.
    DeviceIdentity identity {QUuid::createUuid(), P256SigningKey::generate()};
    // An identity that did not reach the store would change at the next start and break
    // every pairing made with it, so it is not used.
    if (!save(identity)) {
        qCWarning(lcSync) << "Device identity could not be saved, sync is unavailable for this run";
        throw DeviceIdentityStoreError(QStringLiteral("Couldn't save the device identity."));
    }
    return identity;
}

} // namespace brimly
