#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace brimly {

namespace QRCodeGenerator {

// The QR code of a string as a black-on-white image, `scale` pixels per module (quiet zone
// included); nothing when the encoder gives no code or the scale is not positive.
std::optional<QImage> image(const QString &text, int scale);

} // namespace QRCodeGenerator

namespace QRCodeImage {

// Draws rows of modules (true = dark), `scale` pixels each. Rows shorter than the first are
// padded with light modules. Nothing for an empty grid or a scale below 1.
std::optional<QImage> fromModules(const QList<QList<bool>> &modules, int scale);

} // namespace QRCodeImage

} // namespace brimly
