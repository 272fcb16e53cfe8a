// Coordinator costs over loopback TLS: one full usage exchange with two-week backfills, and a
// pairing from the joining device's connect to both sides paired.
#include "sync/CoordinatorHarness.h"

#include "support/NetworkSandbox.h"

#include <QThread>

#include <benchmark/benchmark.h>

#include <ctime>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace brimly;
using namespace brimly::test;

namespace {

void reportMedian(benchmark::State &state, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    if (samples.empty())
        return;
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["p90_ms"] = samples[samples.size() * 9 / 10];
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Two paired coordinators over loopback, the second one listening. exchange() runs one
// exchange started by the first and returns once the answering side has finished too.
struct PairedNodes {
    TestClock clock;
    Node a;
    Node b;
    int answered = 0;

    // historyDays days of earlier usage on both sides, for backfills to carry.
    PairedNodes(quint16 port, int historyDays)
        : a(QStringLiteral("Desk"), QStringLiteral("127.0.0.1"), testOptions(port, clock))
        , b(QStringLiteral("Laptop"), QStringLiteral("127.0.0.2"), testOptions(port, clock))
    {
        for (int d = 1; d <= historyDays; ++d) {
            a.database.recordSample(clock.now() - d * 86400, QStringLiteral("eth0"), d * 1000, d);
            b.database.recordSample(clock.now() - d * 86400, QStringLiteral("eth0"), d * 2000, d);
        }
        storePairing(a, b, clock.now());
        a.reportUsage(1, 2);
        b.reportUsage(3, 4);
        b.coordinator->startAlwaysOnListener();
        QObject::connect(b.coordinator.get(), &SyncCoordinator::peersChanged, [this] { ++answered; });
    }

    bool exchange()
    {
        const int expected = answered + 1;
        const bool ok = await(a.coordinator->syncNow(b.id(), 1, 2));
        spinUntil([&] { return answered >= expected; });
        return ok;
    }
};

// Messages 1 to 4, each side sending fourteen days: the clock moves past the backfill window
// before every exchange. Timed until the answering side has finished too.
void BM_FullExchangeWithBackfill(benchmark::State &state)
{
    TempHome home;
    PairedNodes nodes(61791, 20);
    std::vector<double> samples;
    for (auto _ : state) {
        nodes.clock.advance(1300);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = nodes.exchange();
        const double ms = millisecondsSince(start);
        if (!ok)
            state.SkipWithError("exchange failed");
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    if (nodes.a.database.peerUsageDaily(nodes.b.id()).size() < 14)
        state.SkipWithError("no backfill arrived");
    reportMedian(state, std::move(samples));
}
BENCHMARK(BM_FullExchangeWithBackfill)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The exchange as a running instance makes it: after an idle pause, with caches gone cold, and
// without a backfill (the peer was heard from recently). Reports the process CPU time of the
// exchange itself, both ends together.
void BM_ExchangeAfterIdlePause(benchmark::State &state)
{
    TempHome home;
    PairedNodes nodes(61793, 0);
    const auto cpuNow = [] {
        timespec t {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
    };
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        QThread::msleep(static_cast<unsigned long>(state.range(0)));
        nodes.clock.advance(30);
        state.ResumeTiming();
        const double cpu0 = cpuNow();
        const bool ok = nodes.exchange();
        const double cpu = cpuNow() - cpu0;
        if (!ok)
            state.SkipWithError("exchange failed");
        samples.push_back(cpu);
        state.SetIterationTime(cpu / 1000);
    }
    reportMedian(state, std::move(samples));
}
BENCHMARK(BM_ExchangeAfterIdlePause)->Arg(0)->Arg(2000)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);

// Showing a code broadcasts beacons, so this runs in a network namespace of its own.
void BM_PairingConnectToPaired(benchmark::State &state)
{
    static QString whyNot;
    static std::unique_ptr<NetworkSandbox> box = NetworkSandbox::create(&whyNot);
    if (!box) {
        state.SkipWithError(("network namespace unavailable: " + whyNot).toStdString().c_str());
        return;
    }
    TempHome home;
    TestClock clock;
    Node a(QStringLiteral("Desk"), QStringLiteral("127.0.0.1"), testOptions(61792, clock));
    Node b(QStringLiteral("Laptop"), QStringLiteral("127.0.0.2"), testOptions(61792, clock));
    // The user approves at once.
    QObject::connect(a.coordinator.get(), &SyncCoordinator::pairingStateChanged, [&] {
        const PairingUIState &s = a.coordinator->pairingState();
        if (s.kind == PairingUIState::Kind::awaitingApproval)
            s.respond(true);
    });
    std::vector<double> samples;
    for (auto _ : state) {
        a.coordinator->startAdvertisingForPairing();
        const PairingUIState shown = a.coordinator->pairingState();
        const quint16 port = static_cast<quint16>(shown.qrPayload.section(QLatin1Char(':'), -1).section(QLatin1Char('?'), 0, 0).toUInt());
        const auto start = std::chrono::steady_clock::now();
        await(b.coordinator->joinPairing(shown.code, a.id(), QStringLiteral("127.0.0.1"), port));
        spinUntil([&] { return a.coordinator->pairingState().kind == PairingUIState::Kind::paired; });
        const double ms = millisecondsSince(start);
        if (b.coordinator->pairingState().kind != PairingUIState::Kind::paired)
            state.SkipWithError("pairing failed");
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    reportMedian(state, std::move(samples));
}
BENCHMARK(BM_PairingConnectToPaired)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
