#pragma once

#include "notifications/InsightContext.h"
#include "notifications/NotificationThrottle.h"
#include "notifications/NotificationTypes.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace brimly {

class AppUsageStore;
class Clock;
class KeyValueStore;
class NotificationCenter;
class NotificationPreferences;
class UsageStore;

// Decides a few times an hour whether one insight notification is worth showing: builds the
// context, runs the rules of the enabled groups, ranks the proposals and posts the first one
// the throttle lets through. The owner calls evaluate() at launch and every 300 s; the engine
// itself evaluates 30 s after today's totals stop changing.
class NotificationEngine : public QObject {
    Q_OBJECT

public:
    static constexpr int kEvaluationIntervalSeconds = 300;
    static constexpr int kDebounceMs = 30'000;
    static constexpr double kMinimumGap = 1200;

    // `peerUsage` is empty when the application runs without sync; `localDeviceName` empty
    // falls back to the host name.
    NotificationEngine(UsageStore &usageStore, AppUsageStore &appUsageStore, NotificationPreferences &preferences,
                       PeerUsageSource peerUsage, KeyValueStore &defaults, NotificationCenter &center,
                       const Clock &clock, const QString &localDeviceName = {}, QObject *parent = nullptr);

    void evaluate();

    // The enabled rules' proposals, highest priority first (ties in rule order).
    QList<InsightNotification> proposals(const InsightContext &context) const;

    // Where the data plan's figures come from; without one no allowance notification is offered.
    void setDataPlanSource(std::function<std::optional<DataPlanStatus>()> source)
    {
        m_builder.setDataPlanSource(std::move(source));
    }

    InsightContextBuilder &contextBuilder() { return m_builder; }
    NotificationThrottle &throttle() { return m_throttle; }
    QTimer &debounceTimer() { return m_debounce; }

Q_SIGNALS:
    // One insight was handed to the notification centre (whatever the outcome).
    void posted(const brimly::InsightNotification &notification);

private:
    void todayChanged();
    void fire(const InsightNotification &notification);

    QPointer<UsageStore> m_usageStore;
    NotificationPreferences &m_preferences;
    NotificationCenter &m_center;
    const Clock &m_clock;
    InsightContextBuilder m_builder;
    NotificationThrottle m_throttle;
    QTimer m_debounce;
    std::uint64_t m_lastDownload = 0;
    std::uint64_t m_lastUpload = 0;
};

} // namespace brimly
