#pragma once

#include <QString>

#include <cstdint>

namespace brimly {

// Byte amounts as short texts in powers of 1024: "512 B", "1.50 KB", "123.0 GB".
namespace ByteFormatter {

QString string(std::uint64_t bytes);
// A rate in bytes per second: negative values clamp to 0 and fractions are dropped.
QString rate(double bytesPerSecond);

} // namespace ByteFormatter

} // namespace brimly
