#pragma once

#include <QString>

namespace brimly {

// The diagnostic log shared by sync, alerts and notifications: "sync.log" in the data
// directory, one "<UTC ISO 8601> <message>" line per call. Failures are ignored.
namespace SyncDebugLog {

void write(const QString &message);
QString path();

} // namespace SyncDebugLog

} // namespace brimly
