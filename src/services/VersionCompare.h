#pragma once

#include <QString>

namespace brimly {

// Compares version strings character by character, taking each run of digits as one number,
// so "1.10" is newer than "1.9". Negative, zero or positive, like a three-way comparison.
int compareVersions(const QString &a, const QString &b);

} // namespace brimly
