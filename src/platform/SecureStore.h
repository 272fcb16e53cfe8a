#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace brimly {

// Per-user store for secrets, addressed by service and account like a generic-password
// keychain item. Reading a missing item gives nothing and is never an error.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    virtual std::optional<QByteArray> read(const QString &service, const QString &account) const = 0;
    // Replaces any existing item. Returns false when the item could not be stored.
    virtual bool write(const QString &service, const QString &account, const QByteArray &data) = 0;
    // Returns true when no such item remains afterwards.
    virtual bool remove(const QString &service, const QString &account) = 0;
};

} // namespace brimly
