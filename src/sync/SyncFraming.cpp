/*
 * Encodes and incrementally decodes length-prefixed frames. frame builds the 4-byte big-endian
 * header followed by the payload. SyncFrameReader moves from needHeader to needPayload to
 * frameReady over as many readFrom calls as the data takes, and takePayload hands over the frame
 * and rearms the reader.
 */
#include "sync/SyncFraming.h"

#include <QIODevice>

namespace brimly {

QByteArray SyncFraming::frame(const QByteArray &payload)
{
    const auto length = static_cast<std::uint32_t>(payload.size());
    QByteArray out;
    out.reserve(headerLength + payload.size());
    // A 300-byte payload gets the header bytes 00 00 01 2C.
    out.append(static_cast<char>((length >> 24) & 0xff));
    out.append(static_cast<char>((length >> 16) & 0xff));
    out.append(static_cast<char>((length >> 8) & 0xff));
    out.append(static_cast<char>(length & 0xff));
    out.append(payload);
    return out;
}

std::uint32_t SyncFraming::parseLength(const QByteArray &header)
{
    std::uint32_t length = 0;
    // A header shorter than 4 bytes yields the value of just the bytes present, e.g. 01 2C gives
    // 300.
    for (int i = 0; i < headerLength && i < header.size(); ++i)
        length = (length << 8) | static_cast<unsigned char>(header.at(i));
    return length;
}

SyncFrameReader::Status SyncFrameReader::readFrom(QIODevice &device)
{
    if (m_status == Status::needHeader) {
        m_header += device.read(SyncFraming::headerLength - m_header.size());
        if (m_header.size() < SyncFraming::headerLength)
            return m_status;
        m_length = SyncFraming::parseLength(m_header);
        // The limit is checked before anything is reserved. frameTooLarge then sticks: neither
        // branch runs again, so later calls return it without reading until takePayload resets the
        // reader.
        if (m_length > SyncFraming::maxFrameLength)
            return m_status = Status::frameTooLarge;
        m_payload.reserve(static_cast<qsizetype>(m_length));
        m_status = Status::needPayload;
    }
    if (m_status == Status::needPayload) {
        const qsizetype missing = static_cast<qsizetype>(m_length) - m_payload.size();
        if (missing > 0) {
            const qsizetype start = m_payload.size();
            m_payload.resize(start + missing);
            const qint64 got = device.read(m_payload.data() + start, missing);
            // A read error returns -1, which is counted as nothing received, so the buffer shrinks
            // back and the call still reports needPayload.
            m_payload.resize(start + (got > 0 ? got : 0));
        }
        if (m_payload.size() == static_cast<qsizetype>(m_length))
            m_status = Status::frameReady;
    }
    return m_status;
}

QByteArray SyncFrameReader::takePayload()
{
    QByteArray payload = std::move(m_payload);
    m_payload = QByteArray();
    m_header.clear();
    m_length = 0;
    m_status = Status::needHeader;
    return payload;
}

} // namespace brimly
