#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>
#include <limits>

namespace brimly {

class AppSettings;
class Clock;
class NotificationCenter;
class UsageStore;

// Posts a notification when today's traffic passes one of the daily thresholds and when the
// combined live speed reaches the speed limit. Works by observing the sampler; it has no
// operations of its own.
class AlertEngine : public QObject {
    Q_OBJECT

public:
    static constexpr double kBytesPerGB = 1073741824.0;
    static constexpr std::int64_t kSpeedAlertGap = 300;

    AlertEngine(UsageStore &usageStore, AppSettings &settings, NotificationCenter &center, const Clock &clock,
                QObject *parent = nullptr);

    // Fixed at construction: whether a notification service could be reached.
    bool isRunningInAppBundle() const { return m_isRunningInAppBundle; }
    QSet<double> notifiedThresholdsToday() const { return m_notifiedThresholdsToday; }
    QString lastDayKey() const { return m_lastDayKey; }

    void evaluateDailyThresholds(std::uint64_t combinedBytes, const QList<double> &thresholds);

private:
    void todayChanged();
    void ratesChanged();
    void fireThresholdAlert(double thresholdGB, double usedGB);
    void fireSpeedAlert(double mbps);
    void logCurrentAuthorizationStatus(const QString &context);

    QPointer<UsageStore> m_usageStore;
    QPointer<AppSettings> m_settings;
    NotificationCenter &m_center;
    const Clock &m_clock;
    QSet<double> m_notifiedThresholdsToday;
    QString m_lastDayKey;
    std::int64_t m_lastSpeedAlertAt = std::numeric_limits<std::int64_t>::min() / 2;
    bool m_isRunningInAppBundle = false;
};

} // namespace brimly
