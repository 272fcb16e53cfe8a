#pragma once

#include "router/RouterHttpSession.h"
#include "router/RouterUsageProvider.h"

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace brimly {

class Clock;

// The ZTE X20's web interface: JSON commands posted to /cgi-bin/http.cgi. No cookies, no
// cache, no proxy; every request has its own time-out.
class ZTEProviderX20 final : public RouterUsageProvider {
public:
    static constexpr std::chrono::milliseconds kRequestTimeout {8000};
    // Larger answers are cut off: the commands used return a few hundred bytes.
    static constexpr qint64 kMaxResponseBytes = 1 << 20;

    ZTEProviderX20(const QString &lanAddress, const QString &password, const Clock &clock,
                   std::chrono::milliseconds requestTimeout = kRequestTimeout);

    QCoro::Task<> login() override;
    QCoro::Task<RouterTrafficSample> pollLiveTraffic() override;
    QCoro::Task<RouterQuotaSample> pollQuota() override;
    QCoro::Task<> logout() override;

    QString lanAddress() const { return m_lanAddress; }
    std::optional<QString> sessionID() const { return m_sessionID; }
    // For a changed address or password: the old session is forgotten without a logout.
    void setCredentials(const QString &lanAddress, const QString &password);

    // SHA-256 of token followed by password, 64 lowercase hex digits.
    static QString hashedPassword(const QString &token, const QString &password);
    // Two MD5 digests of 16 secure random bytes each, 64 lowercase hex digits.
    static QString makeClientSessionId();

private:
    QCoro::Task<nlohmann::json> send(nlohmann::json body);

    QString m_lanAddress;
    QString m_password;
    const Clock &m_clock;
    std::chrono::milliseconds m_requestTimeout;
    // The command URL of m_lanAddress, parsed once; absent when the address is not valid.
    std::optional<QUrl> m_endpoint;
    std::optional<QString> m_sessionID;
    quint64 m_credentialsGeneration = 0;
    RouterHttpSession m_session {kMaxResponseBytes};
};

} // namespace brimly
