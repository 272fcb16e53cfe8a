#pragma once

#include "platform/SecureStore.h"

namespace brimly {

// Reads and writes items through the desktop's Secret Service (libsecret / KWallet via
// qtkeychain), falling back to another store when the keyring is absent, locked or has no
// such item. Used for the router password.
class KeychainSecureStore final : public SecureStore {
public:
    KeychainSecureStore(SecureStore &fallback, int timeoutMs = 5000);

    std::optional<QByteArray> read(const QString &service, const QString &account) const override;
    bool write(const QString &service, const QString &account, const QByteArray &data) override;
    bool remove(const QString &service, const QString &account) override;

private:
    SecureStore &m_fallback;
    int m_timeoutMs;
};

} // namespace brimly
