#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace brimly {

// QR codes (error correction M) of a string's UTF-8 bytes. The image for the screens is in
// ui/QRCodeImage.h, so the terminal build needs no image support.
namespace QRCodeGenerator {

// The modules as rows of booleans (true = dark), with a 4-module quiet zone; nothing when the
// encoder gives no code.
std::optional<QList<QList<bool>>> modules(const QString &text);

// For a terminal: UTF-8 half-block characters, two module rows per text line, dark modules
// drawn as the terminal's background so it scans on dark and light themes alike.
QString terminalText(const QString &text);

} // namespace QRCodeGenerator
} // namespace brimly
