#pragma once

#include "platform/SecureStore.h"

#include <QString>

namespace brimly {

// Secrets as files in a 0700 directory, one 0600 file per item, written atomically.
// Item files are named from the percent-encoded service and account, so no account text
// can reach outside the directory.
class FileSecureStore final : public SecureStore {
public:
    explicit FileSecureStore(QString directory);

    SecureReadResult read(const QString &service, const QString &account) const override;
    bool write(const QString &service, const QString &account, const QByteArray &data) override;
    bool remove(const QString &service, const QString &account) override;

    QString directory() const { return m_directory; }
    QString itemPath(const QString &service, const QString &account) const;

    // Creates the directory with mode 0700 (and tightens an existing one). Returns success.
    bool ensureDirectory() const;
    // Writes data to path atomically with mode 0600.
    static bool writeFileAtomically(const QString &path, const QByteArray &data);

private:
    QString m_directory;
};

} // namespace brimly
