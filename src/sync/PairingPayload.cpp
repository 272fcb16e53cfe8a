/*
 * Formats and parses the pairing link that carries a device id, an IPv4 host, a port and a
 * six-character code. Parsing matches the whole text against one fixed pattern, then checks the
 * numeric ranges that the pattern does not bound.
 */
#include "sync/PairingSession.h"

#include <QRegularExpression>

namespace brimly {

QString PairingPayload::toString() const
{
    return QStringLiteral("brimly-pair://") + deviceId + QLatin1Char('@') + host + QLatin1Char(':')
        + QString::number(port) + QStringLiteral("?code=") + code;
}

std::optional<PairingPayload> PairingPayload::parse(const QString &text)
{
    // Octets and the port in plain decimal without leading zeros, so no text has two readings.
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral(
        "brimly-pair://([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})"
        "@((?:(?:0|[1-9][0-9]{0,2})\\.){3}(?:0|[1-9][0-9]{0,2}))"
        ":([1-9][0-9]{0,4})"
        "\\?code=([2-9A-HJKMNP-Za-hjkmnp-z]{6})")));
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString host = match.captured(2);
    for (const QStringView octet : QStringView(host).split(QLatin1Char('.'))) {
        if (octet.toInt() > 255)
            return std::nullopt;
    }
    const int port = match.captured(3).toInt();
    // Five digits allow up to 99999, so 70000 passes the pattern and is refused here.
    if (port > 65535)
        return std::nullopt;
    return PairingPayload {match.captured(1), host, static_cast<quint16>(port), match.captured(4)};
}

} // namespace brimly
