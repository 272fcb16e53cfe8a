#pragma once

#include <QString>

#include <exception>
#include <string>

namespace brimly {

// Router failures with their user-visible texts; thrown by the provider's operations.
class RouterError : public std::exception {
public:
    enum class Kind { loginFailed, invalidAddress, notAuthenticated, unexpectedResponse };

    static RouterError loginFailed(const QString &message) { return RouterError(Kind::loginFailed, message); }
    static RouterError invalidAddress() { return RouterError(Kind::invalidAddress); }
    static RouterError notAuthenticated() { return RouterError(Kind::notAuthenticated); }
    static RouterError unexpectedResponse() { return RouterError(Kind::unexpectedResponse); }

    Kind kind() const { return m_kind; }
    // The router's own message for loginFailed; empty otherwise.
    QString message() const { return m_message; }
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    explicit RouterError(Kind kind, const QString &message = {});

    Kind m_kind;
    QString m_message;
    std::string m_what;
};

// A failure below the router's protocol (refused connection, time-out, an answer that is not
// JSON), carrying the network stack's or parser's own text.
class RouterTransportError : public std::exception {
public:
    explicit RouterTransportError(const QString &description);

    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_description;
    std::string m_what;
};

// The text a screen shows for any failure of a router operation.
QString describeRouterFailure(std::exception_ptr error);

} // namespace brimly
