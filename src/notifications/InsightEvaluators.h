#pragma once

#include "notifications/InsightContext.h"
#include "notifications/NotificationTypes.h"

#include <QList>
#include <QString>

#include <optional>
#include <span>

namespace brimly {

// The insight rules: each looks at one context and proposes at most one notification. Whether
// it is shown is the engine's decision.
namespace InsightEvaluators {

inline constexpr std::uint64_t kOvernightBaselineIgnoredBelow = 10'485'760;
inline constexpr std::uint64_t kUsualDayMinimum = 52'428'800;
inline constexpr std::uint64_t kOvernightBaselineFloor = 78'643'200;
inline constexpr std::uint64_t kRelativeSpikeMinimum = 104'857'600;
inline constexpr std::uint64_t kDeviceInsightMinimum = 209'715'200;
inline constexpr std::uint64_t kAbsoluteSpike = 314'572'800;
inline constexpr std::uint64_t kTopAppAbsolute = 524'288'000;

std::optional<InsightNotification> dailySummary(const InsightContext &context);
std::optional<InsightNotification> usageSpike(const InsightContext &context);
std::optional<InsightNotification> deviceInsight(const InsightContext &context);
std::optional<InsightNotification> appInsight(const InsightContext &context);
std::optional<InsightNotification> overnightActivity(const InsightContext &context);
std::optional<InsightNotification> patternDiscovery(const InsightContext &context);
std::optional<InsightNotification> milestones(const InsightContext &context);

std::optional<QString> climbingTrendBody(const QList<DailyUsagePoint> &days);

struct WeekdayPattern {
    QString weekday;
    QString body;
    bool operator==(const WeekdayPattern &) const = default;
};
std::optional<WeekdayPattern> weekdayPatternBody(const QList<DailyUsagePoint> &days);

struct WeekTotal {
    QString key;
    std::uint64_t total = 0;
    bool operator==(const WeekTotal &) const = default;
};
// Weeks start on the locale's first day of the week.
QList<WeekTotal> weeklyTotals(const QList<DailyUsagePoint> &days);

// The rules in the order the engine offers them, each with the group that switches it.
struct Rule {
    std::optional<InsightNotification> (*evaluate)(const InsightContext &context);
    NotificationGroup group;
};
std::span<const Rule> rules();

// recentDaily without its last entry (taken to be today).
QList<DailyUsagePoint> history(const InsightContext &context);

} // namespace InsightEvaluators

} // namespace brimly
