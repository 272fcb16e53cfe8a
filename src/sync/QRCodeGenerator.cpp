#include "sync/QRCodeGenerator.h"

#include <qrencode.h>

#include <memory>

namespace brimly {

namespace {

constexpr int kQuietZone = 4;

struct QRcodeFree {
    void operator()(QRcode *code) const { QRcode_free(code); }
};

} // namespace

std::optional<QList<QList<bool>>> QRCodeGenerator::modules(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    // 8-bit mode takes the bytes as they are; the string modes would re-interpret them.
    const std::unique_ptr<QRcode, QRcodeFree> code(QRcode_encodeData(
        static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M));
    if (!code || code->width <= 0)
        return std::nullopt;
    const int width = code->width;
    const int size = width + 2 * kQuietZone;
    QList<QList<bool>> rows(size, QList<bool>(size, false));
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x)
            rows[y + kQuietZone][x + kQuietZone] = (code->data[y * width + x] & 0x01) != 0;
    }
    return rows;
}

QString QRCodeGenerator::terminalText(const QString &text)
{
    const auto rows = modules(text);
    if (!rows)
        return {};
    // Light modules are printed as blocks and dark ones left blank, so the terminal's own
    // background forms the dark modules and the quiet zone stays light on any theme.
    QString out;
    const qsizetype size = rows->size();
    for (qsizetype y = 0; y < size; y += 2) {
        for (qsizetype x = 0; x < size; ++x) {
            const bool topLight = !(*rows)[y][x];
            const bool bottomLight = y + 1 < size && !(*rows)[y + 1][x];
            if (topLight && bottomLight)
                out += QChar(0x2588); // full block
            else if (topLight)
                out += QChar(0x2580); // upper half block
            else if (bottomLight)
                out += QChar(0x2584); // lower half block
            else
                out += QLatin1Char(' ');
        }
        out += QLatin1Char('\n');
    }
    return out;
}

} // namespace brimly
