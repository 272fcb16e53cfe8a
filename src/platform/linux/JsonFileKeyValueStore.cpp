/*
 * Keeps a QVariant map mirrored in a JSON file. The constructor loads the file once through
 * parse(), which checks size and nesting before nlohmann::json parses it, then converts each
 * member with fromJson() and drops members it cannot convert. Each setValue() or remove() that
 * changes something goes through changed(). That either saves at once or, between beginBatch() and
 * endBatch(), marks the store dirty for one save at the outermost endBatch(). save() writes
 * serialise() through QSaveFile and then clears the original text, so keepOriginalCopy() has
 * something to copy only before the first successful save.
 */
#include "platform/linux/JsonFileKeyValueStore.h"

#include "platform/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

namespace brimly {

namespace {

using json = nlohmann::json;

// Only reached for text that passed the depth check, so the recursion is bounded.
QVariant fromJson(const json &j)
{
    switch (j.type()) {
    case json::value_t::boolean:
        return j.get<bool>();
    case json::value_t::number_integer:
        return QVariant::fromValue<qint64>(j.get<std::int64_t>());
    case json::value_t::number_unsigned: {
        const auto v = j.get<std::uint64_t>();
        // Unsigned values that fit become qint64, the same type signed integers read back as.
        // Larger ones become double, so 2^64-1 reads back as 2^64.
        if (v <= static_cast<std::uint64_t>(INT64_MAX))
            return QVariant::fromValue<qint64>(static_cast<qint64>(v));
        return QVariant::fromValue<double>(static_cast<double>(v));
    }
    case json::value_t::number_float:
        return j.get<double>();
    case json::value_t::string:
        return QString::fromStdString(j.get<std::string>());
    case json::value_t::array: {
        QVariantList list;
        for (const auto &item : j) {
            const QVariant v = fromJson(item);
            // Elements that do not convert (null, plain objects) are dropped, so [1,null,2] reads
            // back as [1,2].
            if (v.isValid())
                list.append(v);
        }
        return list;
    }
    case json::value_t::object: {
        const auto it = j.find("$bytes");
        // Only an object whose single member is a "$bytes" string decodes. Invalid Base64,
        // {"$bytes": 5} and every other object come back invalid and are dropped.
        if (j.size() == 1 && it != j.end() && it->is_string()) {
            const auto decoded = QByteArray::fromBase64Encoding(
                QByteArray::fromStdString(it->get<std::string>()),
                QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                return *decoded;
        }
        return {};
    }
    default:
        return {};
    }
}

json toJson(const QVariant &v)
{
    // Types not listed give null, which serialise() leaves out, so such values are never written
    // to the file.
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return static_cast<std::int64_t>(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        // Unsigned numbers stay unsigned in JSON and read back as qint64 when they fit.
        return static_cast<std::uint64_t>(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QString:
        return v.toString().toStdString();
    case QMetaType::QByteArray:
        return json{{"$bytes", v.toByteArray().toBase64().toStdString()}};
    // Written as a plain array, so it reads back as a QVariantList of strings, not a QStringList.
    case QMetaType::QStringList: {
        json arr = json::array();
        for (const auto &s : v.toStringList())
            arr.push_back(s.toStdString());
        return arr;
    }
    case QMetaType::QVariantList: {
        json arr = json::array();
        for (const auto &item : v.toList())
            arr.push_back(toJson(item));
        return arr;
    }
    default:
        return nullptr;
    }
}

} // namespace

JsonFileKeyValueStore::JsonFileKeyValueStore(QString path)
    : m_path(std::move(path))
{
    load();
}

bool JsonFileKeyValueStore::withinDepthLimit(const QByteArray &text)
{
    int depth = 0;
    bool inString = false;
    // Brackets inside strings do not count. A backslash skips the next character, so an escaped
    // quote does not end the string. With maxDepth 32, the 33rd unclosed bracket fails.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

QHash<QString, QVariant> JsonFileKeyValueStore::parse(const QByteArray &text, bool *ok, QString *why)
{
    QHash<QString, QVariant> values;
    const auto fail = [&](const QString &reason) {
        if (ok)
            *ok = false;
        if (why)
            *why = reason;
        // Each call to fail happens before anything is inserted, so it returns an empty map.
        return values;
    };
    if (text.size() > maxFileSize)
        return fail(QStringLiteral("it is larger than %1 bytes").arg(maxFileSize));
    if (!withinDepthLimit(text))
        return fail(QStringLiteral("it nests deeper than %1 levels").arg(maxDepth));
    // allow_exceptions is false, so malformed text gives a discarded value instead of throwing.
    const json doc = json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return fail(QStringLiteral("it is not a JSON object"));
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const QVariant v = fromJson(it.value());
        // Top-level members with unsupported values are dropped instead of failing the whole file.
        if (v.isValid())
            values.insert(QString::fromStdString(it.key()), v);
    }
    if (ok)
        *ok = true;
    return values;
}

QByteArray JsonFileKeyValueStore::serialise(const QHash<QString, QVariant> &values)
{
    json doc = json::object();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        json j = toJson(it.value());
        if (!j.is_null())
            doc[it.key().toStdString()] = std::move(j);
    }
    // Compact output (indent -1). Invalid UTF-8 in strings is replaced with U+FFFD instead of
    // throwing.
    return QByteArray::fromStdString(doc.dump(-1, ' ', false, json::error_handler_t::replace));
}

void JsonFileKeyValueStore::load()
{
    QFile file(m_path);
    // A missing file leaves the store empty and moves nothing aside.
    if (!file.exists())
        return;
    // Checked before reading so a huge file costs neither the time nor the memory.
    if (file.size() > maxFileSize) {
        moveAside(QStringLiteral("it is larger than %1 bytes").arg(maxFileSize));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSettings) << "Cannot read settings file" << m_path << ":" << file.errorString();
        return;
    }
    // Reads at most one byte past the limit, so a file that grew after the size check still fails
    // parse()'s size test.
    const QByteArray text = file.read(maxFileSize + 1);
    file.close();
    // A blank file counts as an empty store, not a corrupt one, and leaves no original text to
    // keep.
    if (text.trimmed().isEmpty())
        return;
    bool ok = false;
    QString why;
    // On failure parse() returns an empty map, so the store starts from defaults.
    m_values = parse(text, &ok, &why);
    if (ok)
        m_originalText = text;
    else
        moveAside(why);
}

void JsonFileKeyValueStore::moveAside(const QString &why)
{
    // Kept for the user instead of silently overwritten; the store starts from defaults.
    const QString backup = corruptCopyPath();
    // QFile::rename does not overwrite, so an older .corrupt copy is removed first; only the
    // latest is kept.
    QFile::remove(backup);
    if (QFile::rename(m_path, backup))
        qCWarning(lcSettings).noquote() << "Settings file" << m_path << "is unusable (" + why + "); moved it to"
                                        << backup << "and started from defaults";
    else
        qCWarning(lcSettings).noquote() << "Settings file" << m_path << "is unusable (" + why
                + "); could not move it aside, starting from defaults";
}

void JsonFileKeyValueStore::keepOriginalCopy()
{
    // Nothing to keep after the first save, or when the file was missing, blank or moved aside.
    if (m_originalText.isEmpty())
        return;
    QSaveFile file(corruptCopyPath());
    // QSaveFile makes the copy appear only on commit, replacing any earlier .corrupt file.
    if (file.open(QIODevice::WriteOnly) && file.write(m_originalText) == m_originalText.size() && file.commit())
        qCWarning(lcSettings) << "Settings file" << m_path << "had values that were replaced; kept a copy at"
                              << corruptCopyPath();
    else
        qCWarning(lcSettings) << "Cannot keep a copy of the settings at" << corruptCopyPath();
}

void JsonFileKeyValueStore::save()
{
    // Creates the parent directory. If that fails, the error shows up when the file is opened.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    // On failure the values stay in memory and the original text is kept; the next change tries
    // again.
    if (!file.open(QIODevice::WriteOnly) || file.write(serialise(m_values)) < 0 || !file.commit()) {
        qCWarning(lcSettings) << "Cannot write settings file" << m_path << ":" << file.errorString();
        return;
    }
    m_originalText.clear();
}

void JsonFileKeyValueStore::changed()
{
    if (m_batchDepth > 0)
        m_dirty = true;
    else
        save();
}

void JsonFileKeyValueStore::beginBatch()
{
    ++m_batchDepth;
}

void JsonFileKeyValueStore::endBatch()
{
    // An endBatch() without a matching beginBatch() does nothing. With begin, begin, set, end,
    // end, only the second end saves.
    if (m_batchDepth > 0 && --m_batchDepth == 0 && m_dirty) {
        m_dirty = false;
        save();
    }
}

QVariant JsonFileKeyValueStore::value(const QString &key) const
{
    return m_values.value(key);
}

void JsonFileKeyValueStore::setValue(const QString &key, const QVariant &value)
{
    const auto it = m_values.constFind(key);
    // Storing what is already there (as every start does with its settings) writes nothing.
    if (it != m_values.cend() && it->metaType() == value.metaType() && *it == value)
        return;
    m_values.insert(key, value);
    changed();
}

void JsonFileKeyValueStore::remove(const QString &key)
{
    // Removing a key that is not there writes nothing.
    if (m_values.remove(key) > 0)
        changed();
}

} // namespace brimly
