#pragma once

#include <QByteArray>

#include <cstdint>

class QIODevice;

namespace brimly {

// Frames on the stream: a 4-byte big-endian payload length, then the payload.
namespace SyncFraming {

// Receivers refuse longer frames; senders do not check.
constexpr std::uint32_t maxFrameLength = 1'000'000;
constexpr int headerLength = 4;

QByteArray frame(const QByteArray &payload);
// The length announced by exactly 4 header bytes, read big-endian.
std::uint32_t parseLength(const QByteArray &header);

} // namespace SyncFraming

// Assembles one incoming frame from a device, reading only the bytes the frame still needs,
// so nothing past the frame is consumed and the payload buffer is allocated only once the
// announced length has passed the limit.
class SyncFrameReader {
public:
    enum class Status { needHeader, needPayload, frameReady, frameTooLarge };

    Status readFrom(QIODevice &device);
    Status status() const { return m_status; }
    std::uint32_t announcedLength() const { return m_length; }
    QByteArray takePayload();

private:
    Status m_status = Status::needHeader;
    QByteArray m_header;
    QByteArray m_payload;
    std::uint32_t m_length = 0;
};

} // namespace brimly
