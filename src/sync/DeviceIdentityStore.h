#pragma once

#include "sync/DeviceIdentity.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace brimly {

class SecureStore;

// Keeps the device identity as three items of the secure store under the service
// "com.tarnfox.brimly.identity": "deviceId" (upper-case UUID text), "signingKey" (the 32-byte
// raw scalar) and "signingKeyKind" ("software").
class DeviceIdentityStore {
public:
    static inline const QString service = QStringLiteral("com.tarnfox.brimly.identity");
    static inline const QString deviceIdAccount = QStringLiteral("deviceId");
    static inline const QString signingKeyAccount = QStringLiteral("signingKey");
    static inline const QString signingKeyKindAccount = QStringLiteral("signingKeyKind");

    explicit DeviceIdentityStore(SecureStore &store);

    // Any missing or unreadable piece gives nothing.
    std::optional<DeviceIdentity> load() const;
    // Errors are not reported.
    void save(const DeviceIdentity &identity);
    // The stored identity, or a new one (random id, software key) that is saved first.
    DeviceIdentity loadOrCreate();

    // Parses 8-4-4-4-12 hexadecimal UUID text in either letter case.
    static std::optional<QUuid> parseDeviceId(const QString &text);

private:
    std::optional<QByteArray> readData(const QString &account) const;
    void writeData(const QByteArray &data, const QString &account);
    void writeString(const QString &text, const QString &account) { writeData(text.toUtf8(), account); }

    SecureStore &m_store;
};

} // namespace brimly
