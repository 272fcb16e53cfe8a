#include "ui/QRCodeImage.h"

namespace brimly {

// Kept apart from the encoder call, so screens and tests that draw a given grid do not link
// the encoder.
std::optional<QImage> QRCodeImage::fromModules(const QList<QList<bool>> &modules, int scale)
{
    if (modules.isEmpty() || modules.first().isEmpty() || scale < 1)
        return std::nullopt;
    const qsizetype side = modules.first().size();
    const qsizetype rows = modules.size();
    // Far larger than any QR code; refuses a grid that would need an absurd image.
    if (side > 1000 || rows > 1000 || scale > 64)
        return std::nullopt;
    QImage image(int(side * scale), int(rows * scale), QImage::Format_Grayscale8);
    image.fill(255);
    for (qsizetype y = 0; y < rows; ++y) {
        const QList<bool> &row = modules.at(y);
        for (qsizetype x = 0; x < std::min(side, row.size()); ++x) {
            if (!row.at(x))
                continue;
            for (int dy = 0; dy < scale; ++dy) {
                uchar *line = image.scanLine(int(y * scale + dy));
                std::fill(line + x * scale, line + (x + 1) * scale, uchar(0));
            }
        }
    }
    return image;
}

} // namespace brimly
