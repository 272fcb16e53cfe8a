#pragma once

#include <QString>
#include <QTextStream>

#include <cstdint>

namespace brimly {

class KeyValueStore;

// `brimly --plan`: the data plan's figures from the stored history, read-only, so it runs beside
// a running Brimly. Returns the exit status; 1 with a message on `err` when no plan is set or
// the history cannot be read.
int dataPlanCommand(const QString &databasePath, const KeyValueStore &settings, bool json, std::int64_t now,
                    QTextStream &out, QTextStream &err);

} // namespace brimly
