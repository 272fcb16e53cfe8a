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

    // Between beginBatch and the matching endBatch, changes are visible to reads at once but
    // reach the underlying storage in one write at the end. Batches nest.
    virtual void beginBatch() {}
    virtual void endBatch() {}

    // Keeps a copy of the settings as they were stored before this run changed anything,
    // because a caller found values it had to replace (for example of the wrong type) and
    // the user may want them back.
    virtual void keepOriginalCopy() {}
};

// Groups the changes made during its lifetime into one write.
class KeyValueBatch {
public:
    explicit KeyValueBatch(KeyValueStore &store)
        : m_store(store)
    {
        m_store.beginBatch();
    }
    ~KeyValueBatch() { m_store.endBatch(); }
    KeyValueBatch(const KeyValueBatch &) = delete;
    KeyValueBatch &operator=(const KeyValueBatch &) = delete;

private:
    KeyValueStore &m_store;
};

} // namespace brimly
