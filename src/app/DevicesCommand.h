#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>

namespace brimly {

// `brimly --devices`: the paired devices as the database holds them, with what each reported
// for today. Reads the file without locking or changing it, so it works beside a running
// instance. Returns the exit status.
int devicesCommand(const QString &databasePath, bool json, std::int64_t now, std::FILE *out, std::FILE *err);

} // namespace brimly
