/*
 * Tests the Linux storage pieces: the JSON settings store, the per-item file store for secrets and
 * the parser of network interface counters. The settings tests feed broken, deeply nested and
 * oversized files and check that they are kept aside and replaced by defaults, that nesting is
 * counted outside strings only, that batches merge writes and that value types survive a reload.
 * The secure-store tests check file modes, that accounts cannot leave the store directory, and
 * that read failures report errors instead of absence. Each test or case works in its own
 * TempHome, so files never carry over between cases.
 */
#include "platform/linux/FileSecureStore.h"
#include "platform/linux/JsonFileKeyValueStore.h"
#include "platform/linux/ProcNetDevReader.h"

#include "support/ExhaustedDescriptors.h"
#include "support/FileReplacementWatch.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <optional>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Returns only the permission bits of path, for example 0700 for a private directory, or -1 when
// stat fails, so a missing file never matches an expected mode.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return st.st_mode & 0777;
}

// The ASSERT inside returns from this helper only, not from the calling test, so a failed open is
// reported but the caller goes on.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Yields an empty array when the file cannot be opened, which never equals any nonempty expected
// contents.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Wraps inner in depth opening and depth closing brackets; nested(2, "1") gives [[1]].
QByteArray nested(int depth, const QByteArray &inner = {})
{
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

} // namespace

// Each bad file must leave the store empty with the original bytes kept at corruptCopyPath(); the
// next write then replaces the file with only the new key, which a second store reads back as a
// bool.
TEST(JsonFileKeyValueStore, UnusableFilesAreMovedAsideAndDefaultsUsed)
{
    struct Case {
        const char *name;
        QByteArray text;
    };
    // nested(maxDepth) inside the top-level object is maxDepth + 1 levels, and a string of
    // maxFileSize characters plus its surrounding bytes is over the size limit.
    const Case cases[] = {
        {"not JSON", "{\"alertsEnabled\": tru"},
        // 30,000 nested arrays: 60 KB that used to overflow the stack on every start.
        {"arrays 30k deep", "{\"a\": " + nested(30000) + "}"},
        {"one level too deep", "{\"a\": " + nested(JsonFileKeyValueStore::maxDepth) + "}"},
        {"over the size limit", "{\"a\": \"" + QByteArray(JsonFileKeyValueStore::maxFileSize, 'x') + "\"}"},
    };
    for (const Case &c : cases) {
        TempHome home;
        const QString path = home.file(QStringLiteral("settings.json"));
        writeFile(path, c.text);
        JsonFileKeyValueStore store(path);
        EXPECT_FALSE(store.contains(QStringLiteral("a"))) << c.name;
        EXPECT_EQ(readFile(store.corruptCopyPath()), c.text) << c.name;
        store.setValue(QStringLiteral("alertsEnabled"), false);
        EXPECT_EQ(readFile(path), QByteArray("{\"alertsEnabled\":false}")) << c.name;
        EXPECT_EQ(JsonFileKeyValueStore(path).value(QStringLiteral("alertsEnabled")), QVariant(false)) << c.name;
    }
}

// Brackets inside a string, even after an escaped quote, must not count towards the depth, or the
// last two cases would fail as too deep.
TEST(JsonFileKeyValueStore, NestingIsLimitedWithoutCountingBracketsInStrings)
{
    struct Case {
        const char *name;
        QByteArray text;
        bool ok;
    };
    const int inner = JsonFileKeyValueStore::maxDepth - 1; // the top-level object is one level
    const Case cases[] = {
        {"at the limit", "{\"a\": " + nested(inner, "1") + "}", true},
        {"one past the limit", "{\"a\": " + nested(inner + 1, "1") + "}", false},
        {"brackets inside a string", "{\"a\": \"" + QByteArray(100, '[') + "\"}", true},
        {"escaped quote then brackets", "{\"a\": \"\\\"" + QByteArray(100, '{') + "\"}", true},
    };
    for (const Case &c : cases) {
        // ok starts as the opposite of the expected result, so a parse that never sets it fails
        // the check.
        bool ok = !c.ok;
        JsonFileKeyValueStore::parse(c.text, &ok);
        EXPECT_EQ(ok, c.ok) << c.name;
    }
}

