/*
 * Finds the billing cycle that holds a date or a timestamp, and gives its bounds as local dates,
 * local-midnight timestamps, a text key and day counts.
 */
#include "usage/DataPlanCycle.h"

#include <QDateTime>

#include <algorithm>

namespace brimly {

QDate DataPlanCycle::resetDateIn(int year, int month, int resetDay)
{
    const QDate first(year, month, 1);
    // Clamping to the month's length makes reset day 31 fall on 30 April, or on 28 February 2023.
    return QDate(year, month, std::clamp(resetDay, 1, first.daysInMonth()));
}

DataPlanCycle DataPlanCycle::containing(const QDate &day, int resetDay)
{
    resetDay = std::clamp(resetDay, 1, 31);
    const QDate thisMonth = resetDateIn(day.year(), day.month(), resetDay);
    // Example with reset day 15: 10 March lies before 15 March, so the cycle is 15 February to 15
    // March; 20 March gives 15 March to 15 April.
    if (day >= thisMonth) {
        const QDate next = day.addMonths(1);
        return {thisMonth, resetDateIn(next.year(), next.month(), resetDay)};
    }
    const QDate previous = day.addMonths(-1);
    return {resetDateIn(previous.year(), previous.month(), resetDay), thisMonth};
}

DataPlanCycle DataPlanCycle::at(std::int64_t timestamp, int resetDay)
{
    return containing(QDateTime::fromSecsSinceEpoch(timestamp).date(), resetDay);
}

std::int64_t DataPlanCycle::startTime() const
{
    // startOfDay copes with zones whose clocks skip midnight.
    return m_start.startOfDay().toSecsSinceEpoch();
}

std::int64_t DataPlanCycle::endTime() const
{
    return m_next.startOfDay().toSecsSinceEpoch();
}

QString DataPlanCycle::startKey() const
{
    return m_start.toString(QStringLiteral("yyyy-MM-dd"));
}

int DataPlanCycle::daysLeft(const QDate &today) const
{
    // Outside the cycle the count clamps to 0 after it and to days() before it.
    return int(std::clamp<qint64>(today.daysTo(m_next), 0, days()));
}

double DataPlanCycle::elapsedDays(std::int64_t now) const
{
    const QDate today = QDateTime::fromSecsSinceEpoch(now).date();
    if (today < m_start)
        return 0;
    if (today >= m_next)
        return days();
    const std::int64_t dayStart = today.startOfDay().toSecsSinceEpoch();
    const std::int64_t dayEnd = today.addDays(1).startOfDay().toSecsSinceEpoch();
    const double part = dayEnd > dayStart ? double(std::clamp(now - dayStart, std::int64_t(0), dayEnd - dayStart))
            / double(dayEnd - dayStart)
                                          : 0.0;
    // Example: noon of the cycle's third day, on a 24-hour day, gives 2 + 0.5 = 2.5.
    return double(m_start.daysTo(today)) + part;
}

} // namespace brimly
