#pragma once

#include "platform/KeyValueStore.h"

#include <QHash>
#include <QString>

namespace brimly {

// Settings kept as one compact JSON object in a file, rewritten atomically on every change
// (or once per batch) so a crash mid-write leaves either the old or the new file, never half
// of one. Bytes are stored as {"$bytes": "<base64>"}; integers and doubles stay distinct.
// A file that cannot be used (not JSON, over maxFileSize, nested deeper than maxDepth) is
// moved aside to "<path>.corrupt" and the store starts empty.
class JsonFileKeyValueStore final : public KeyValueStore {
public:
    explicit JsonFileKeyValueStore(QString path);

    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    void beginBatch() override;
    void endBatch() override;
    void keepOriginalCopy() override;

    QString path() const { return m_path; }
    QString corruptCopyPath() const { return m_path + QStringLiteral(".corrupt"); }

    // Settings are a handful of small values; anything bigger or deeper is not ours and
    // would only cost time, memory or stack to read.
    static constexpr qint64 maxFileSize = 1024 * 1024;
    static constexpr int maxDepth = 32;

    // Serialisation used for the file; public so the fuzz target and tests reach it.
    // ok is false (and why says so) for text that is not a JSON object or breaks the limits.
    static QHash<QString, QVariant> parse(const QByteArray &text, bool *ok = nullptr, QString *why = nullptr);
    static QByteArray serialise(const QHash<QString, QVariant> &values);
    // Whether arrays and objects nest no deeper than maxDepth, found without recursion.
    static bool withinDepthLimit(const QByteArray &text);

private:
    void load();
    void moveAside(const QString &why);
    void changed();
    void save();

    QString m_path;
    QHash<QString, QVariant> m_values;
    // The file as read at start, until the first write replaces it.
    QByteArray m_originalText;
    int m_batchDepth = 0;
    bool m_dirty = false;
};

} // namespace brimly
