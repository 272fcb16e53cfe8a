// The statistics tool's output is outside input: any bytes must parse without harm.
#include "apps/NettopTrafficSource.h"

#include <QStringDecoder>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // Each parsed sample must have a non-empty name with no surrounding whitespace. __builtin_trap
    // turns a violation into a crash that the fuzzer records.
    const auto samples = brimly::NettopTrafficSource::parseLastSnapshot(text);
    for (const auto &sample : samples) {
        if (sample.processName.isEmpty() || sample.processName != sample.processName.trimmed())
            __builtin_trap();
    }
    // Each line is also parsed on its own. The result is discarded, so only crashes count here.
    for (const QStringView line : QStringView(text).tokenize(QLatin1Char('\n')))
        (void)brimly::NettopTrafficSource::parseRow(line);
    return 0;
}
