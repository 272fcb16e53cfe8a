#include "sync/QRCodeGenerator.h"

#include <gtest/gtest.h>

using namespace brimly;

namespace {

const QString kPayload =
    QStringLiteral("brimly-pair://3f2b8c1e-9a4d-4e6f-8b7a-0c1d2e3f4a5b@192.168.1.20:40123?code=K7M3QX");

// The top-left finder pattern: a dark 7x7 ring, a light ring inside, a dark 3x3 centre.
bool hasFinderAt(const QList<QList<bool>> &rows, int top, int left)
{
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            const bool ring = y == 0 || y == 6 || x == 0 || x == 6;
            const bool centre = y >= 2 && y <= 4 && x >= 2 && x <= 4;
            if (rows[top + y][left + x] != (ring || centre))
                return false;
        }
    }
    return true;
}

TEST(QRCodeGeneratorTest, ModulesAreASquareCodeInsideAQuietZone)
{
    const auto rows = QRCodeGenerator::modules(kPayload);
    ASSERT_TRUE(rows);
    const qsizetype size = rows->size();
    // Symbol sizes are 21 + 4k modules, plus four light modules on every side.
    EXPECT_EQ((size - 8 - 21) % 4, 0);
    for (const auto &row : *rows)
        ASSERT_EQ(row.size(), size);
    for (qsizetype i = 0; i < size; ++i) {
        for (int q = 0; q < 4; ++q) {
            EXPECT_FALSE((*rows)[q][i]);
            EXPECT_FALSE((*rows)[size - 1 - q][i]);
            EXPECT_FALSE((*rows)[i][q]);
            EXPECT_FALSE((*rows)[i][size - 1 - q]);
        }
    }
    EXPECT_TRUE(hasFinderAt(*rows, 4, 4));
    EXPECT_TRUE(hasFinderAt(*rows, 4, static_cast<int>(size) - 11));
    EXPECT_TRUE(hasFinderAt(*rows, static_cast<int>(size) - 11, 4));
    // The format information's level bits (first two, masked with 1 0): 0 0 is level M.
    EXPECT_TRUE((*rows)[4 + 8][4 + 0]);
    EXPECT_FALSE((*rows)[4 + 8][4 + 1]);
    // 84 bytes in 8-bit mode at level M need version 5: 37 modules.
    EXPECT_EQ(size, 37 + 8);
}

TEST(QRCodeGeneratorTest, SameTextGivesTheSameModulesAndOtherTextOthers)
{
    EXPECT_EQ(QRCodeGenerator::modules(kPayload), QRCodeGenerator::modules(kPayload));
    EXPECT_NE(QRCodeGenerator::modules(kPayload), QRCodeGenerator::modules(kPayload + QStringLiteral("X")));
    // Non-ASCII text is encoded as its UTF-8 bytes.
    EXPECT_TRUE(QRCodeGenerator::modules(QStringLiteral("Zoë's computer — ✓")));
}

TEST(QRCodeGeneratorTest, NothingForTextTheEncoderCannotTake)
{
    EXPECT_EQ(QRCodeGenerator::modules(QString()), std::nullopt);
    EXPECT_EQ(QRCodeGenerator::modules(QString(3000, QLatin1Char('a'))), std::nullopt);
    EXPECT_EQ(QRCodeGenerator::terminalText(QString()), QString());
}

TEST(QRCodeGeneratorTest, TerminalTextDrawsTwoModuleRowsPerLine)
{
    const auto rows = QRCodeGenerator::modules(kPayload);
    ASSERT_TRUE(rows);
    const QString text = QRCodeGenerator::terminalText(kPayload);
    ASSERT_TRUE(text.endsWith(QLatin1Char('\n')));
    const QStringList lines = text.chopped(1).split(QLatin1Char('\n'));
    const qsizetype size = rows->size();
    ASSERT_EQ(lines.size(), (size + 1) / 2);
    const QString allowed = QStringLiteral("▀▄█ ");
    for (qsizetype line = 0; line < lines.size(); ++line) {
        ASSERT_EQ(lines[line].size(), size);
        for (qsizetype x = 0; x < size; ++x) {
            const QChar c = lines[line][x];
            ASSERT_TRUE(allowed.contains(c));
            // Blocks are light modules, blanks dark ones (the terminal's background).
            const bool topLight = c == QChar(0x2588) || c == QChar(0x2580);
            EXPECT_EQ(topLight, !(*rows)[line * 2][x]);
            if (line * 2 + 1 < size) {
                const bool bottomLight = c == QChar(0x2588) || c == QChar(0x2584);
                EXPECT_EQ(bottomLight, !(*rows)[line * 2 + 1][x]);
            }
        }
    }
    // The quiet zone's first two rows are one line of full blocks.
    EXPECT_EQ(lines.first(), QString(size, QChar(0x2588)));
}

} // namespace
