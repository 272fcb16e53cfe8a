#pragma once

#include <QString>

#include <cstdint>
#include <functional>

struct sqlite3;

namespace brimly::bench {

// Builds once, and keeps in the temporary directory under `name`, a usage database with a
// sample every 30 s for `years` years up to `end`, and the daily and monthly totals those
// samples imply. `more` adds further rows inside the same transaction.
QString historyDatabase(const QString &name, int years, std::int64_t end,
                        const std::function<void(sqlite3 *)> &more = {});

} // namespace brimly::bench
