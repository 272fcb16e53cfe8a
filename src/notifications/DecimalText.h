#pragma once

#include <QString>

namespace brimly {

// The shortest text that reads back as the same double, always with a fraction or an
// exponent: 5 -> "5.0", 2.5 -> "2.5", 1e-05 -> "1e-05". Identifiers and log lines use it.
QString decimalText(double value);

} // namespace brimly