// The watch counts replacements of settings.json and take() returns the count since the last take;
// nested batches write once when the outer one ends, and setting a value equal to the stored one
// writes nothing.
TEST(JsonFileKeyValueStore, BatchWritesOnceAndUnchangedValuesNotAtAll)
{
    TempHome home;
    const QString path = home.file(QStringLiteral("settings.json"));
    FileReplacementWatch watch(home.path(), "settings.json");
    ASSERT_TRUE(watch.isWatching());
    JsonFileKeyValueStore store(path);
    {
        const KeyValueBatch batch(store);
        store.setValue(QStringLiteral("a"), true);
        store.setValue(QStringLiteral("b"), 2.5);
        {
            const KeyValueBatch inner(store);
            store.remove(QStringLiteral("a"));
        }
        // While a batch is alive, setValue and remove change only memory, yet value() already sees
        // the change.
        EXPECT_EQ(watch.take(), 0);
        EXPECT_EQ(store.value(QStringLiteral("b")), QVariant(2.5));
    }
    EXPECT_EQ(watch.take(), 1);
    store.setValue(QStringLiteral("b"), 2.5);
    EXPECT_EQ(watch.take(), 0);
    // qint64(2) differs from the stored 2.5, so this write replaces the file once.
    store.setValue(QStringLiteral("b"), qint64(2));
    EXPECT_EQ(watch.take(), 1);
}

TEST(JsonFileKeyValueStore, ValuesKeepTheirTypesAcrossRestarts)
{
    TempHome home;
    // The test never creates the cfg subdirectory itself, so the store has to make it on its first
    // write.
    const QString path = home.file(QStringLiteral("cfg/settings.json"));
    {
        JsonFileKeyValueStore store(path);
        store.setValue(QStringLiteral("b"), true);
        store.setValue(QStringLiteral("i"), qint64(42));
        store.setValue(QStringLiteral("d"), 10.0);
        store.setValue(QStringLiteral("s"), QStringLiteral("héllo/ü"));
        store.setValue(QStringLiteral("a"), QVariantList {1, 2.5, QStringLiteral("x")});
        // These bytes include a zero and 0xff, which the store must keep exactly through the JSON
        // file.
        store.setValue(QStringLiteral("bytes"), QByteArray("\x00\x01\xff", 3));
        store.setValue(QStringLiteral("gone"), 1);
        store.remove(QStringLiteral("gone"));
    }
    JsonFileKeyValueStore store(path);
    // 42 must come back as LongLong and 10.0 as Double, so the stored types are kept rather than
    // guessed from the number.
    EXPECT_EQ(store.value(QStringLiteral("b")).metaType().id(), QMetaType::Bool);
    EXPECT_EQ(store.value(QStringLiteral("i")).metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(store.value(QStringLiteral("d")).metaType().id(), QMetaType::Double);
    EXPECT_EQ(store.value(QStringLiteral("d")).toDouble(), 10.0);
    EXPECT_EQ(store.value(QStringLiteral("s")).toString(), QStringLiteral("héllo/ü"));
    const QVariantList a = store.value(QStringLiteral("a")).toList();
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(a[1].toDouble(), 2.5);
    EXPECT_EQ(store.value(QStringLiteral("bytes")).toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_FALSE(store.contains(QStringLiteral("gone")));
    EXPECT_FALSE(store.value(QStringLiteral("missing")).isValid());
}

TEST(JsonFileKeyValueStore, CorruptFileIsKeptAsideAndReplacedOnNextWrite)
{
    TempHome home;
    const QString path = home.file(QStringLiteral("settings.json"));
    writeFile(path, "{\"alertsEnabled\": tru");
    JsonFileKeyValueStore store(path);
    EXPECT_FALSE(store.contains(QStringLiteral("alertsEnabled")));
    // The kept copy is named by appending .corrupt to the store's path.
    QFile backup(path + QStringLiteral(".corrupt"));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), QByteArray("{\"alertsEnabled\": tru"));
    store.setValue(QStringLiteral("alertsEnabled"), false);
    EXPECT_EQ(JsonFileKeyValueStore(path).value(QStringLiteral("alertsEnabled")), QVariant(false));
    // Atomic replacement leaves no temporary files behind.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files).size(), 2);
}

