/*
 * Brings a list model to a new list of keyed rows with fine-grained update, move, insert and
 * remove notifications instead of a reset. setRows walks the wanted rows in order and keeps the
 * first i stored rows equal to the first i wanted rows; any stored rows left beyond the wanted
 * length are dropped from the tail. Roles map to value keys by position: role Qt::UserRole + 1 + n
 * reads the key m_roles[n] from the row's map.
 */
#include "ui/KeyedListModel.h"

#include <QSet>

namespace brimly {

KeyedListModel::KeyedListModel(QByteArrayList roles, QObject *parent)
    : QAbstractListModel(parent)
    , m_roles(std::move(roles))
{
}

void KeyedListModel::setRows(const QList<Row> &rows)
{
    // Kept so countChanged fires only when the size really changes, not when rows merely move or
    // update.
    const qsizetype before = m_rows.size();
    // Ids of stored rows not yet placed; lets the forward scan be skipped for a wanted id that is
    // not stored, so a new row costs no search.
    QSet<QString> remaining;
    for (const Row &row : std::as_const(m_rows))
        remaining.insert(row.id);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &wanted = rows[i];
        if (i < m_rows.size() && m_rows[i].id == wanted.id) {
            if (m_rows[i].values != wanted.values) {
                m_rows[i].values = wanted.values;
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
            remaining.remove(wanted.id);
            continue;
        }
        qsizetype found = -1;
        if (remaining.contains(wanted.id)) {
            // Only rows after i are searched, since rows before i already match the wanted order.
            for (qsizetype j = i + 1; j < m_rows.size(); ++j) {
                if (m_rows[j].id == wanted.id) {
                    found = j;
                    break;
                }
            }
        }
        if (found >= 0) {
            // Moves the found row up to i; the rows between shift down by one, and Qt accepts
            // destination i because it lies before the source.
            beginMoveRows({}, int(found), int(found), {}, int(i));
            m_rows.move(found, i);
            endMoveRows();
            remaining.remove(wanted.id);
            if (m_rows[i].values != wanted.values) {
                m_rows[i].values = wanted.values;
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
        } else {
            // A new id, or a repeated id whose first copy is already placed, becomes an inserted
            // row.
            beginInsertRows({}, int(i), int(i));
            m_rows.insert(i, wanted);
            endInsertRows();
        }
    }
    // Whatever lies past the wanted length never matched; e.g. stored [a,b,c], wanted [c,a]: c
    // moves to the front giving [c,a,b], a matches in place, then b is removed here.
    if (m_rows.size() > rows.size()) {
        beginRemoveRows({}, int(rows.size()), int(m_rows.size() - 1));
        m_rows.resize(rows.size());
        endRemoveRows();
    }
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

QVariantMap KeyedListModel::get(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].values : QVariantMap();
}

int KeyedListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant KeyedListModel::data(const QModelIndex &index, int role) const
{
    // Qt::UserRole + 1 maps to column 0; lower roles such as Qt::DisplayRole give a negative
    // column and an invalid value.
    const int column = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= m_rows.size() || column < 0 || column >= m_roles.size())
        return {};
    // A row without that key yields an invalid QVariant.
    return m_rows[index.row()].values.value(QString::fromLatin1(m_roles[column]));
}

QHash<int, QByteArray> KeyedListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, m_roles[i]);
    return names;
}

} // namespace brimly
