#pragma once

#include <QString>

namespace brimly::ComputerNoun {

// What user-visible texts call this kind of machine ("This Computer", "another computer").
inline constexpr char kCapitalized[] = "Computer";

inline QString capitalized()
{
    return QString::fromLatin1(kCapitalized);
}

inline QString lowercase()
{
    return capitalized().toLower();
}

} // namespace brimly::ComputerNoun
