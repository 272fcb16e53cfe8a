/*
 * Checks that KeyedListModel moves from one list of keyed rows to another through row moves,
 * inserts, removals and per-row changes instead of a model reset. Rows are built from strings, one
 * row per character, with that character as the id and a name role value, so each case reads as a
 * before and after sequence of ids. Qt's model tester watches the signals, and its warnings are
 * collected and must stay empty.
 */
#include "ui/KeyedListModel.h"

#include "UiTestSupport.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brimly;

namespace {

// The suffix lets the second setRows change every row's value, so the test also sees that rows
// kept in place receive their new data.
QList<KeyedListModel::Row> rowsOf(const QString &ids, const QString &value = QStringLiteral("v"))
{
    QList<KeyedListModel::Row> rows;
    for (const QChar id : ids)
        rows.append({QString(id), {{QStringLiteral("name"), QString(id) + value}}});
    return rows;
}

QString idsOf(const KeyedListModel &model)
{
    QString ids;
    for (const KeyedListModel::Row &row : model.rows())
        ids += row.id;
    return ids;
}

} // namespace

TEST(KeyedListModelTest, ReachesTheNewRowsInPlaceWithoutAReset)
{
    struct Case {
        const char *what;
        const char *before;
        const char *after;
    };
    const Case cases[] = {
        {"unchanged", "ABCDE", "ABCDE"},
        {"one added in the middle", "ABDE", "ABCDE"},
        {"one removed", "ABCDE", "ABDE"},
        {"reordered", "ABCDE", "EDCBA"},
        {"all new", "ABC", "XYZ"},
        {"emptied", "ABC", ""},
        {"filled", "", "ABC"},
        {"mixed", "ABCDEFG", "GAXCEBY"},
    };
    brimly::test::WarningRecorder warnings;
    for (const Case &c : cases) {
        KeyedListModel model({"name"});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        model.setRows(rowsOf(QString::fromLatin1(c.before)));
        // Every row that stays keeps its persistent index, as a view keeps its delegate.
        QList<QPersistentModelIndex> kept;
        // kept[i] is taken from row i right after the before rows are set, so it pairs with
        // c.before[i] in the check below.
        for (int i = 0; i < model.rowCount(); ++i)
            kept.append(QPersistentModelIndex(model.index(i)));
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setRows(rowsOf(QString::fromLatin1(c.after), QStringLiteral("w")));
        EXPECT_EQ(idsOf(model), QString::fromLatin1(c.after)) << c.what;
        EXPECT_EQ(reset.count(), 0) << c.what;
        // Qt::UserRole + 1 is the role of the first name given to the model, here name.
        for (int i = 0; i < model.rowCount(); ++i)
            EXPECT_EQ(model.data(model.index(i), Qt::UserRole + 1).toString(), model.rows()[i].id + QStringLiteral("w"))
                << c.what;
        const QString after = QString::fromLatin1(c.after);
        for (int i = 0; i < kept.size(); ++i) {
            const QString id = QString(QChar::fromLatin1(c.before[i]));
            if (after.contains(id)) {
                ASSERT_TRUE(kept[i].isValid()) << c.what << " " << id.toStdString();
                EXPECT_EQ(model.rows()[kept[i].row()].id, id) << c.what;
            } else {
                // A row whose id is gone must leave its persistent index invalid, showing it was
                // removed and not reused for another id.
                EXPECT_FALSE(kept[i].isValid()) << c.what << " " << id.toStdString();
            }
        }
    }
    // The model tester reports any inconsistent signal as a warning.
    EXPECT_EQ(warnings.messages(), QStringList());
}

TEST(KeyedListModelTest, AnUnchangedRowIsNotReported)
{
    KeyedListModel model({"name"});
    model.setRows(rowsOf(QStringLiteral("ABC")));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QList<KeyedListModel::Row> next = rowsOf(QStringLiteral("ABC"));
    next[1].values.insert(QStringLiteral("name"), QStringLiteral("B2"));
    model.setRows(next);
    // Only row 1 differs, so exactly one dataChanged is expected, for that row; the identical rows
    // A and C must stay silent.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().first().toModelIndex().row(), 1);
    EXPECT_EQ(model.roleNames().value(Qt::UserRole + 1), QByteArray("name"));
}
