/*
 * Turns stored daily totals into a month-grouped, searchable history, exposes it to QML as a flat
 * list, and writes the CSV export. refresh() reloads m_rows from the database, then applyFilter()
 * filters by the search text, groups by month and hands the groups to LogsListModel, which
 * flattens them into header and day lines. setSearchText re-runs only the filter over the cached
 * rows, so typing never re-reads the database. The export reads the database itself, whatever the
 * search shows and whether or not refresh has run.
 */
#include "ui/LogsViewModel.h"

#include "ui/CsvExporter.h"
#include "usage/ByteFormatter.h"
#include "usage/DateDisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <algorithm>

namespace brimly {

quint64 MonthGroup::maxDay() const
{
    quint64 largest = 0;
    for (const DailyLogRow &row : rows)
        largest = std::max(largest, row.total());
    // An empty month gives 1, else the busiest day's total; FractionRole divides each day's total
    // by this.
    return rows.isEmpty() ? 1 : largest;
}

quint64 MonthGroup::total() const
{
    quint64 sum = 0;
    for (const DailyLogRow &row : rows)
        sum += row.total();
    return sum;
}

void LogsListModel::setGroups(QList<MonthGroup> groups)
{
    // A reset, because the whole line list is rebuilt; there is no keyed reconciliation here.
    beginResetModel();
    m_groups = std::move(groups);
    m_lines.clear();
    for (int g = 0; g < m_groups.size(); ++g) {
        // Each month adds a header line (day -1) and then one line per day: two months of 3 and 2
        // days give 7 lines.
        m_lines.append({g, -1});
        for (int d = 0; d < m_groups[g].rows.size(); ++d)
            m_lines.append({g, d});
    }
    endResetModel();
}

int LogsListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant LogsListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const Line line = m_lines[index.row()];
    const MonthGroup &group = m_groups[line.group];
    // Header lines answer only kind, title, month total and last, where last is true only for a
    // month with no days.
    if (line.day < 0) {
        switch (role) {
        case KindRole: return QStringLiteral("month");
        case TitleRole: return group.title;
        case ValueRole: return ByteFormatter::string(group.total());
        case LastRole: return group.rows.isEmpty();
        default: return {};
        }
    }
    const DailyLogRow &row = group.rows[line.day];
    switch (role) {
    case KindRole: return QStringLiteral("day");
    case TitleRole: return row.longDate;
    case ValueRole: return ByteFormatter::string(row.total());
    case DownloadRole: return ByteFormatter::string(row.download);
    case UploadRole: return ByteFormatter::string(row.upload);
    // Bar length relative to the busiest day of the same month: a 200 MB day in a month whose
    // largest day is 800 MB gives 0.25.
    case FractionRole: return double(row.total()) / double(group.maxDay());
    // Marks the final day line of its month.
    case LastRole: return line.day == group.rows.size() - 1;
    default: return {};
    }
}

QHash<int, QByteArray> LogsListModel::roleNames() const
{
    return {{KindRole, "kind"},           {TitleRole, "title"},       {ValueRole, "value"},
            {DownloadRole, "downloadText"}, {UploadRole, "uploadText"}, {FractionRole, "fraction"},
            {LastRole, "last"}};
}

LogsViewModel::LogsViewModel(UsageTables &database, QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_list(new LogsListModel(this))
{
}

QList<DailyLogRow> LogsViewModel::rowsFrom(const QList<DailyTotal> &totals)
{
    QList<DailyLogRow> rows;
    rows.reserve(totals.size());
    for (const DailyTotal &total : totals)
        rows.append({total.date, total.download, total.upload, DateDisplay::longDate(total.date)});
    return rows;
}

QList<DailyLogRow> LogsViewModel::filtered(const QList<DailyLogRow> &rows, const QString &searchText)
{
    if (searchText.isEmpty())
        return rows;
    QList<DailyLogRow> kept;
    for (const DailyLogRow &row : rows) {
        if (row.date.contains(searchText, Qt::CaseInsensitive) || row.longDate.contains(searchText, Qt::CaseInsensitive))
            kept.append(row);
    }
    return kept;
}

QList<MonthGroup> LogsViewModel::monthGroups(const QList<DailyLogRow> &rows)
{
    QMap<QString, QList<DailyLogRow>> byMonth;
    for (const DailyLogRow &row : rows)
        byMonth[row.date.left(7)].append(row);
    QList<MonthGroup> groups;
    const QLocale locale;
    // Walking the map backwards puts the newest month first.
    for (auto it = byMonth.cend(); it != byMonth.cbegin();) {
        --it;
        // The title is taken from the month's first row; if that key does not parse, the whole
        // month is dropped even when its other keys would parse.
        const auto date = DateDisplay::parseDayKey(it.value().first().date);
        if (!date)
            continue;
        MonthGroup group {it.key(), locale.standaloneMonthName(date->month()) + QLatin1Char(' ') + QString::number(date->year()),
                          it.value()};
        // Newest day first by key; the sort is stable, so rows with equal keys keep their database
        // order.
        std::stable_sort(group.rows.begin(), group.rows.end(),
                         [](const DailyLogRow &a, const DailyLogRow &b) { return a.date > b.date; });
        groups.append(std::move(group));
    }
    return groups;
}

void LogsViewModel::setSearchText(const QString &text)
{
    // An unchanged text emits nothing and skips re-filtering.
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    applyFilter();
}

QString LogsViewModel::emptyText() const
{
    // Tells an empty history apart from a search that hides every day.
    if (m_rows.isEmpty())
        return QStringLiteral("No history recorded yet.");
    if (m_groups.isEmpty())
        return QStringLiteral("No days match \"%1\".").arg(m_searchText);
    return {};
}

QObject *LogsViewModel::listObject() const
{
    return m_list;
}

QString LogsViewModel::exportFileName() const
{
    return QStringLiteral("brimly-history.csv");
}

QUrl LogsViewModel::exportFolder() const
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to home when the documents location is unknown or is not an existing folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QUrl::fromLocalFile(folder);
}

QUrl LogsViewModel::exportProposedFile() const
{
    return QUrl::fromLocalFile(exportFolder().toLocalFile() + QLatin1Char('/') + exportFileName());
}

void LogsViewModel::refresh()
{
    // rowsChanged is emitted on every refresh, even when the rows come back equal.
    m_rows = rowsFrom(m_database.allDailyTotals());
    Q_EMIT rowsChanged();
    applyFilter();
}

bool LogsViewModel::exportTo(const QUrl &file)
{
    // Every stored day as it is now, also when the export comes from the menu with the
    // history never shown.
    const QList<DailyTotal> totals = m_database.allDailyTotals();
    // A non-local URL is passed on in its string form.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    const auto failure = CsvExporter::writeFile(path, CsvExporter::build(totals));
    // Success clears the message, so an error from an earlier attempt disappears.
    m_exportError = failure ? QStringLiteral("The history could not be exported to %1: %2").arg(path, *failure) : QString();
    Q_EMIT exportErrorChanged();
    return !failure;
}

void LogsViewModel::clearExportError()
{
    m_exportError.clear();
    Q_EMIT exportErrorChanged();
}

void LogsViewModel::applyFilter()
{
    // Filtering before grouping means a month with no matching day gets no header.
    m_groups = monthGroups(filtered(m_rows, m_searchText));
    m_list->setGroups(m_groups);
    Q_EMIT filteredChanged();
}

} // namespace brimly
