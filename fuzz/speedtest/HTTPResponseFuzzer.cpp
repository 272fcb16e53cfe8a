// A speed-test server's answer is outside input: any bytes must be read without harm, and what
// is accepted must add up. The first byte picks how the rest is cut into reads.
#include "speedtest/HTTPBodyReader.h"
#include "speedtest/HTTPResponseHead.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace brimly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const qint64 step = data[0] % 64 + 1;
    const char *text = reinterpret_cast<const char *>(data + 1);
    const qint64 length = qint64(size - 1);

    const HTTPResponseHead::Parsed parsed = HTTPResponseHead::parse(text, length);
    if (parsed.state != HTTPResponseHead::Parsed::State::complete)
        return 0;
    if (parsed.size <= 0 || parsed.size > length || parsed.size > HTTPResponseHead::kMaxSize)
        __builtin_trap();
    if (parsed.head.framing == HTTPResponseHead::Framing::length && parsed.head.contentLength < 0)
        __builtin_trap();

    HTTPBodyReader reader(parsed.head);
    qint64 body = 0;
    qint64 at = parsed.size;
    while (at < length && !reader.complete() && !reader.failed()) {
        // Alternately drop what may be dropped unseen and read the rest, as the transfer does.
        const qint64 ahead = reader.dataAhead();
        const qint64 n = std::min(step, length - at);
        if (ahead > 0 && (at / step) % 2 == 0) {
            const qint64 skipped = std::min(ahead, n);
            reader.skip(skipped);
            body += skipped;
            at += skipped;
        } else {
            body += reader.take(text + at, n);
            at += n;
        }
    }
    if (body > length - parsed.size)
        __builtin_trap();
    if (parsed.head.framing == HTTPResponseHead::Framing::length && body > parsed.head.contentLength)
        __builtin_trap();
    reader.endOfStream();
    if (reader.complete() == reader.failed())
        __builtin_trap();
    return 0;
}
