// Runs the terminal command's speed test against a configuration URL and reports what it cost:
// the command's JSON on stdout, then on stderr one JSON line with the CPU time of the whole
// test, the CPU time of a download alone scaled to 100 MB, and the peak resident memory above
// the level before the test.
// Usage: brimly_speedtest_bench <config URL> [--download-only]
// --download-only skips the whole test and measures the download alone, for profiling.
#include "speedtest/HTTPSpeedTestEngine.h"
#include "speedtest/SpeedTestCommand.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>

#include <QCoroTask>

#include <cstdio>
#include <exception>
#include <optional>

#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Sets the peak resident size back to the current size.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <config URL> [--download-only]\n", argv[0]);
        return 2;
    }
    const QString configURL = QString::fromLocal8Bit(argv[1]);
    const bool downloadOnly = argc > 2 && qstrcmp(argv[2], "--download-only") == 0;

    // Warm the network stack once so the figures are the test's, not the first use of Qt Network.
    {
        QNetworkAccessManager warm;
        QCoro::waitFor(brimly::SpeedTestEndpointConfig::fetch(warm, QUrl(configURL)));
    }

    resetPeak();
    const long rssBefore = statusKiB("VmRSS:");
    const double cpu0 = cpuSeconds();
    const int status = downloadOnly ? 0 : brimly::SpeedTestCommand::run(configURL, true, stdout, stderr);
    const double testCpu = cpuSeconds() - cpu0;
    const long peakExtra = statusKiB("VmHWM:") - rssBefore;
    if (status != 0)
        return status;

    // A download alone, for CPU per byte.
    QNetworkAccessManager shared;
    const brimly::SpeedTestEndpointConfig config =
        QCoro::waitFor(brimly::SpeedTestEndpointConfig::fetch(shared, QUrl(configURL)));
    brimly::HTTPSpeedTestEngine engine(config);
    auto download = [&]() -> QCoro::Task<std::optional<brimly::ThroughputResult>> {
        try {
            auto transfer = engine.measureDownload({});
            brimly::ThroughputResult result = co_await transfer;
            co_return result;
        } catch (const std::exception &) {
            co_return std::nullopt;
        }
    };
    const double cpu1 = cpuSeconds();
    const std::optional<brimly::ThroughputResult> result = QCoro::waitFor(download());
    const double downloadCpu = cpuSeconds() - cpu1;
    if (!result || result->bytesTransferred == 0)
        return 1;
    std::fprintf(stderr,
                 "{\"testCpuSeconds\": %.3f, \"downloadCpuSecondsPer100MB\": %.4f, \"downloadBytes\": %lld, "
                 "\"downloadMbps\": %.2f, \"peakExtraResidentKiB\": %ld, \"residentBeforeKiB\": %ld}\n",
                 testCpu, downloadCpu * 1e8 / double(result->bytesTransferred), result->bytesTransferred, result->averageMbps, peakExtra,
                 rssBefore);
    return 0;
}
