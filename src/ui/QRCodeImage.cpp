/*
 * Asks the encoder for the module grid and draws it with QRCodeImage::fromModules, returning
 * nothing when no grid comes back.
 */
#include "ui/QRCodeImage.h"

#include "sync/QRCodeGenerator.h"

namespace brimly {

std::optional<QImage> QRCodeGenerator::image(const QString &text, int scale)
{
    const auto modules = QRCodeGenerator::modules(text);
    if (!modules)
        return std::nullopt;
    return QRCodeImage::fromModules(*modules, scale);
}

} // namespace brimly
