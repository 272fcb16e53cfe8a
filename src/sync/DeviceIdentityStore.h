#pragma once

#include "sync/DeviceIdentity.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace brimly {

class SecureStore;

// The identity could be neither loaded nor safely created: the store failed to read or to
// save. Sync is then unavailable for the run; nothing stored was deleted or replaced.
class DeviceIdentityStoreError : public std::exception {
public:
    explicit DeviceIdentityStoreError(QString message)
        : m_message(std::move(message))
        , m_what(m_message.toStdString())
    {
    }
    QString description() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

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

    // Any missing or malformed piece gives nothing. Throws DeviceIdentityStoreError when the
    // store cannot be read, which is not the same as the identity being absent.
    std::optional<DeviceIdentity> load() const;
    // Replaces the three items, each in one step. Returns false when any could not be stored.
    bool save(const DeviceIdentity &identity);
    // The stored identity, or a new one (random id, software key) that is saved first.
    // Throws DeviceIdentityStoreError when the store cannot be read or the new identity
    // cannot be saved; a store error never leads to a new identity.
    DeviceIdentity loadOrCreate();

    // Parses 8-4-4-4-12 hexadecimal UUID text in either letter case.
    static std::optional<QUuid> parseDeviceId(const QString &text);

private:
    std::optional<QByteArray> readData(const QString &account) const;
    bool writeData(const QByteArray &data, const QString &account);
    bool writeString(const QString &text, const QString &account) { return writeData(text.toUtf8(), account); }

    SecureStore &m_store;
};

} // namespace brimly
