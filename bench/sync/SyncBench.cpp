// Sync costs: signing and verifying a usage report, canonical bytes of a two-week backfill,
// and TLS connect-to-first-frame latency over loopback.
#include "sync/SyncTestSupport.h"

#include "support/TempDir.h"
#include "sync/P256SigningKey.h"
#include "sync/SyncConnection.h"
#include "sync/SyncCrypto.h"
#include "sync/SyncListener.h"
#include "sync/TLSPinning.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace brimly;
using namespace std::chrono_literals;

namespace {

// Returns the same field values on every call, so each iteration signs, verifies or encodes
// identical bytes.
UsageReportPayload report()
{
    return UsageReportPayload {123'456'789'012ull, 9'876'543'210ull, QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301"),
                               QStringLiteral("Studio Workstation"), QStringLiteral("linux"), 1'709'845'445,
                               133'333'332'222ull};
}

HistoryBackfillPayload backfill14()
{
    HistoryBackfillPayload payload {QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301"), {}};
    for (int day = 1; day <= 14; ++day)
        payload.entries.append({day * 1'234'567'891ull, day * 98'765'432ull, QStringLiteral("2024-03-%1").arg(day, 2, 10, QLatin1Char('0'))});
    return payload;
}

void BM_SignUsageReport(benchmark::State &state)
{
    // Key generation stays outside the loop, so only serialising and signing are timed.
    const P256SigningKey key = P256SigningKey::generate();
    const UsageReportPayload payload = report();
    // Canonical serialisation happens inside the loop, so its cost is included with the signature.
    for (auto _ : state)
        benchmark::DoNotOptimize(key.signature(SyncCrypto::canonicalBytes(payload)));
}
BENCHMARK(BM_SignUsageReport);

void BM_VerifyUsageReport(benchmark::State &state)
{
    const P256SigningKey key = P256SigningKey::generate();
    const UsageReportPayload payload = report();
    // The signature is made once, so the loop times only verification.
    const QByteArray signature = key.signature(SyncCrypto::canonicalBytes(payload));
    const QByteArray publicKey = key.publicKeyRawRepresentation();
    for (auto _ : state) {
        const bool valid = SyncCrypto::verify(payload, signature, publicKey);
        benchmark::DoNotOptimize(valid);
        // A failed verification marks the run as an error, so a fast failing path is not reported
        // as a result.
        if (!valid)
            state.SkipWithError("signature did not verify");
    }
}
BENCHMARK(BM_VerifyUsageReport);

void BM_CanonicalBackfill14(benchmark::State &state)
{
    const HistoryBackfillPayload payload = backfill14();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = SyncCrypto::canonicalBytes(payload);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    // This is the canonical length from the last iteration, which is the same in every iteration
    // because the payload never changes.
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_CanonicalBackfill14);

void BM_DecodeUsageReportEnvelope(benchmark::State &state)
{
    // Encoded once before the loop, so only decoding is measured.
    const QByteArray bytes = SyncMessageCodec::encode(
        SyncEnvelope<UsageReportPayload> {SyncMessageType::usageReport, 42, report().deviceId,
                                          QString(96, QLatin1Char('A')), report()});
    for (auto _ : state)
        benchmark::DoNotOptimize(SyncMessageCodec::decode<SyncEnvelope<UsageReportPayload>>(bytes));
}
BENCHMARK(BM_DecodeUsageReportEnvelope);

// One iteration: a fresh pinned TLS 1.3 connection on loopback, one frame sent, and the frame
// received by the listening side.
void BM_TlsConnectAndFirstFrame(benchmark::State &state)
{
    test::TempHome home;
    test::TestTLSIdentity server;
    test::TestTLSIdentity client;
    SyncListener listener;
    listener.setListenAddress(QHostAddress::LocalHost);
    std::vector<std::unique_ptr<SyncConnection>> accepted;
    // Accepted server-side connections are kept here so they stay alive until their frame is read.
    // They are cleared at the end of each iteration.
    listener.onNewConnection = [&](std::unique_ptr<SyncConnection> c) { accepted.push_back(std::move(c)); };
    // Each side pins the other's exact public key, so the handshake only succeeds with these two
    // generated identities.
    const quint16 port =
        listener.start(server.identity, TLSPinning::exact(client.identity.publicKeyRawRepresentation()), std::nullopt);
    const TLSPinning serverPin = TLSPinning::exact(server.identity.publicKeyRawRepresentation());
    const QByteArray frame = SyncMessageCodec::encode(report());
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto connection = test::await(
            SyncConnection::connect(QStringLiteral("127.0.0.1"), port, client.identity, serverPin, 10s));
        test::await(connection->send(frame, 10s));
        // The listener hands over the connection asynchronously, so the loop spins until it
        // arrives before reading from it.
        test::spinUntil([&] { return !accepted.empty(); });
        const QByteArray received = test::await(accepted.back()->receiveFrame(10s));
        const auto end = std::chrono::steady_clock::now();
        if (received != frame)
            state.SkipWithError("wrong frame");
        samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        // With manual time, only the span from connect to frame received counts, and the listener
        // setup is excluded.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Both ends are dropped, so the next iteration performs a complete new handshake.
        connection->cancel();
        accepted.clear();
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        // Percentiles are taken by index into the sorted list. For example, 50 samples give the
        // median at index 25 and p90 at index 45.
        state.counters["median_ms"] = samples[samples.size() / 2];
        state.counters["p90_ms"] = samples[samples.size() * 9 / 10];
        state.counters["handshakes"] = static_cast<double>(samples.size());
    }
}
BENCHMARK(BM_TlsConnectAndFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    // The application object exists before any benchmark runs, because the sync objects rely on
    // Qt's event machinery.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
