// Feeds a byte stream to the frame reader in pieces whose sizes the input chooses, checking
// that no frame over the limit is accepted, nothing past a frame is consumed and every
// payload has its announced length.
#include "sync/SyncFraming.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

using brimly::SyncFrameReader;
namespace SyncFraming = brimly::SyncFraming;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // Each piece is 1 to 16 bytes, chosen by the first byte.
    const std::size_t piece = 1 + data[0] % 16;
    QByteArray stream(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    QByteArray arrived;
    QBuffer device(&arrived);
    device.open(QIODevice::ReadWrite);
    SyncFrameReader reader;
    qint64 frameStart = 0;
    // Each piece is appended at the end of the buffer, then the position goes back to where the
    // reader stopped. This mimics bytes arriving on a socket while the reader is part-way through
    // a frame.
    for (qsizetype offset = 0; offset < stream.size(); offset += static_cast<qsizetype>(piece)) {
        const qint64 readPos = device.pos();
        device.seek(arrived.size());
        device.write(stream.mid(offset, static_cast<qsizetype>(piece)));
        device.seek(readPos);
        // Takes every frame already complete before the next piece is fed.
        for (;;) {
            const auto status = reader.readFrom(device);
            if (status == SyncFrameReader::Status::frameTooLarge) {
                // On an oversized frame, the reader must have consumed only that frame's 4-byte
                // length prefix and nothing of its body.
                if (reader.announcedLength() <= SyncFraming::maxFrameLength || device.pos() != frameStart + 4)
                    std::abort();
                return 0;
            }
            // Any other status means more bytes are needed, so the next piece is fed.
            if (status != SyncFrameReader::Status::frameReady)
                break;
            const std::uint32_t length = reader.announcedLength();
            const QByteArray payload = reader.takePayload();
            // A ready frame must hold exactly the announced bytes, which must be within the limit.
            // The reader must stop right after them: a 5-byte frame at offset 0 leaves the
            // position at 9. Re-framing the payload must reproduce the stream's bytes.
            if (payload.size() != static_cast<qsizetype>(length) || length > SyncFraming::maxFrameLength
                || device.pos() != frameStart + 4 + length
                || payload != stream.mid(static_cast<qsizetype>(frameStart) + 4, static_cast<qsizetype>(length))
                || SyncFraming::frame(payload) != stream.mid(static_cast<qsizetype>(frameStart), 4 + length))
                std::abort();
            frameStart = device.pos();
        }
    }
    return 0;
}
