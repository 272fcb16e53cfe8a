#pragma once

#include "usage/UsageTables.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QUrl>

namespace brimly {

// One stored day of the history log.
struct DailyLogRow {
    QString date; // day key
    quint64 download = 0;
    quint64 upload = 0;
    QString longDate; // the day key as a long date, or the key itself when it does not parse
    quint64 total() const { return download + upload; }
    bool operator==(const DailyLogRow &) const = default;
};

struct MonthGroup {
    QString monthKey; // yyyy-MM
    QString title;    // "March 2026"
    QList<DailyLogRow> rows; // newest day first
    quint64 maxDay() const;  // 1 when empty
    quint64 total() const;
};

// The history log as the list draws it: a header line per month, then its days. Texts are
// made when a visible row asks for them.
class LogsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, TitleRole, ValueRole, DownloadRole, UploadRole, FractionRole, LastRole };
    using QAbstractListModel::QAbstractListModel;

    void setGroups(QList<MonthGroup> groups);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Line {
        int group;
        int day; // -1 for the month header
    };
    QList<MonthGroup> m_groups;
    QList<Line> m_lines;
};

// The history log: every stored day grouped by month, newest first, a search over dates and the
// CSV export of the whole history.
class LogsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool hasRows READ hasRows NOTIFY rowsChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY filteredChanged)
    Q_PROPERTY(QObject *list READ listObject CONSTANT)
    Q_PROPERTY(QString exportError READ exportError NOTIFY exportErrorChanged)
    Q_PROPERTY(QString exportFileName READ exportFileName CONSTANT)
    Q_PROPERTY(QUrl exportFolder READ exportFolder CONSTANT)
    Q_PROPERTY(QUrl exportProposedFile READ exportProposedFile CONSTANT)

public:
    static constexpr int kRefreshIntervalMs = 30000;

    explicit LogsViewModel(UsageTables &database, QObject *parent = nullptr);

    static QList<DailyLogRow> rowsFrom(const QList<DailyTotal> &totals);
    // Rows whose day key or long date contains the text, ignoring case; all rows for "".
    static QList<DailyLogRow> filtered(const QList<DailyLogRow> &rows, const QString &searchText);
    // Newest month first, each with its days newest first; months whose first key does not
    // parse are left out.
    static QList<MonthGroup> monthGroups(const QList<DailyLogRow> &rows);

    const QList<DailyLogRow> &rows() const { return m_rows; }
    const QList<MonthGroup> &groups() const { return m_groups; }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool hasRows() const { return !m_rows.isEmpty(); }
    // Empty while anything is listed.
    QString emptyText() const;
    QObject *listObject() const;
    QString exportError() const { return m_exportError; }
    QString exportFileName() const;
    // Where the save dialog starts: the documents folder, else home.
    QUrl exportFolder() const;
    QUrl exportProposedFile() const;

public Q_SLOTS:
    void refresh();
    // Writes every stored day, whatever the search shows; false (with exportError) on failure,
    // leaving any existing file as it was.
    bool exportTo(const QUrl &file);
    void clearExportError();

Q_SIGNALS:
    void searchTextChanged();
    void rowsChanged();
    void filteredChanged();
    void exportErrorChanged();

private:
    void applyFilter();

    UsageTables &m_database;
    QList<DailyLogRow> m_rows;
    QList<MonthGroup> m_groups;
    QString m_searchText;
    QString m_exportError;
    LogsListModel *m_list;
};

} // namespace brimly
