#pragma once

#include <QString>

namespace brimly::HostName {

// The name people gave this computer: PRETTY_HOSTNAME from /etc/machine-info, else the host
// name, else fallback.
QString localizedName(const QString &fallback);

} // namespace brimly::HostName
