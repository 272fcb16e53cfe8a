#include "platform/linux/JsonFileKeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace brimly {

namespace {

using json = nlohmann::json;

QVariant fromJson(const json &j)
{
    switch (j.type()) {
    case json::value_t::boolean:
        return j.get<bool>();
    case json::value_t::number_integer:
        return QVariant::fromValue<qint64>(j.get<std::int64_t>());
    case json::value_t::number_unsigned: {
        const auto v = j.get<std::uint64_t>();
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
            if (v.isValid())
                list.append(v);
        }
        return list;
    }
    case json::value_t::object: {
        const auto it = j.find("$bytes");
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
        return static_cast<std::uint64_t>(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QString:
        return v.toString().toStdString();
    case QMetaType::QByteArray:
        return json{{"$bytes", v.toByteArray().toBase64().toStdString()}};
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

QHash<QString, QVariant> JsonFileKeyValueStore::parse(const QByteArray &text, bool *ok)
{
    QHash<QString, QVariant> values;
    const json doc = json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        if (ok)
            *ok = false;
        return values;
    }
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const QVariant v = fromJson(it.value());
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
    return QByteArray::fromStdString(doc.dump(2, ' ', false, json::error_handler_t::replace))
        + '\n';
}

void JsonFileKeyValueStore::load()
{
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("[Brimly] Cannot read settings file %s\n", qUtf8Printable(m_path));
        return;
    }
    const QByteArray text = file.readAll();
    file.close();
    bool ok = false;
    m_values = parse(text, &ok);
    if (!ok && !text.trimmed().isEmpty()) {
        // Keep the unreadable file for the user instead of silently overwriting it.
        const QString backup = m_path + QStringLiteral(".corrupt");
        QFile::remove(backup);
        QFile::copy(m_path, backup);
        std::printf("[Brimly] Settings file %s is not valid JSON; kept a copy at %s\n",
                    qUtf8Printable(m_path), qUtf8Printable(backup));
        std::fflush(stdout);
    }
}

void JsonFileKeyValueStore::save()
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::printf("[Brimly] Cannot write settings file %s\n", qUtf8Printable(m_path));
        return;
    }
    file.write(serialise(m_values));
    if (!file.commit())
        std::printf("[Brimly] Cannot write settings file %s\n", qUtf8Printable(m_path));
}

QVariant JsonFileKeyValueStore::value(const QString &key) const
{
    return m_values.value(key);
}

void JsonFileKeyValueStore::setValue(const QString &key, const QVariant &value)
{
    m_values.insert(key, value);
    save();
}

void JsonFileKeyValueStore::remove(const QString &key)
{
    if (m_values.remove(key) > 0)
        save();
}

} // namespace brimly
