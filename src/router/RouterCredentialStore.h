#pragma once

#include <QString>

#include <optional>

namespace brimly {

class SecureStore;

// The router's admin password in the secure store: service "com.tarnfox.brimly.router",
// account = the router's LAN address. The password is never logged.
class RouterCredentialStore {
public:
    static QString service() { return QStringLiteral("com.tarnfox.brimly.router"); }

    explicit RouterCredentialStore(SecureStore &store);

    // The stored password, or nothing when there is no item, it is not UTF-8 text, or the
    // store fails.
    std::optional<QString> password(const QString &lanAddress) const;
    // Replaces the stored password. False when the address or password is empty or the store
    // refuses the item.
    bool setPassword(const QString &lanAddress, const QString &password);

private:
    SecureStore &m_store;
};

} // namespace brimly
