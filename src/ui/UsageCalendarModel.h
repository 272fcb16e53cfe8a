#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

namespace brimly {

// One cell of the month grid: a leading blank, or a day.
struct CalendarCell {
    bool blank = true;
    QDate date;
    QString key;            // yyyy-MM-dd
    quint64 total = 0;
    double intensity = 0;   // total / the largest total ever stored, capped at 1
    bool overThreshold = false;
    bool isToday = false;
    // Fill opacity of the tile: 0.06 without usage, else 0.15 + 0.65 x intensity.
    double fillOpacity() const { return intensity > 0 ? 0.15 + 0.65 * intensity : 0.06; }
    bool operator==(const CalendarCell &) const = default;
};

// A month of daily totals as a calendar grid, with a selected day and month stepping. The
// totals come from whoever owns it (this computer's history, or a paired device's), through
// setDailyTotals().
class UsageCalendarModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY changed)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY changed)
    Q_PROPERTY(QStringList weekdaySymbols READ weekdaySymbols NOTIFY changed)
    Q_PROPERTY(QVariantList cells READ cellList NOTIFY changed)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY changed)
    Q_PROPERTY(QString monthTotalText READ monthTotalText NOTIFY changed)

public:
    // today() is asked whenever the grid is built, so midnight needs no timer.
    explicit UsageCalendarModel(std::function<QDate()> today, QObject *parent = nullptr);

    static QList<CalendarCell> cells(const QDate &month, Qt::DayOfWeek firstWeekday,
                                     const QHash<QString, quint64> &dailyTotals, quint64 largestTotal,
                                     std::optional<quint64> thresholdBytes, const QDate &today);
    static quint64 monthTotal(const QDate &month, const QHash<QString, quint64> &dailyTotals);
    // The very short weekday names, starting with the first day of the week.
    static QStringList weekdaySymbols(Qt::DayOfWeek firstWeekday);

    void setDailyTotals(QHash<QString, quint64> totals);
    void setThresholdBytes(std::optional<quint64> threshold);
    void setFirstWeekday(Qt::DayOfWeek day);

    QDate displayedMonth() const { return m_displayedMonth; } // the first of the month
    std::optional<QString> selectedDayKey() const { return m_selectedDayKey; }
    QList<CalendarCell> cells() const;

    QString monthTitle() const;
    bool canGoForward() const;
    QStringList weekdaySymbols() const { return weekdaySymbols(m_firstWeekday); }
    QVariantList cellList() const;
    QString selectedText() const;
    QString monthTotalText() const;

public Q_SLOTS:
    void shiftMonth(int months);
    void toggleDay(const QString &dayKey);
    // From the keyboard: selects the day `days` after the selected one (the 1st, or today in
    // the current month, when none is), within the shown month.
    void moveSelection(int days);

Q_SIGNALS:
    void changed();

private:
    std::function<QDate()> m_today;
    QHash<QString, quint64> m_totals;
    quint64 m_largest = 0;
    std::optional<quint64> m_threshold;
    Qt::DayOfWeek m_firstWeekday;
    QDate m_displayedMonth;
    std::optional<QString> m_selectedDayKey;
};

} // namespace brimly
