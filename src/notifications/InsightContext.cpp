/*
 * Assembles the InsightContext for one evaluation from the clock, the daily usage tables and
 * optional source callbacks; a missing callback leaves its field at its default. It also keeps the
 * overnight history: a JSON array of {day, bytes} objects in the key-value store. The first
 * overnight evaluation of each day appends that day's total and trims the array to 30 records. The
 * overnight baseline is the mean of the last seven records from other days. buildContext therefore
 * writes to the store as a side effect.
 */
#include "notifications/InsightContext.h"

#include "notifications/NotificationPreferences.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/Logging.h"
#include "ui/ComputerNoun.h"

#include <QDateTime>
#include <QSysInfo>

#include <nlohmann/json.hpp>

namespace brimly {

InsightContextBuilder::InsightContextBuilder(UsageTables &database, const NotificationPreferences &preferences,
                                             KeyValueStore &defaults, const Clock &clock, Sources sources)
    : m_database(database)
    , m_preferences(preferences)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_sources(std::move(sources))
{
}

InsightContext InsightContextBuilder::buildContext()
{
    InsightContext context;
    context.now = m_clock.now();
    context.dayKey = UsageTables::dayKey(context.now);
    // Without a sampler source, today counts as zero bytes.
    context.todayCombinedBytes = m_sources.todayCombinedBytes ? m_sources.todayCombinedBytes() : 0;

    const QList<DailyTotal> daily = m_database.recentDailyTotals(kRecentDays);
    context.recentDaily.reserve(daily.size());
    for (const DailyTotal &day : daily)
        context.recentDaily.append({day.date, day.download + day.upload});

    // The local device is always listed first, flagged as local.
    context.devices.append({localDeviceName(), context.todayCombinedBytes, true});
    if (m_sources.peerUsage) {
        if (const auto snapshot = m_sources.peerUsage()) {
            for (const TrustedPeer &peer : snapshot->peers) {
                // Peers with no report for today are left out of the device list, not shown as
                // zero.
                const auto usage = snapshot->peerUsageToday.constFind(peer.deviceId);
                if (usage != snapshot->peerUsageToday.constEnd())
                    context.devices.append({peer.deviceName, usage->downloadBytes + usage->uploadBytes, false});
            }
        }
    }

    // 900 seconds is the 15-minute window ending now; recentWindowMinutes below must match it.
    const UsageTotals window = m_database.bytesInRange(context.now - 900, context.now);
    context.recentWindowBytes = window.download + window.upload;
    context.recentWindowMinutes = 15;

    const QDateTime local = QDateTime::fromSecsSinceEpoch(context.now);
    const QDate today = local.date();
    // Minutes since local midnight, so 09:30 gives 570.
    context.minutesElapsedToday = double(context.now - today.startOfDay().toSecsSinceEpoch()) / 60.0;

    const OvernightWindow overnight = overnightWindow(context.now);
    context.overnightWindowBytes = overnight.bytes;
    context.overnightBaselineAverage = overnight.baseline;

    if (m_sources.topAppsToday) {
        // Asks for up to 1000 apps and picks the largest combined total itself. With strict ">", a
        // tie keeps the app listed first.
        const QList<AppUsageTotal> apps = m_sources.topAppsToday(1000);
        const AppUsageTotal *top = nullptr;
        for (const AppUsageTotal &app : apps) {
            if (!top || app.download + app.upload > top->download + top->upload)
                top = &app;
        }
        if (top)
            context.topAppToday = TopApp {top->appName, top->download + top->upload};
    }

    context.dayOfMonth = today.day();
    const int days = today.daysInMonth();
    // Falls back to 30 if daysInMonth reports 0, as it does for an invalid date.
    context.daysInMonth = days > 0 ? days : 30;
    if (m_sources.dataPlan)
        context.dataPlan = m_sources.dataPlan();
    return context;
}

InsightContextBuilder::OvernightWindow InsightContextBuilder::overnightWindow(std::int64_t now)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(now);
    const int hour = local.time().hour();
    // An overnight window is reported only from the configured end hour through 11:59 local time.
    // With an end hour of 7, that is 07:00 to 11:59; at other hours bytes is empty.
    if (hour <= 11 && hour >= m_preferences.overnightEndHour()) {
        const QDateTime midnight = local.date().startOfDay();
        if (midnight.isValid()) {
            // Both ends are offsets from today's midnight. A window from 23 to 7 therefore counts
            // as empty and records 0 bytes.
            const std::int64_t start = midnight.toSecsSinceEpoch() + std::int64_t(m_preferences.overnightStartHour()) * 3600;
            const std::int64_t end = midnight.toSecsSinceEpoch() + std::int64_t(m_preferences.overnightEndHour()) * 3600;
            // A start not before the end is an empty window.
            std::uint64_t bytes = 0;
            if (start < end) {
                const UsageTotals totals = m_database.bytesInRange(start, end);
                bytes = totals.download + totals.upload;
            }
            // Only the first call of a day writes a record, so later calls that day keep the
            // morning's first total in the history.
            recordOvernightIfNewDay(bytes, now);
            return {bytes, averageOvernightHistory(now)};
        }
    }
    return {std::nullopt, averageOvernightHistory(m_clock.now())};
}

