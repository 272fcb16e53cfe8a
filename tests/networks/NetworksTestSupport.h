/*
 * Prints QString and NetworkRecord values readably in googletest failure messages, with enum
 * fields shown as integers.
 */
#pragma once

#include "networks/NetworkRecord.h"

#include <QString>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace brimly {

// Declared in the brimly namespace so argument-dependent lookup finds it for NetworkRecord.
inline void PrintTo(const NetworkRecord &network, std::ostream *os)
{
    *os << '{' << network.key.toStdString() << ", \"" << network.name.toStdString() << "\", type "
        << static_cast<int>(network.type) << ", metered " << static_cast<int>(network.metered) << ", ssid \""
        << network.ssid.toStdString() << "\", " << network.interfaceName.toStdString() << '}';
}

} // namespace brimly
