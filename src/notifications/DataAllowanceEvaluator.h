#pragma once

#include "notifications/NotificationTypes.h"
#include "usage/DataPlanStatus.h"

#include <QList>

namespace brimly {

// Allowance notifications of a data plan, each once per cycle (the cycle's start date is in
// the dedup key): 80 % and 100 % of the allowance used, and a pace that would pass it.
namespace DataAllowanceEvaluator {

inline constexpr double kWarningFraction = 0.8;
// A pace read from fewer days says more about one busy day than about the month.
inline constexpr double kMinimumDaysForPace = 3;

// Every allowance notification the figures call for, highest priority first. Once the
// allowance is used up, the earlier warning and the pace have nothing left to say.
QList<InsightNotification> proposals(const DataPlanStatus &status);

} // namespace DataAllowanceEvaluator

} // namespace brimly
