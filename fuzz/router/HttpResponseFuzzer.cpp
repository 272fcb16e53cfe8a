// Reads arbitrary bytes as the router's HTTP answer, in two pieces split where the first byte
// says. Whatever is accepted stays within the limit and reads the same however it arrives.
#include "router/HttpResponseReader.h"

#include <cstdint>
#include <cstdlib>

using namespace brimly;

namespace {

constexpr qint64 kLimit = 4096;

struct Outcome {
    HttpResponseReader::State state;
    bool tooLarge;
    bool keepAlive;
    QByteArray body;
    bool operator==(const Outcome &) const = default;
};

Outcome read(QByteArrayView first, QByteArrayView second, bool connectionEnds)
{
    HttpResponseReader reader(kLimit);
    reader.feed(first);
    reader.feed(second);
    if (connectionEnds)
        reader.finish();
    return {reader.state(), reader.tooLarge(), reader.keepAlive(), reader.takeBody()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1));
    const qsizetype split = std::min<qsizetype>(data[0], bytes.size());
    const bool connectionEnds = (data[0] & 1) != 0;
    const Outcome whole = read(bytes, {}, connectionEnds);
    if (whole.body.size() > kLimit || (whole.state == HttpResponseReader::State::failed && !whole.body.isEmpty()))
        std::abort();
    if (!(read(bytes.first(split), bytes.sliced(split), connectionEnds) == whole))
        std::abort();
    return 0;
}
