#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("BRIMLY_BINARY_DIR"))
        qputenv("BRIMLY_BINARY_DIR", BRIMLY_BINARY_DIR);
    if (qEnvironmentVariableIsEmpty("BRIMLY_SOURCE_DIR"))
        qputenv("BRIMLY_SOURCE_DIR", BRIMLY_SOURCE_DIR);
    // Nothing a test starts may reach the maker's API: a closed loopback port stands in for it
    // (and is inherited by every Brimly a test runs).
    if (qEnvironmentVariableIsEmpty("BRIMLY_API_BASE"))
        qputenv("BRIMLY_API_BASE", "http://127.0.0.1:9");
    // Nor may it broadcast beacons or hold the sync port: tests that exercise sync unset this
    // and run inside network namespaces of their own.
    if (!qEnvironmentVariableIsSet("BRIMLY_NO_SYNC"))
        qputenv("BRIMLY_NO_SYNC", "1");
    // Offscreen, the screen is a common laptop's, 1366x768, so windows are tested at the size
    // where they are tightest.
    QTemporaryDir screens;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        QFile config(screens.filePath(QStringLiteral("screens.json")));
        if (config.open(QIODevice::WriteOnly))
            config.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
                             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        config.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
