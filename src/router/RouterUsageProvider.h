#pragma once

#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <optional>

namespace brimly {

// One reading of the router's cumulative counters.
struct RouterTrafficSample {
    std::int64_t timestamp = 0;
    std::uint64_t rawDownloadBytes = 0;
    std::uint64_t rawUploadBytes = 0;
    std::uint64_t rawMonthTotalBytes = 0;
    bool operator==(const RouterTrafficSample &) const = default;
};

// The router's data-plan status.
struct RouterQuotaSample {
    double usedRaw = 0;
    QString usedUnit;
    double totalRaw = 0;
    QString totalUnit;
    std::optional<double> warningPercent;
    bool operator==(const RouterQuotaSample &) const = default;
};

// A connection to a home router. Operations throw RouterError or RouterTransportError;
// logout() never fails. The provider must outlive every task it hands out.
class RouterUsageProvider {
public:
    virtual ~RouterUsageProvider() = default;
    virtual QCoro::Task<> login() = 0;
    virtual QCoro::Task<RouterTrafficSample> pollLiveTraffic() = 0;
    virtual QCoro::Task<RouterQuotaSample> pollQuota() = 0;
    virtual QCoro::Task<> logout() = 0;
};

} // namespace brimly
