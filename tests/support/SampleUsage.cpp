/*
 * Fakes the per-application usage source and fills a test database with sample traffic.
 * FakeAppSource reads today's and this month's totals from the real tables, keyed by the clock's
 * current day and month, while its live list, icons and ignore list stay in memory and changes
 * emit the source's signals. populateSampleUsage writes hourly combined samples and per-app rows,
 * then gives the fake its icons and a sorted live list; darkPalette and makeIcon supply the look
 * for screenshots.
 */
#include "support/SampleUsage.h"

#include <QDateTime>
#include <QPainter>

#include <algorithm>

namespace brimly::test {

FakeAppSource::FakeAppSource(AppUsageTables &database, const Clock &clock)
    : m_database(database)
    , m_clock(clock)
{
}

void FakeAppSource::setLiveApps(QList<LiveAppUsage> apps)
{
    m_live = std::move(apps);
    Q_EMIT liveAppsChanged();
}

QList<AppUsageTotal> FakeAppSource::topAppsToday(int limit)
{
    // Only today's query is counted; the month query leaves topAppsCalls alone.
    ++topAppsCalls;
    return m_database.topApps(TotalsPeriod::Day, UsageTables::dayKey(m_clock.now()), limit);
}

QList<AppUsageTotal> FakeAppSource::topAppsThisMonth(int limit)
{
    return m_database.topApps(TotalsPeriod::Month, UsageTables::monthKey(m_clock.now()), limit);
}

QStringList FakeAppSource::ignoredAppKeys() const
{
    return m_ignored;
}

void FakeAppSource::setIgnored(bool ignored, const QString &appKey)
{
    // Removing first means a key is listed at most once, and sorting makes the order independent
    // of call order; the signal fires even when nothing changed.
    m_ignored.removeAll(appKey);
    if (ignored)
        m_ignored.append(appKey);
    m_ignored.sort();
    Q_EMIT ignoredAppKeysChanged();
}

QImage FakeAppSource::icon(const std::optional<QString> &bundleID)
{
    // An unknown identifier gives a null image, as does no identifier.
    return bundleID ? icons.value(*bundleID) : QImage();
}

QPalette darkPalette()
{
    // The two-colour constructor derives the other roles from the button and window colours; the
    // text roles and the rest are then overridden.
    QPalette p(QColor(0x3a, 0x3c, 0x42), QColor(0x24, 0x26, 0x2b));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
        p.setColor(role, QColor(0xee, 0xee, 0xf0));
    p.setColor(QPalette::Base, QColor(0x1c, 0x1d, 0x21));
    p.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2c, 0x31));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xf0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0x2a, 0x2c, 0x31));
    p.setColor(QPalette::ToolTipText, QColor(0xee, 0xee, 0xf0));
    p.setColor(QPalette::PlaceholderText, QColor(0x90, 0x94, 0x9c));
    return p;
}

QImage makeIcon(const QColor &color)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Leaves a 4 px transparent margin on each side; the translucent white circle is centred at
    // (32, 32).
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QRectF(20, 20, 24, 24));
    return image;
}

void populateSampleUsage(TestDatabase &database, FakeAppSource &apps, std::int64_t now)
{
    const QDate quietDay = QDateTime::fromSecsSinceEpoch(now).date().addDays(-3);
    // 193 hourly samples from eight days before now up to now, minus every hour whose local date
    // is the quiet day.
    for (int hoursAgo = 24 * 8; hoursAgo >= 0; --hoursAgo) {
        const std::int64_t t = now - std::int64_t(hoursAgo) * 3600;
        const QDateTime local = QDateTime::fromSecsSinceEpoch(t);
        if (local.date() == quietDay)
            continue;
        const int day = local.date().day();
        const int hour = local.time().hour();
        const double daytime = (hour >= 8 && hour <= 23) ? 1.0 : 0.15;
        // Hour 10 on day 5: (70 + 15) % 9 = 4, so 40 + 100 = 140 MiB down and 140 / (5 + 2) = 20
        // MiB up; hours before 8 get 15 percent of that.
        const quint64 down = quint64((40 + 25 * ((hour * 7 + day * 3) % 9)) * daytime * 1048576.0);
        const quint64 up = down / (5 + (hour % 4));
        database.recordSample(t, QStringLiteral("combined"), down, up);
    }
    struct App {
        const char *name;
        const char *bundle;
        quint64 down, up;
        QColor color;
    };
    const App today[] = {
        {"Firefox", "org.mozilla.firefox", 812 * 1048576ull, 41 * 1048576ull, QColor(0xe6, 0x6b, 0x1f)},
        {"Steam", "com.valvesoftware.Steam", 2300 * 1048576ull, 12 * 1048576ull, QColor(0x1b, 0x2a, 0x4a)},
        {"Thunderbird", "org.mozilla.Thunderbird", 96 * 1048576ull, 8 * 1048576ull, QColor(0x2a, 0x7d, 0xe1)},
        {"rsync", nullptr, 310 * 1048576ull, 620 * 1048576ull, QColor()},
        {"Signal", "org.signal.Signal", 22 * 1048576ull, 5 * 1048576ull, QColor(0x3a, 0x76, 0xf0)},
        {"Spotify", "com.spotify.Client", 180 * 1048576ull, 2 * 1048576ull, QColor(0x1d, 0xb9, 0x54)},
    };
    QList<LiveAppUsage> live;
    for (const App &app : today) {
        const std::optional<QString> bundle = app.bundle ? std::optional(QString::fromLatin1(app.bundle)) : std::nullopt;
        database.recordAppSample(now - 600, QString::fromLatin1(app.name), bundle, app.down, app.up);
        QImage icon;
        if (bundle) {
            icon = makeIcon(app.color);
            apps.icons.insert(*bundle, icon);
        }
        // An app without a bundle, here rsync, is keyed by its name and gets no icon; live rates
        // are a 2000th of the day's download and a 3000th of its upload.
        live.append({bundle.value_or(QString::fromLatin1(app.name)), QString::fromLatin1(app.name),
                     bundle, app.down / 2000, app.up / 3000, icon});
    }
    // Largest combined rate first, which puts Steam ahead of Firefox and rsync; stable_sort keeps
    // table order for equal totals.
    std::stable_sort(live.begin(), live.end(), [](const LiveAppUsage &a, const LiveAppUsage &b) {
        return a.downloadBytes + a.uploadBytes > b.downloadBytes + b.uploadBytes;
    });
    apps.setLiveApps(live);
}

} // namespace brimly::test
