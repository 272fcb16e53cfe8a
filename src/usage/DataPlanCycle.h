#pragma once

#include <QDate>
#include <QString>

#include <cstdint>

namespace brimly {

// One billing cycle of a data plan: from the reset day of one month up to the day before the
// reset day of the next, in local dates. A reset day past a month's end means its last day.
class DataPlanCycle {
public:
    // The cycle that holds `day`. resetDay is clamped to 1..31.
    static DataPlanCycle containing(const QDate &day, int resetDay);
    // The cycle that holds the local date of `timestamp`.
    static DataPlanCycle at(std::int64_t timestamp, int resetDay);
    // The day a cycle starts in the given month.
    static QDate resetDateIn(int year, int month, int resetDay);

    QDate start() const { return m_start; }
    // The cycle's last day.
    QDate end() const { return m_next.addDays(-1); }
    // The first day of the next cycle.
    QDate nextStart() const { return m_next; }
    int days() const { return int(m_start.daysTo(m_next)); }
    // Local start of the first day and of the next cycle's first day, in seconds since 1970.
    std::int64_t startTime() const;
    std::int64_t endTime() const;
    QString startKey() const;

    // Days still to come, today included: 1 on the cycle's last day.
    int daysLeft(const QDate &today) const;
    // Whole days since the start plus the part of today gone by, each local day counting as
    // one whatever its length (23 or 25 hours on a daylight-saving change).
    double elapsedDays(std::int64_t now) const;

    bool operator==(const DataPlanCycle &) const = default;

private:
    DataPlanCycle(QDate start, QDate next)
        : m_start(start)
        , m_next(next)
    {
    }

    QDate m_start;
    QDate m_next;
};

} // namespace brimly
