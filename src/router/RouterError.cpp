/*
 * Builds the user-visible text of each router failure and recovers that text from a stored
 * exception of any type.
 */
#include "router/RouterError.h"

namespace brimly {

RouterError::RouterError(Kind kind, const QString &message)
    : m_kind(kind)
    , m_message(message)
{
    // what() returns a pointer into m_what, so the text is built once here and lives as long as
    // the exception.
    m_what = description().toStdString();
}

QString RouterError::description() const
{
    switch (m_kind) {
    case Kind::loginFailed:
        return QStringLiteral("Router login failed: ") + m_message;
    case Kind::invalidAddress:
        return QStringLiteral("Invalid router address.");
    case Kind::notAuthenticated:
        return QStringLiteral("Not logged in to the router.");
    case Kind::unexpectedResponse:
        return QStringLiteral("Unexpected response from the router.");
    }
    return {};
}

RouterTransportError::RouterTransportError(const QString &description)
    : m_description(description)
    , m_what(description.toStdString())
{
}

// Rethrowing is how the stored exception's type is matched; both router types come before
// std::exception because they derive from it, and anything not derived from std::exception gets
// the unexpected-response text.
QString describeRouterFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RouterError &e) {
        return e.description();
    } catch (const RouterTransportError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unexpected response from the router.");
    }
}

} // namespace brimly
