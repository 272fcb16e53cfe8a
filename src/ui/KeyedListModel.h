#pragma once

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QList>
#include <QVariantMap>

namespace brimly {

// A list model of rows that each carry a stable identity. setRows() brings the list to the
// new rows by updating, moving, inserting and removing rows in place, never by a reset, so a
// view keeps its scroll position, its current row and any delegate that is still shown (and
// with it an open menu). Each role reads the row's value of the same name.
class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    struct Row {
        QString id;
        QVariantMap values;
        bool operator==(const Row &) const = default;
    };

    explicit KeyedListModel(QByteArrayList roles, QObject *parent = nullptr);

    void setRows(const QList<Row> &rows);
    const QList<Row> &rows() const { return m_rows; }
    int count() const { return int(m_rows.size()); }
    // The values of one row, for QML; empty out of range.
    Q_INVOKABLE QVariantMap get(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QByteArrayList m_roles;
    QList<Row> m_rows;
};

} // namespace brimly
