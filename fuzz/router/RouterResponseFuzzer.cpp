// Reads arbitrary bytes as every router answer. Whatever is accepted must be sane: counters
// come from finite, non-negative mebibyte values, and only the router's own errors escape.
#include "router/RouterError.h"
#include "router/ZTEResponse.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brimly;

namespace {

// Runs `read` and swallows only RouterError and RouterTransportError. Any other exception leaves
// LLVMFuzzerTestOneInput, and the fuzzer reports it as a failure.
template<typename F>
void expectRouterErrorsOnly(F &&read)
{
    try {
        read();
    } catch (const RouterError &) {
    } catch (const RouterTransportError &) {
    }
}

// The raw mebibyte value behind a counter must exist and be finite. A non-positive value must have
// produced zero bytes: for example "flow_dl" of -3 with a non-zero rawDownloadBytes aborts.
void checkCounter(const nlohmann::json &object, const char *key, std::uint64_t bytes)
{
    const auto mib = ZTEResponse::number(object, key);
    if (!mib || !std::isfinite(*mib))
        std::abort();
    if (*mib <= 0 && bytes != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // The outer wrapper covers a failed parseObject. Each extractor gets its own wrapper, so one
    // that throws still lets the later ones run on the same object.
    expectRouterErrorsOnly([&] {
        const nlohmann::json object = ZTEResponse::parseObject(body);
        expectRouterErrorsOnly([&] { ZTEResponse::token(object); });
        expectRouterErrorsOnly([&] { ZTEResponse::sessionId(object); });
        expectRouterErrorsOnly([&] {
            const RouterTrafficSample sample = ZTEResponse::trafficSample(object, 0);
            checkCounter(object, "flow_dl", sample.rawDownloadBytes);
            checkCounter(object, "flow_ul", sample.rawUploadBytes);
            checkCounter(object, "mon_total_flow", sample.rawMonthTotalBytes);
        });
        expectRouterErrorsOnly([&] {
            const RouterQuotaSample quota = ZTEResponse::quotaSample(object);
            if (!std::isfinite(quota.usedRaw) || !std::isfinite(quota.totalRaw) || quota.usedUnit.isEmpty())
                std::abort();
        });
        // Every key in the object, not just the known ones, goes through number(). Any value it
        // accepts must be finite.
        for (const auto &[key, value] : object.items()) {
            const auto n = ZTEResponse::number(object, key);
            if (n && !std::isfinite(*n))
                std::abort();
        }
    });
    return 0;
}
