/*
 * Runs the system's per-process network statistics tool as a child process and turns its output
 * into samples. measure starts the tool with fixed arguments and polls it until it exits, ending
 * early on a deadline, a stop request or too much output. It then decodes the output as UTF-8 and
 * keeps only the rows of the last snapshot. parseLastSnapshot splits the text into blocks at
 * header lines and gives each row of the final block to parseRow, which takes the process name,
 * pid and two byte counts. Any failure on the way yields an empty reading.
 */
#include "apps/NettopTrafficSource.h"

#include <QProcess>
#include <QStringDecoder>

#include <cstdio>
#include <limits>

namespace brimly {

namespace {

// A tool that floods its output is not one we understand; stop reading well before memory
// becomes a problem.
constexpr qint64 kMaxOutputBytes = 16 * 1024 * 1024;
// Upper bound on each wait, so a stop request or the deadline is noticed within about this many
// milliseconds.
constexpr int kPollMs = 100;
// The tool's snapshots are one second apart ("-s 1").
constexpr double kSnapshotSeconds = 1.0;

// Accepts one optional leading '+' followed by ASCII digits only: "+42" gives 42, while "", "+",
// "4 2" and anything above 2^64-1 give nullopt.
std::optional<std::uint64_t> parseUnsigned(QStringView text)
{
    if (text.startsWith(QLatin1Char('+')))
        text = text.mid(1);
    if (text.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c.unicode() - u'0');
        // Checks before multiplying: with digit 6, (max - 6) / 10 is 1844674407370955160, so value
        // 1844674407370955161 is rejected, since 18446744073709551616 would not fit.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::int32_t> parseInt32(QStringView text)
{
    bool negative = false;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
        negative = text.front() == QLatin1Char('-');
        text = text.mid(1);
    }
    const auto magnitude = parseUnsigned(text);
    // The sign was already stripped here, so a second '+' (as in "-+5") is rejected explicitly;
    // parseUnsigned alone would accept it.
    if (!magnitude || text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    // The negative bound is one larger, so "-2147483648" parses while "2147483648" does not.
    const std::uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
    if (*magnitude > limit)
        return std::nullopt;
    // Negating in 64 bits keeps -2147483648 from overflowing before it is narrowed to 32 bits.
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(*magnitude))
                    : static_cast<std::int32_t>(*magnitude);
}

void kill(QProcess &process)
{
    // Waits up to a second so the child has exited before the QProcess goes out of scope.
    process.kill();
    process.waitForFinished(1000);
}

} // namespace

NettopTrafficSource::NettopTrafficSource(QString executable, std::chrono::milliseconds timeout)
    : m_executable(std::move(executable))
    , m_timeout(timeout)
{
}

QStringList NettopTrafficSource::arguments()
{
    // The tool is asked for two snapshots one second apart; parseLastSnapshot relies on seeing at
    // least two header lines.
    return {QStringLiteral("-P"), QStringLiteral("-d"), QStringLiteral("-x"),
            QStringLiteral("-t"), QStringLiteral("external"), QStringLiteral("-J"),
            QStringLiteral("bytes_in,bytes_out"), QStringLiteral("-s"), QStringLiteral("1"),
            QStringLiteral("-L"), QStringLiteral("2")};
}

ProcessTrafficReading NettopTrafficSource::measure(std::stop_token stop)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers starting, running and reading; remainingMs never goes below zero.
    const auto deadline = Clock::now() + m_timeout;
    auto remainingMs = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<std::int64_t>(0, left.count()));
    };

    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(m_executable, arguments(), QIODevice::ReadOnly);
    // The wait is at least 1 ms even when the deadline has passed. Only a failure to start is
    // logged; a start that times out returns an empty reading silently.
    if (!process.waitForStarted(std::max(1, remainingMs()))) {
        if (process.error() == QProcess::FailedToStart) {
            std::printf("[Brimly] Failed to run nettop: %s\n", qUtf8Printable(process.errorString()));
            std::fflush(stdout);
        }
        kill(process);
        return {};
    }

    QByteArray output;
    while (process.state() != QProcess::NotRunning) {
        if (stop.stop_requested() || remainingMs() == 0) {
            kill(process);
            return {};
        }
        process.waitForFinished(std::min(kPollMs, std::max(1, remainingMs())));
        // Draining both channels on every pass keeps the child from stalling on a full pipe;
        // stderr is read only to be thrown away.
        output += process.readAllStandardOutput();
        process.readAllStandardError(); // discarded
        if (output.size() > kMaxOutputBytes) {
            kill(process);
            return {};
        }
    }
    // Collects output written between the last poll and the exit.
    output += process.readAllStandardOutput();

    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(output);
    // Invalid UTF-8 discards the whole run rather than keeping a partly decoded snapshot.
    if (decoder.hasError())
        return {};
    QList<ProcessNetworkSample> samples = parseLastSnapshot(text);
    if (samples.isEmpty())
        return {};
    // The interval reported is the fixed snapshot length, not the measured run time.
    return {std::move(samples), kSnapshotSeconds};
}

QList<ProcessNetworkSample> NettopTrafficSource::parseLastSnapshot(QStringView text)
{
    // Block 0 collects anything before the first header; each "time," line opens a new block.
    int blocks = 1;
    QList<QStringView> lastBlock;
    // Example: "time,..\nA\ntime,..\nB\nC" leaves blocks at 3 and lastBlock as [B, C]; empty lines
    // are skipped.
    for (const QStringView line : text.tokenize(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("time,"))) {
            ++blocks;
            lastBlock.clear();
        } else {
            lastBlock.append(line);
        }
    }
    QList<ProcessNetworkSample> samples;
    // Fewer than two header lines means only the first snapshot arrived, and its rows are never
    // used.
    if (blocks < 3)
        return samples;
    for (const QStringView line : std::as_const(lastBlock)) {
        if (auto sample = parseRow(line))
            samples.append(std::move(*sample));
    }
    return samples;
}

std::optional<ProcessNetworkSample> NettopTrafficSource::parseRow(QStringView line)
{
    QStringView fields[4];
    int count = 0;
    // Only the first four fields are kept, so extra trailing fields are ignored; empty fields
    // between commas still count toward the four.
    for (const QStringView field : line.tokenize(QLatin1Char(','))) {
        fields[count++] = field;
        if (count == 4)
            break;
    }
    if (count < 4)
        return std::nullopt;

    const QStringView process = fields[1];
    // The pid follows the last dot, so "com.x.helper.812" splits into "com.x.helper" and 812.
    const qsizetype dot = process.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    const QStringView name = process.left(dot).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    const auto pid = parseInt32(process.mid(dot + 1));
    const auto download = parseUnsigned(fields[2]);
    const auto upload = parseUnsigned(fields[3]);
    // Field 0 is never examined; an unparsable pid, download or upload drops the whole row.
    if (!pid || !download || !upload)
        return std::nullopt;
    return ProcessNetworkSample {name.toString(), *pid, *download, *upload};
}

} // namespace brimly