// Only a top-level object parses; inside it, null, plain nested objects and a $bytes object whose
// text is not base64 are dropped, while arrays, even nested ones holding $bytes, are kept, so keys
// counts only the values that survive.
TEST(JsonFileKeyValueStore, ParsesOnlyAnObjectAndDropsUnusableValues)
{
    struct Case {
        const char *text;
        bool ok;
        int keys;
    };
    const Case cases[] = {
        {"{}", true, 0},
        {"[1,2]", false, 0},
        {"null", false, 0},
        {"", false, 0},
        {"{\"a\": null, \"b\": {\"x\": 1}, \"c\": 1}", true, 1},
        {"{\"b\": {\"$bytes\": \"not base64!\"}}", true, 0},
        {"{\"big\": 18446744073709551615}", true, 1},
        {"{\"a\": [[1]], \"b\": [[[{\"$bytes\": \"AA==\"}]]]}", true, 2},
    };
    for (const Case &c : cases) {
        bool ok = false;
        const auto values = JsonFileKeyValueStore::parse(QByteArray(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(values.size(), c.keys) << c.text;
    }
}

// Writing twice replaces the item, the directory is 0700 and the item 0600, and an account of
// ../../escape still maps to a file directly inside the store directory.
TEST(FileSecureStore, ItemsArePrivateFilesAndAccountsCannotEscape)
{
    TempHome home;
    FileSecureStore store(home.file(QStringLiteral("secure")));
    EXPECT_TRUE(store.read(QStringLiteral("svc"), QStringLiteral("acct")).isNotFound());
    ASSERT_TRUE(store.write(QStringLiteral("svc"), QStringLiteral("acct"), QByteArray("one")));
    ASSERT_TRUE(store.write(QStringLiteral("svc"), QStringLiteral("acct"), QByteArray("two")));
    EXPECT_EQ(store.read(QStringLiteral("svc"), QStringLiteral("acct")).data, QByteArray("two"));
    EXPECT_EQ(modeOf(store.directory()), 0700);
    EXPECT_EQ(modeOf(store.itemPath(QStringLiteral("svc"), QStringLiteral("acct"))), 0600);

    const QString hostile = QStringLiteral("../../escape");
    ASSERT_TRUE(store.write(QStringLiteral("com.tarnfox.brimly.router"), hostile, QByteArray("pw")));
    EXPECT_EQ(QFileInfo(store.itemPath(QStringLiteral("com.tarnfox.brimly.router"), hostile)).absolutePath(),
              QFileInfo(store.directory()).absoluteFilePath());
    // No file named escape appears in the home directory beside the store.
    EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("escape"))));
    EXPECT_EQ(store.read(QStringLiteral("com.tarnfox.brimly.router"), hostile).data, QByteArray("pw"));

    EXPECT_TRUE(store.remove(QStringLiteral("svc"), QStringLiteral("acct")));
    // Removing an item that is already gone still reports success.
    EXPECT_TRUE(store.remove(QStringLiteral("svc"), QStringLiteral("acct")));
    EXPECT_TRUE(store.read(QStringLiteral("svc"), QStringLiteral("acct")).isNotFound());
}

