#pragma once

#include "support/QueryNumber.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace brimly::test {

// A test on a fresh database file with every owner's tables, in a fixed time zone.
class DatabaseTest : public ::testing::Test {
protected:
    TempHome home;
    ScopedTimeZone tz {"Europe/Berlin"};
    QString path = home.file(QStringLiteral("usage.sqlite3"));
    TestDatabase db {path};

    // The first number `sql` gives on a connection of its own.
    long long count(const char *sql) { return queryNumber(path, sql); }
};

} // namespace brimly::test
