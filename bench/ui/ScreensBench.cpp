// The look-back screens on a real user's history: five years of 30-second samples (1,826 days),
// the database the usage benchmark builds. Each tab's refresh, the interactions that must stay
// interactive (search, month and range changes) and the CSV export of the whole history.
#include "platform/Clock.h"
#include "platform/linux/JsonFileKeyValueStore.h"
#include "ui/AnalyticsViewModel.h"
#include "ui/AppIconCache.h"
#include "ui/AppsViewModel.h"
#include "ui/CsvExporter.h"
#include "ui/LogsViewModel.h"
#include "ui/QmlEnvironment.h"
#include "ui/UsageCalendarModel.h"
#include "usage/AppSettings.h"
#include "support/TestDatabase.h"

#include "support/SampleUsage.h"

#include <QAbstractListModel>
#include <QBuffer>
#include "HistoryFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace brimly;

namespace {

constexpr std::int64_t kEnd = 1'765'000'000; // where the usage benchmark's history ends

// Pins "now" to the end of the fixture history, so the ranges the models compute are the same on
// every run.
class FixedClock final : public Clock {
public:
    std::int64_t now() const override { return kEnd; }
};

QString fiveYears()
{
    // Builds the history on the first call if the file is absent, then only returns the path.
    return bench::historyDatabase(QStringLiteral("brimly-bench-5y"), 5, kEnd);
}

// Members are built in declaration order: the temporary directory exists before the settings file
// path is used, and the settings come after the store and login item they take.
struct Fixture {
    QTemporaryDir dir;
    test::TestDatabase database {fiveYears()};
    FixedClock clock;
    JsonFileKeyValueStore defaults {dir.filePath(QStringLiteral("settings.json"))};
    test::FakeLoginItem login;
    AppSettings settings {defaults, login};
};

Fixture &fixture()
{
    // A function-local static, so every benchmark shares one fixture, built on first use.
    static Fixture f;
    return f;
}

void BM_AnalyticsRefresh(benchmark::State &state)
{
    AnalyticsViewModel model(fixture().database, fixture().settings, fixture().clock, {});
    for (auto _ : state) {
        model.refresh();
        // What the Trends page and the calendar bind to after a refresh.
        benchmark::DoNotOptimize(model.chartPoints());
        benchmark::DoNotOptimize(model.ticks());
        benchmark::DoNotOptimize(model.peakText());
        benchmark::DoNotOptimize(model.calendar().cellList());
    }
    // The number of all-time daily totals the model loaded, reported with the timing.
    state.counters["days"] = double(model.allTimeTotals().size());
}
BENCHMARK(BM_AnalyticsRefresh)->Unit(benchmark::kMillisecond);

void BM_AnalyticsSwitchRange(benchmark::State &state)
{
    AnalyticsViewModel model(fixture().database, fixture().settings, fixture().clock, {});
    model.refresh();
    bool month = false;
    for (auto _ : state) {
        // Alternates month and week on each iteration, so every call is a real change of range.
        model.setTimeRange((month = !month) ? TimeRange::month : TimeRange::week);
        benchmark::DoNotOptimize(model.chartPoints());
        benchmark::DoNotOptimize(model.averageText());
        benchmark::DoNotOptimize(model.peakText());
    }
}
BENCHMARK(BM_AnalyticsSwitchRange)->Unit(benchmark::kMicrosecond);

void BM_CalendarChangeMonth(benchmark::State &state)
{
    AnalyticsViewModel model(fixture().database, fixture().settings, fixture().clock, {});
    model.refresh();
    UsageCalendarModel &calendar = model.calendar();
    int step = -1;
    int position = 0;
    for (auto _ : state) {
        if (position <= -59 || position >= 0)
            step = -step;
        // Each shift is followed by reading the cells and the month total, so the cost of
        // rebuilding what the calendar shows is included.
        calendar.shiftMonth(step);
        position += step;
        benchmark::DoNotOptimize(calendar.cellList());
        benchmark::DoNotOptimize(calendar.monthTotalText());
    }
}
BENCHMARK(BM_CalendarChangeMonth)->Unit(benchmark::kMicrosecond);

// The rows a list view of the sheet's size asks for.
void readVisibleRows(QObject *list)
{
    // The list object is used through the generic model interface, as a view would use it.
    auto *model = qobject_cast<QAbstractListModel *>(list);
    const auto roles = model->roleNames().keys();
    // At most 14 rows are read, each with every role the model declares.
    for (int row = 0; row < std::min(model->rowCount(), 14); ++row) {
        for (int role : roles)
            benchmark::DoNotOptimize(model->data(model->index(row), role));
    }
}

void BM_HistoryRefresh(benchmark::State &state)
{
    LogsViewModel model(fixture().database);
    for (auto _ : state) {
        model.refresh();
        readVisibleRows(model.listObject());
    }
    // The number of rows after the last refresh.
    state.counters["days"] = double(model.rows().size());
}
BENCHMARK(BM_HistoryRefresh)->Unit(benchmark::kMillisecond);

void BM_HistorySearch(benchmark::State &state)
{
    LogsViewModel model(fixture().database);
    model.refresh();
    // Simulates typing "september" one letter at a time, then a date prefix, then clearing the
    // field.
    const QStringList typed {QStringLiteral("s"), QStringLiteral("se"), QStringLiteral("sep"),
                             QStringLiteral("september"), QStringLiteral("2023-0"), QString()};
    int i = 0;
    for (auto _ : state) {
        // Cycles through the six entries, so every search change is a different string from the
        // last.
        model.setSearchText(typed[i++ % typed.size()]);
        readVisibleRows(model.listObject());
    }
}
BENCHMARK(BM_HistorySearch)->Unit(benchmark::kMillisecond);

// Stored totals of 300 applications for today and the month.
struct AppsFixture {
    QTemporaryDir dir;
    test::TestDatabase database {dir.filePath(QStringLiteral("apps.sqlite3"))};
    FixedClock clock;
    test::FakeAppSource apps {database, clock};
    AppsFixture()
    {
        // Each application gets one sample ten minutes before the end, and every third one (i = 0,
        // 3, 6 …) has no identifier. The byte counts grow with i, reaching 2,368,781 downloaded
        // for i = 299.
        for (int i = 0; i < 300; ++i)
            database.recordAppSample(kEnd - 600, QStringLiteral("app-%1").arg(i),
                                     i % 3 ? std::optional(QStringLiteral("org.example.App%1").arg(i)) : std::nullopt,
                                     quint64(1000 + i * 7919), quint64(100 + i * 911));
        QList<LiveAppUsage> live;
        // Forty live entries with slightly decreasing counts are added on top of the stored
        // totals.
        for (int i = 0; i < 40; ++i)
            live.append({QStringLiteral("app-%1").arg(i), QStringLiteral("app-%1").arg(i), std::nullopt,
                         quint64(100000 - i), 10, {}});
        apps.setLiveApps(live);
    }
};

void BM_AppsRefresh(benchmark::State &state)
{
    // A static local, so the fixture is built once for this benchmark. BM_AppsSearch holds a
    // separate one in its own temporary directory.
    static AppsFixture f;
    AppsViewModel model(&f.apps, std::make_shared<AppIconCache>(), {});
    for (auto _ : state) {
        model.refresh();
        benchmark::DoNotOptimize(model.list().count());
    }
}
BENCHMARK(BM_AppsRefresh)->Unit(benchmark::kMillisecond);

void BM_AppsSearch(benchmark::State &state)
{
    static AppsFixture f;
    AppsViewModel model(&f.apps, std::make_shared<AppIconCache>(), {});
    model.refresh();
    // Goes from a broad match to narrower prefixes, then back to no filter.
    const QStringList typed {QStringLiteral("a"), QStringLiteral("app-1"), QStringLiteral("app-12"), QString()};
    int i = 0;
    for (auto _ : state) {
        model.setSearchText(typed[i++ % typed.size()]);
        benchmark::DoNotOptimize(model.list().count());
    }
}
BENCHMARK(BM_AppsSearch)->Unit(benchmark::kMillisecond);

// The whole history as `--export-csv` writes it: read-only open, query, text, atomic write.
void BM_ExportCsvCommand(benchmark::State &state)
{
    // Creating the shared fixture first keeps its one-time setup out of the timed loop.
    fixture();
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("history.csv"));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QString errors;
    QTextStream err(&errors);
    for (auto _ : state) {
        // Every iteration rewrites the same target file. Errors from all iterations collect in one
        // string.
        if (exportCsvCommand(fiveYears(), target, out, err) != 0)
            state.SkipWithError(errors.toUtf8().constData());
    }
    // Size of the file from the last export.
    state.counters["bytes"] = double(QFileInfo(target).size());
}
BENCHMARK(BM_ExportCsvCommand)->Unit(benchmark::kMillisecond);