QList<OvernightRecord> InsightContextBuilder::overnightHistory() const
{
    const QVariant stored = m_defaults.value(QLatin1String(kOvernightHistoryKey));
    // Anything not stored as a byte array reads as an empty history.
    if (stored.typeId() != QMetaType::QByteArray)
        return {};
    const QByteArray data = stored.toByteArray();
    // Parsing without exceptions yields a discarded value on bad JSON, which fails the array check
    // below.
    const auto json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (!json.is_array())
        return {};
    QList<OvernightRecord> records;
    for (const auto &item : json) {
        // One malformed record discards the whole history, not just that record.
        if (!item.is_object() || item.size() != 2 || !item.contains("day") || !item.contains("bytes"))
            return {};
        const auto &day = item["day"];
        const auto &bytes = item["bytes"];
        if (!day.is_string() || !bytes.is_number_unsigned())
            return {};
        records.append({QString::fromStdString(day.get<std::string>()), bytes.get<std::uint64_t>()});
    }
    return records;
}

void InsightContextBuilder::recordOvernightIfNewDay(std::uint64_t bytes, std::int64_t now)
{
    const QString day = UsageTables::dayKey(now);
    QList<OvernightRecord> records = overnightHistory();
    // Only the last record is checked, since records are appended in day order.
    if (!records.isEmpty() && records.last().day == day)
        return;
    records.append({day, bytes});
    // The oldest records are dropped first, keeping the newest 30.
    while (records.size() > kMaxOvernightRecords)
        records.removeFirst();
    nlohmann::json json = nlohmann::json::array();
    for (const OvernightRecord &record : records)
        json.push_back({{"day", record.day.toStdString()}, {"bytes", record.bytes}});
    const std::string text = json.dump();
    m_defaults.setValue(QLatin1String(kOvernightHistoryKey), QByteArray::fromStdString(text));
}

std::optional<std::uint64_t> InsightContextBuilder::averageOvernightHistory(std::int64_t excludingToday) const
{
    const QString today = UsageTables::dayKey(excludingToday);
    QList<OvernightRecord> records = overnightHistory();
    records.removeIf([&](const OvernightRecord &record) { return record.day == today; });
    if (records.isEmpty())
        return std::nullopt;
    // Averages at most the seven newest records, with integer division: 10, 20 and 25 average to
    // 18.
    const auto recent = records.mid(qMax(0, int(records.size()) - 7));
    std::uint64_t sum = 0;
    for (const OvernightRecord &record : recent)
        sum += record.bytes;
    return sum / std::uint64_t(recent.size());
}

QString InsightContextBuilder::localDeviceName() const
{
    // Prefers the configured name, then the host name, then a generic "This …" label.
    if (!m_sources.localDeviceName.isEmpty())
        return m_sources.localDeviceName;
    const QString host = QSysInfo::machineHostName();
    if (!host.isEmpty())
        return host;
    return QStringLiteral("This ") + ComputerNoun::capitalized();
}

} // namespace brimly
