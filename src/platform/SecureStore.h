#pragma once

#include <QByteArray>
#include <QString>

namespace brimly {

// The outcome of reading one item. A failure is kept apart from an absence: only NotFound
// may lead a caller to create something new; Error (descriptors exhausted, unreadable file,
// keyring fault) must never lead to deleting or regenerating an item.
struct SecureReadResult {
    enum Status { Found, NotFound, Error };

    Status status = NotFound;
    QByteArray data;
    QString error;

    static SecureReadResult found(QByteArray data) { return {Found, std::move(data), {}}; }
    static SecureReadResult notFound() { return {NotFound, {}, {}}; }
    static SecureReadResult failed(QString error) { return {Error, {}, std::move(error)}; }

    bool isFound() const { return status == Found; }
    bool isNotFound() const { return status == NotFound; }
    bool isError() const { return status == Error; }
};

// Per-user store for secrets, addressed by service and account like a generic-password
// keychain item.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    virtual SecureReadResult read(const QString &service, const QString &account) const = 0;
    // Replaces any existing item in one step: a failed write leaves the old item in place.
    // Returns false when the item could not be stored.
    virtual bool write(const QString &service, const QString &account, const QByteArray &data) = 0;
    // Returns true when no such item remains afterwards.
    virtual bool remove(const QString &service, const QString &account) = 0;
};

} // namespace brimly
