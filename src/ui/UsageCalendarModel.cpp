/*
 * Turns a hash of per-day totals keyed by yyyy-MM-dd strings into a month grid for QML. The static
 * cells() and monthTotal() take everything as arguments. The instance methods feed them the stored
 * totals, their largest value, the threshold, the first weekday and the displayed month. Every
 * setter and slot emits the single changed() signal, after which QML re-reads every property.
 */
#include "ui/UsageCalendarModel.h"

#include "usage/ByteFormatter.h"
#include "usage/DateDisplay.h"

#include <QLocale>
#include <QVariantMap>

#include <algorithm>

namespace brimly {

namespace {

QDate firstOfMonth(const QDate &date)
{
    return QDate(date.year(), date.month(), 1);
}

QString dayKey(const QDate &date)
{
    // This is the key format of the totals hash. moveSelection parses keys back with the same
    // pattern, so both must change together.
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// m_today is declared before m_displayedMonth, so it is already set when the displayed month is
// computed from it.
UsageCalendarModel::UsageCalendarModel(std::function<QDate()> today, QObject *parent)
    : QObject(parent)
    , m_today(std::move(today))
    , m_firstWeekday(QLocale().firstDayOfWeek())
    , m_displayedMonth(firstOfMonth(m_today()))
{
}

QList<CalendarCell> UsageCalendarModel::cells(const QDate &month, Qt::DayOfWeek firstWeekday,
                                              const QHash<QString, quint64> &dailyTotals,
                                              quint64 largestTotal, std::optional<quint64> thresholdBytes,
                                              const QDate &today)
{
    if (!month.isValid())
        return {};
    const QDate first = firstOfMonth(month);
    QList<CalendarCell> grid;
    // Counts the leading blanks using Qt's 1 (Monday) to 7 (Sunday) numbering. With Monday first,
    // a month starting on Wednesday gets 2 blanks and one starting on Sunday gets 6. No trailing
    // blanks are added.
    const int blanks = (first.dayOfWeek() - int(firstWeekday) + 7) % 7;
    for (int i = 0; i < blanks; ++i)
        grid.append(CalendarCell {});
    for (int n = 0; n < first.daysInMonth(); ++n) {
        CalendarCell cell;
        cell.blank = false;
        cell.date = first.addDays(n);
        cell.key = dayKey(cell.date);
        cell.total = dailyTotals.value(cell.key, 0);
        // Days without usage, or a zero largest total, keep intensity 0, which fillOpacity shows
        // as the faint 0.06 tile.
        if (cell.total > 0 && largestTotal > 0)
            cell.intensity = std::min(1.0, double(cell.total) / double(largestTotal));
        // With no threshold, no day is marked; a threshold of 0 marks every day, even empty ones.
        cell.overThreshold = thresholdBytes && cell.total >= *thresholdBytes;
        cell.isToday = cell.date == today;
        grid.append(cell);
    }
    return grid;
}

quint64 UsageCalendarModel::monthTotal(const QDate &month, const QHash<QString, quint64> &dailyTotals)
{
    const QDate first = firstOfMonth(month);
    quint64 sum = 0;
    for (int n = 0; n < first.daysInMonth(); ++n)
        sum += dailyTotals.value(dayKey(first.addDays(n)), 0);
    return sum;
}

QStringList UsageCalendarModel::weekdaySymbols(Qt::DayOfWeek firstWeekday)
{
    const QLocale locale;
    QStringList symbols;
    for (int i = 0; i < 7; ++i)
        symbols.append(locale.standaloneDayName((int(firstWeekday) - 1 + i) % 7 + 1, QLocale::NarrowFormat));
    return symbols;
}

void UsageCalendarModel::setDailyTotals(QHash<QString, quint64> totals)
{
    m_totals = std::move(totals);
    m_largest = 0;
    // The largest total is taken over all stored days, not just the shown month, so shading stays
    // comparable between months.
    for (quint64 total : std::as_const(m_totals))
        m_largest = std::max(m_largest, total);
    Q_EMIT changed();
}

void UsageCalendarModel::setThresholdBytes(std::optional<quint64> threshold)
{
    m_threshold = threshold;
    Q_EMIT changed();
}

void UsageCalendarModel::setFirstWeekday(Qt::DayOfWeek day)
{
    m_firstWeekday = day;
    Q_EMIT changed();
}

QList<CalendarCell> UsageCalendarModel::cells() const
{
    return cells(m_displayedMonth, m_firstWeekday, m_totals, m_largest, m_threshold, m_today());
}

QString UsageCalendarModel::monthTitle() const
{
    return QLocale().standaloneMonthName(m_displayedMonth.month()) + QLatin1Char(' ')
        + QString::number(m_displayedMonth.year());
}

bool UsageCalendarModel::canGoForward() const
{
    // Both sides are firsts of months, so this is false once the current month is shown.
    // shiftMonth itself does not consult it.
    return m_displayedMonth < firstOfMonth(m_today());
}

QVariantList UsageCalendarModel::cellList() const
{
    QVariantList list;
    for (const CalendarCell &cell : cells()) {
        // "strong" marks tiles above half the largest total. Blank cells are never selected,
        // whatever the selected key.
        list.append(QVariantMap {
            {QStringLiteral("blank"), cell.blank},
            {QStringLiteral("key"), cell.key},
            {QStringLiteral("day"), cell.blank ? QString() : QString::number(cell.date.day())},
            {QStringLiteral("fillOpacity"), cell.fillOpacity()},
            {QStringLiteral("strong"), cell.intensity > 0.5},
            {QStringLiteral("overThreshold"), cell.overThreshold},
            {QStringLiteral("today"), cell.isToday},
            {QStringLiteral("selected"), !cell.blank && m_selectedDayKey == cell.key},
            {QStringLiteral("tooltip"), cell.blank ? QString()
                                                   : DateDisplay::longDate(cell.date) + QStringLiteral(": ")
                                                         + ByteFormatter::string(cell.total)},
        });
    }
    return list;
}

QString UsageCalendarModel::selectedText() const
{
    // A selected day with no stored total shows no text rather than zero bytes.
    if (!m_selectedDayKey || !m_totals.contains(*m_selectedDayKey))
        return {};
    return DateDisplay::longDate(*m_selectedDayKey) + QStringLiteral(": ")
        + ByteFormatter::string(m_totals.value(*m_selectedDayKey));
}

QString UsageCalendarModel::monthTotalText() const
{
    return ByteFormatter::string(monthTotal(m_displayedMonth, m_totals));
}

void UsageCalendarModel::shiftMonth(int months)
{
    const QDate shifted = m_displayedMonth.addMonths(months);
    // addMonths returns a null date beyond QDate's range, and the month is then left unchanged.
    if (!shifted.isValid())
        return;
    m_displayedMonth = firstOfMonth(shifted);
    // The selection is dropped because it would lie outside the new month.
    m_selectedDayKey.reset();
    Q_EMIT changed();
}

void UsageCalendarModel::toggleDay(const QString &dayKey)
{
    // Selecting the selected day again clears it. The key is not checked against the grid.
    if (m_selectedDayKey == dayKey)
        m_selectedDayKey.reset();
    else
        m_selectedDayKey = dayKey;
    Q_EMIT changed();
}

void UsageCalendarModel::moveSelection(int days)
{
    const QDate today = m_today();
    QDate day;
    if (m_selectedDayKey)
        day = QDate::fromString(*m_selectedDayKey, QStringLiteral("yyyy-MM-dd")).addDays(days);
    else
        day = firstOfMonth(today) == m_displayedMonth ? today : m_displayedMonth;
    // Moves that would leave the shown month are ignored rather than changing month. For example,
    // +1 from the last day does nothing.
    if (!day.isValid() || firstOfMonth(day) != m_displayedMonth)
        return;
    m_selectedDayKey = day.toString(QStringLiteral("yyyy-MM-dd"));
    Q_EMIT changed();
}

} // namespace brimly
