#pragma once

#include <QString>

#include <cstdio>

namespace brimly {

struct SpeedTestResults;

// `brimly --speed-test`: the speed test without a window. Needs no instance lock.
namespace SpeedTestCommand {

// Runs one test (configuration from configURL, the maker's file when empty) and prints the
// three results to out, as text or as one JSON object. A live progress line is drawn on err
// when err is a terminal. Returns 0, or 1 after printing the failure text to err.
// Creates the Qt core application when none exists.
int run(const QString &configURL, bool json, FILE *out, FILE *err);

// Stops the test that run() is running (Ctrl+C): it fails with the cancelled text. From the
// thread that called run().
void cancel();

// {"latency": {"medianMillis", "samplesMillis"}, "download": {"averageMbps",
// "bytesTransferred", "duration"}, "upload": {...}}
QByteArray toJson(const SpeedTestResults &results);
QString toText(const SpeedTestResults &results);

} // namespace SpeedTestCommand

} // namespace brimly