// Only a missing item reads as "not found"; a store that cannot be read says so, and a write
// over an item it cannot replace leaves that item alone.
TEST(FileSecureStore, ReadFailuresAreErrorsNotAbsences)
{
    const QString service = QStringLiteral("com.tarnfox.brimly.identity");
    const QString account = QStringLiteral("deviceId");
    struct Case {
        const char *name;
        // breakStore damages the store after a good write; holdDescriptors makes the read and
        // write run while an ExhaustedDescriptors is alive.
        std::function<void(FileSecureStore &)> breakStore;
        bool holdDescriptors;
    };
    const Case cases[] = {
        {"descriptors exhausted", [](FileSecureStore &) {}, true},
        {"directory in place of the item",
         [&](FileSecureStore &store) {
             store.remove(service, account);
             // Removes the item and puts a directory with a subdirectory at its path, so the path
             // exists but is not a file.
             QDir().mkpath(store.itemPath(service, account) + QStringLiteral("/inside"));
         },
         false},
        {"store path is a file",
         [](FileSecureStore &store) {
             QDir(store.directory()).removeRecursively();
             // Replaces the whole store directory with a plain file of the same name.
             writeFile(store.directory(), "file");
         },
         false},
    };
    for (const Case &c : cases) {
        TempHome home;
        FileSecureStore store(home.file(QStringLiteral("secure")));
        ASSERT_TRUE(store.write(service, account, QByteArray("id")));
        c.breakStore(store);
        SecureReadResult result;
        {
            // descriptors lives only for this block, so the store can open files again for the
            // checks after it.
            std::optional<ExhaustedDescriptors> descriptors;
            if (c.holdDescriptors) {
                descriptors.emplace();
                ASSERT_TRUE(descriptors->exhausted());
            }
            result = store.read(service, account);
            EXPECT_FALSE(store.write(service, account, QByteArray("new"))) << c.name;
        }
        EXPECT_EQ(result.status, SecureReadResult::Error) << c.name;
        EXPECT_FALSE(result.error.isEmpty()) << c.name;
        EXPECT_TRUE(result.data.isEmpty()) << c.name;
        if (c.holdDescriptors) {
            // With descriptors free again, the original value is still there, so the failed write
            // left the item alone.
            EXPECT_EQ(store.read(service, account).data, QByteArray("id")) << c.name;
        }
        // No temporary file is left behind by the failed write.
        EXPECT_EQ(QDir(store.directory()).entryList(QDir::Files).filter(QStringLiteral(".tmp")).size(), 0) << c.name;
    }
    // A store directory that was never created reads as NotFound, not as Error.
    TempHome home;
    EXPECT_EQ(FileSecureStore(home.file(QStringLiteral("never-made"))).read(service, account).status,
              SecureReadResult::NotFound);
}

// Header lines, a line with non-numeric fields and a line without a colon are skipped; the name
// may follow leading spaces or touch the colon, as wlan0 does, and the first and ninth numbers
// become the two counters.
TEST(ProcNetDevReader, ParsesSixtyFourBitCountersAndSkipsJunk)
{
    const QByteArray text =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
        "    lo: 1000 10 0 0 0 0 0 0 1000 10 0 0 0 0 0 0\n"
        "  eth0: 18446744073709551000 5 0 0 0 0 0 0 4294967296000 9 0 0 0 0 0 0\n"
        "wlan0:12 1 0 0 0 0 0 0 34 1 0 0 0 0 0 0\n"
        " bad0: x y\n"
        "garbage line\n";
    const auto rows = ProcNetDevReader::parse(text);
    ASSERT_EQ(rows.size(), 3);
    // The first value is beyond the signed 64-bit range and the second beyond 32 bits, so both
    // counters must be read as unsigned 64-bit.
    EXPECT_EQ(rows[1], (InterfaceCounters {QStringLiteral("eth0"), 18446744073709551000ull, 4294967296000ull}));
    EXPECT_EQ(rows[2], (InterfaceCounters {QStringLiteral("wlan0"), 12, 34}));

    ProcNetDevReader live;
    EXPECT_FALSE(live.readCounters().isEmpty()); // at least loopback
    // A path that cannot be read yields no rows rather than an error.
    EXPECT_TRUE(ProcNetDevReader(QByteArrayLiteral("/nonexistent")).readCounters().isEmpty());
}
