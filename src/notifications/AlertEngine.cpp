/*
 * Watches the usage store and posts two kinds of notification: a daily-threshold alert when
 * today's download plus upload passes a configured GB mark, and a speed alert when the combined
 * live rate reaches the configured Mbps limit. Each threshold fires at most once per local day. A
 * speed alert must be more than kSpeedAlertGap seconds after the previous one. Nothing is posted
 * unless the notification centre was reachable at construction. Each posting first logs the
 * authorization status asynchronously, then adds the request, and its completion callback writes
 * the outcome to the sync debug log.
 */
#include "notifications/AlertEngine.h"

#include "notifications/DecimalText.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "sync/SyncDebugLog.h"
#include "usage/AppSettings.h"
#include "usage/UsageTables.h"
#include "usage/UsageStore.h"

#include <cmath>
#include <cstdio>

namespace brimly {

namespace {

const QString kTitle = QStringLiteral("Brimly");

// C's printf rounding (half to even on exact binary halves), as the texts are defined.
QString cFormat(const char *format, double value)
{
    char buffer[64];
    // The output is cut at 63 characters if it would overflow. The formats used here stay far
    // below that for realistic values.
    std::snprintf(buffer, sizeof buffer, format, value);
    return QString::fromLatin1(buffer);
}

QString thresholdText(double thresholdGB)
{
    // Whole numbers print without decimals, so 2.0 gives "2 GB" and 1.5 gives "1.50 GB". The 9e15
    // bound keeps the qint64 cast in range, and every integer below it is exact as a double.
    if (std::isfinite(thresholdGB) && thresholdGB == std::trunc(thresholdGB) && std::fabs(thresholdGB) < 9.0e15)
        return QString::number(static_cast<qint64>(thresholdGB)) + QStringLiteral(" GB");
    return cFormat("%.2f GB", thresholdGB);
}

} // namespace

// Store and settings are held as QPointer, so both handlers return early once either object has
// been destroyed.
AlertEngine::AlertEngine(UsageStore &usageStore, AppSettings &settings, NotificationCenter &center,
                         const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_usageStore(&usageStore)
    , m_settings(&settings)
    , m_center(center)
    , m_clock(clock)
    , m_isRunningInAppBundle(center.isReachable())
{
    // The sampler assigns download then upload; reacting to the second sees both new values.
    connect(&usageStore, &UsageStore::todayUploadChanged, this, &AlertEngine::todayChanged);
    // Reacting to the upload rate alone relies on the same download-then-upload order noted above.
    connect(&usageStore, &UsageStore::currentUploadRateChanged, this, &AlertEngine::ratesChanged);
    // Evaluates the current values once at construction, so a threshold already passed fires
    // without waiting for the next sample.
    todayChanged();
    ratesChanged();
}

void AlertEngine::todayChanged()
{
    if (!m_usageStore || !m_settings)
        return;
    const std::uint64_t combined = m_usageStore->todayDownload() + m_usageStore->todayUpload();
    if (m_settings->alertsEnabled())
        evaluateDailyThresholds(combined, m_settings->dailyThresholdsGB());
}

void AlertEngine::ratesChanged()
{
    if (!m_usageStore || !m_settings)
        return;
    const auto limit = m_settings->speedAlertMbps();
    if (!m_settings->alertsEnabled() || !limit)
        return;
    // Bytes per second times 8 over a million gives Mbps. For example, 2,500,000 B/s down plus
    // 625,000 B/s up is 3,125,000 B/s, or 25 Mbps.
    const double mbps = (m_usageStore->currentDownloadRate() + m_usageStore->currentUploadRate()) * 8 / 1'000'000;
    if (mbps >= *limit)
        fireSpeedAlert(mbps);
}

void AlertEngine::evaluateDailyThresholds(std::uint64_t combinedBytes, const QList<double> &thresholds)
{
    // The day key comes from the clock, not from the sampled data. The first evaluation after
    // local midnight therefore clears the record of thresholds already notified.
    const QString dayKey = UsageTables::dayKey(m_clock.now());
    if (dayKey != m_lastDayKey) {
        m_lastDayKey = dayKey;
        m_notifiedThresholdsToday.clear();
    }
    // Uses the binary GB of 2^30 bytes, so 1,610,612,736 bytes reads as 1.5.
    const double usedGB = double(combinedBytes) / kBytesPerGB;
    for (double threshold : thresholds) {
        // Thresholds are matched as exact doubles. A value listed twice fires once, because it is
        // inserted before the second copy is reached.
        if (usedGB >= threshold && !m_notifiedThresholdsToday.contains(threshold)) {
            // The threshold is marked even when fireThresholdAlert then skips posting because no
            // notification service was reachable.
            m_notifiedThresholdsToday.insert(threshold);
            fireThresholdAlert(threshold, usedGB);
        }
    }
}

void AlertEngine::fireThresholdAlert(double thresholdGB, double usedGB)
{
    if (!m_isRunningInAppBundle)
        return;
    logCurrentAuthorizationStatus(QStringLiteral("posting daily-threshold alert"));
    NotificationRequest request;
    // The identifier joins the threshold and the current day key, so a repeat of the same
    // threshold on the same day reuses one identifier.
    request.identifier = QStringLiteral("daily-threshold-") + decimalText(thresholdGB) + QLatin1Char('-') + m_lastDayKey;
    request.title = kTitle;
    request.body = QStringLiteral("Today's usage has passed ") + thresholdText(thresholdGB) + QStringLiteral(" (currently ")
        + cFormat("%.1f", usedGB) + QStringLiteral(" GB).");
    m_center.add(request, [thresholdGB, usedGB](const std::optional<QString> &error) {
        if (error)
            SyncDebugLog::write(QStringLiteral("[Alerts] Failed to post daily-threshold alert: ") + *error);
        else
            SyncDebugLog::write(QStringLiteral("[Alerts] Posted daily-threshold alert (") + decimalText(thresholdGB)
                                + QStringLiteral(" GB, used ") + decimalText(usedGB) + QStringLiteral(" GB)"));
    });
}

void AlertEngine::fireSpeedAlert(double mbps)
{
    if (!m_isRunningInAppBundle)
        return;
    const std::int64_t now = m_clock.now();
    // The gap is inclusive: after an alert at second 1000, the next can fire at 1301 at the
    // earliest. The initial value of min/2 lets the first alert pass without the subtraction
    // overflowing.
    if (now - m_lastSpeedAlertAt <= kSpeedAlertGap)
        return;
    // The time is recorded before posting, so a failed post still starts the quiet period.
    m_lastSpeedAlertAt = now;
    logCurrentAuthorizationStatus(QStringLiteral("posting speed alert"));
    NotificationRequest request;
    request.identifier = QStringLiteral("speed-alert-") + decimalText(double(now));
    request.title = kTitle;
    request.body = cFormat("Combined speed reached %.0f Mbps.", mbps);
    m_center.add(request, [mbps](const std::optional<QString> &error) {
        if (error)
            SyncDebugLog::write(QStringLiteral("[Alerts] Failed to post speed alert: ") + *error);
        else
            SyncDebugLog::write(QStringLiteral("[Alerts] Posted speed alert (") + decimalText(mbps) + QStringLiteral(" Mbps)"));
    });
}

// Only logs: the settings callback runs on its own schedule and does not delay or gate the posting
// that follows.
void AlertEngine::logCurrentAuthorizationStatus(const QString &context)
{
    m_center.getSettings([context](const NotificationSettings &settings) {
        SyncDebugLog::write(QStringLiteral("[Alerts] ") + context + QStringLiteral(": authorizationStatus=")
                            + QString::number(int(settings.authorizationStatus)) + QStringLiteral(" alertSetting=")
                            + QString::number(int(settings.alertSetting)));
    });
}

} // namespace brimly
