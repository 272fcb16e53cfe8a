/*
 * Builds the text a SpeedTestError carries: the network stack's message for a transfer failure
 * that has one, and otherwise the fixed sentence for its kind. m_what holds the same text as UTF-8
 * and is initialized after m_description because of the member order.
 */
#include "speedtest/SpeedTestError.h"

namespace brimly {

SpeedTestError::SpeedTestError(Kind kind, const QString &networkMessage)
    : m_kind(kind)
    , m_description(kind == Kind::transferFailed && !networkMessage.isEmpty() ? networkMessage : describe(kind))
    , m_what(m_description.toStdString())
{
}

QString SpeedTestError::describe(Kind kind)
{
    switch (kind) {
    case Kind::invalidConfig:
        return QStringLiteral("The speed test configuration contains an invalid URL.");
    case Kind::cancelled:
        return QStringLiteral("The speed test was cancelled.");
    case Kind::transferFailed:
        return QStringLiteral("The speed test transfer failed.");
    }
    return {};
}

} // namespace brimly
