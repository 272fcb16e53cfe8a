#pragma once

#include "platform/KeyValueStore.h"

#include <QHash>
#include <QString>

namespace brimly {

// Settings kept as one JSON object in a file, rewritten atomically on every change so a
// crash mid-write leaves either the old or the new file, never half of one.
// Bytes are stored as {"$bytes": "<base64>"}; integers and doubles stay distinct.
class JsonFileKeyValueStore final : public KeyValueStore {
public:
    explicit JsonFileKeyValueStore(QString path);

    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

    QString path() const { return m_path; }

    // Serialisation used for the file; public so the fuzz target and tests reach it.
    static QHash<QString, QVariant> parse(const QByteArray &text, bool *ok = nullptr);
    static QByteArray serialise(const QHash<QString, QVariant> &values);

private:
    void load();
    void save();

    QString m_path;
    QHash<QString, QVariant> m_values;
};

} // namespace brimly
