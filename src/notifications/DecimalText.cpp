/*
 * Writes the shortest round-trip form via std::to_chars and names the non-finite values. When the
 * text has neither a point nor an exponent it appends ".0", so 1000 becomes "1000.0".
 */
#include "notifications/DecimalText.h"

#include <charconv>
#include <cmath>

namespace brimly {

QString decimalText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace brimly
