// The settings file is outside input (hand edits, other tools, damaged disks): any bytes must
// parse without harm, and what the store writes back must read the same again.
#include "platform/linux/JsonFileKeyValueStore.h"

#include <cstdint>
#include <cstdlib>

using brimly::JsonFileKeyValueStore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    bool ok = false;
    const auto values = JsonFileKeyValueStore::parse(text, &ok);
    if (!ok) {
        if (!values.isEmpty())
            std::abort();
        return 0;
    }
    if (!JsonFileKeyValueStore::withinDepthLimit(text))
        std::abort();
    // The first write may drop values JSON cannot hold (non-finite numbers); from then on
    // writing and reading again changes nothing.
    const QByteArray written = JsonFileKeyValueStore::serialise(values);
    bool rereadOk = false;
    const auto reread = JsonFileKeyValueStore::parse(written, &rereadOk);
    if (!rereadOk || reread.size() > values.size())
        std::abort();
    const QByteArray rewritten = JsonFileKeyValueStore::serialise(reread);
    bool againOk = false;
    if (JsonFileKeyValueStore::serialise(JsonFileKeyValueStore::parse(rewritten, &againOk)) != rewritten || !againOk)
        std::abort();
    return 0;
}
