// Writes daily rows made from arbitrary bytes as the CSV export and reads the text back with a
// strict RFC 4180 reader: every row must come back exactly, with its exact total.
#include "ui/CsvExporter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

using namespace brimly;

namespace {

using Record = QList<QByteArray>;

// Fields end at a comma, records at a line feed. A field that starts with a quote runs to the
// next lone quote, "" standing for a quote inside it; a quote or carriage return anywhere else
// is ambiguous to spreadsheet readers and refused.
std::optional<QList<Record>> readCsv(QByteArrayView text)
{
    QList<Record> records;
    Record record;
    QByteArray field;
    bool fieldStart = true;
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (fieldStart && c == '"') {
            for (++i;; ++i) {
                if (i == text.size())
                    return std::nullopt;
                if (text[i] != '"') {
                    field += text[i];
                } else if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    break;
                }
            }
            ++i;
            if (i < text.size() && text[i] != ',' && text[i] != '\n')
                return std::nullopt;
            fieldStart = false;
            continue;
        }
        ++i;
        if (c == ',' || c == '\n') {
            record.append(std::exchange(field, {}));
            fieldStart = true;
            if (c == '\n')
                records.append(std::exchange(record, {}));
            continue;
        }
        if (c == '"' || c == '\r')
            return std::nullopt;
        field += c;
        fieldStart = false;
    }
    // The last record ends with its line feed.
    if (!fieldStart || !record.isEmpty())
        return std::nullopt;
    return records;
}

// A plain decimal: digits only, no sign and no leading zero.
std::optional<unsigned __int128> readNumber(const QByteArray &field)
{
    if (field.isEmpty() || field.size() > 39 || (field.size() > 1 && field[0] == '0'))
        return std::nullopt;
    unsigned __int128 value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + unsigned(c - '0');
    }
    return value;
}

// Each row: one byte with the date's length, the date's bytes (any, as a damaged or edited
// database may hold), then download and upload as 8 bytes each.
QList<DailyTotal> rowsFrom(const std::uint8_t *data, std::size_t size)
{
    QList<DailyTotal> rows;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t dateLength = data[at++];
        if (size - at < dateLength + 16)
            break;
        DailyTotal row;
        row.date = QString::fromUtf8(reinterpret_cast<const char *>(data + at), qsizetype(dateLength));
        at += dateLength;
        std::memcpy(&row.download, data + at, 8);
        std::memcpy(&row.upload, data + at + 8, 8);
        at += 16;
        rows.append(row);
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<DailyTotal> rows = rowsFrom(data, size);
    const QByteArray text = CsvExporter::build(rows);
    const auto records = readCsv(text);
    if (!records || records->size() != rows.size() + 1)
        std::abort();
    if (records->first() != Record {"date", "download_bytes", "upload_bytes", "total_bytes"})
        std::abort();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Record &record = records->at(i + 1);
        const DailyTotal &row = rows[i];
        if (record.size() != 4 || QString::fromUtf8(record[0]) != row.date)
            std::abort();
        if (readNumber(record[1]) != row.download || readNumber(record[2]) != row.upload
            || readNumber(record[3]) != static_cast<unsigned __int128>(row.download) + row.upload)
            std::abort();
    }
    return 0;
}
