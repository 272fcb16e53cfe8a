#pragma once

#include <QString>
#include <QVariant>

namespace brimly {

// The per-user settings store. Values keep their type across restarts:
// bool, qint64, double, QString, QVariantList (of strings or numbers) and QByteArray.
// A missing key reads as an invalid QVariant; callers treat a value of an unexpected
// type as missing and fall back to their default.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    virtual QVariant value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    virtual bool contains(const QString &key) const { return value(key).isValid(); }
};

} // namespace brimly