// Opening a tab on the five-year history: the screen is created over a refreshed model and its
// first frame drawn (software renderer, as the shell runs it). Lists create delegates only for
// the rows in view.
void openScreen(benchmark::State &state, const QString &file, QObject *model, const QSize &size)
{
    // A single engine serves every iteration, so each one measures creating a view and its first
    // frame over an already prepared engine.
    QQmlEngine engine;
    QmlEnvironment::prepareEngine(engine, std::make_shared<AppIconCache>());
    for (auto _ : state) {
        // The view is destroyed at the end of each iteration, so nothing from the last screen
        // carries over.
        QQuickView view(&engine, nullptr);
        view.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(model)}});
        view.setSource(QmlEnvironment::screenUrl(file));
        if (view.status() != QQuickView::Ready)
            state.SkipWithError("screen did not load");
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(size);
        view.show();
        // Grabbing the window forces the first frame to be rendered inside the timed loop.
        benchmark::DoNotOptimize(view.grabWindow());
    }
}

void BM_OpenHistoryScreen(benchmark::State &state)
{
    LogsViewModel model(fixture().database);
    model.refresh();
    openScreen(state, QStringLiteral("LogsView.qml"), &model, QSize(760, 700));
}
BENCHMARK(BM_OpenHistoryScreen)->Unit(benchmark::kMillisecond);

void BM_OpenAnalyticsScreen(benchmark::State &state)
{
    AnalyticsViewModel model(fixture().database, fixture().settings, fixture().clock, {});
    model.refresh();
    openScreen(state, QStringLiteral("AnalyticsView.qml"), &model, QSize(980, 780));
}
BENCHMARK(BM_OpenAnalyticsScreen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Falls back to the offscreen platform only when none was chosen, so the benchmarks run
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Called before the application object is created.
    QmlEnvironment::configureProcess();
    QGuiApplication app(argc, argv);
    // fiveYears() returns the path of the history file, and the benchmarks need that file to be
    // there.
    if (!QFileInfo::exists(fiveYears())) {
        std::fprintf(stderr, "%s is missing: run brimly_usage_bench once, it builds the five-year history.\n",
                     qPrintable(fiveYears()));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
