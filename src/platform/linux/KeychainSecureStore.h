#pragma once

#include "platform/SecureStore.h"

namespace brimly {

// Reads and writes items through the desktop's Secret Service (libsecret / KWallet via
// qtkeychain), falling back to another store when the keyring is absent, locked, slow or has
// no such item. Used for the router password.
//
// The keyring is asynchronous and may never answer (a prompt left open, a hung daemon). Jobs
// therefore run on one worker thread of their own, with their own GLib main context, and a
// call waits for its job without running the caller's event loop. A job that outlives the
// time-out is abandoned, not destroyed: it finishes (and deletes itself) whenever the keyring
// answers, and its result is dropped.
class KeychainSecureStore final : public SecureStore {
public:
    KeychainSecureStore(SecureStore &fallback, int timeoutMs = 5000);

    SecureReadResult read(const QString &service, const QString &account) const override;
    bool write(const QString &service, const QString &account, const QByteArray &data) override;
    bool remove(const QString &service, const QString &account) override;

    // Keyring jobs started and not yet finished, abandoned ones included.
    static int unfinishedJobs();

private:
    SecureStore &m_fallback;
    int m_timeoutMs;
};

} // namespace brimly
