#pragma once

#include <QString>

#include <exception>
#include <string>

namespace brimly {

// Failures of a measurement. invalidConfig: a configured URL is not a valid URL; cancelled: the
// transfer was stopped by something other than the time cap; transferFailed: the network
// stack's own error, passed through with its text.
class SpeedTestError : public std::exception {
public:
    enum class Kind { invalidConfig, cancelled, transferFailed };

    explicit SpeedTestError(Kind kind, const QString &networkMessage = QString());

    Kind kind() const { return m_kind; }
    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

    static QString describe(Kind kind);

private:
    Kind m_kind;
    QString m_description;
    std::string m_what;
};

} // namespace brimly
