#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("BRIMLY_BINARY_DIR"))
        qputenv("BRIMLY_BINARY_DIR", BRIMLY_BINARY_DIR);
    if (qEnvironmentVariableIsEmpty("BRIMLY_SOURCE_DIR"))
        qputenv("BRIMLY_SOURCE_DIR", BRIMLY_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
