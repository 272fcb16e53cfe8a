#pragma once

#include "sync/SyncMessageCodec.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace brimly {

// Stateless cryptography of the sync protocol.
namespace SyncCrypto {

// The payload alone as compact JSON with sorted keys, no whitespace, raw UTF-8, "/" unescaped
// and integers in plain decimal. Throws only if encoding fails.
template<typename Payload>
QByteArray canonicalBytes(const Payload &payload)
{
    return SyncMessageCodec::encode(payload);
}

// Whether signature (DER) is a valid ECDSA P-256 / SHA-256 signature of message by the key
// with this 64-byte raw form. Never throws: any failure is false.
bool verifyBytes(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKeyRawRepresentation);

// verify() over the canonical bytes of the decoded payload, never the bytes as they arrived.
template<typename Payload>
bool verify(const Payload &payload, const QByteArray &signature, const QByteArray &publicKeyRawRepresentation) noexcept
{
    try {
        return verifyBytes(canonicalBytes(payload), signature, publicKeyRawRepresentation);
    } catch (...) {
        return false;
    }
}

// HKDF-SHA256 (RFC 5869, extract then expand); empty on failure.
QByteArray hkdfSha256(const QByteArray &inputKeyMaterial, const QByteArray &salt, const QByteArray &info, int length);

// The 32-byte pairing confirmation tag: HKDF-SHA256 of the upper-cased code with the salt and
// info = initiator id text followed directly by responder id text.
QByteArray confirmationTag(const QString &pairingCode, const QByteArray &salt, const QString &initiatorDeviceIdString,
                           const QString &responderDeviceIdString);

// Standard Base64 with "=" padding and no line breaks.
QString base64(const QByteArray &bytes);
// Strict decoding: length a multiple of 4, only the RFC 4648 alphabet, "=" only as final
// padding, zero bits before the padding. Anything else (whitespace included) gives nothing.
std::optional<QByteArray> decodeBase64Strict(const QString &text);

// The first 6 bytes as 12 lower-case hexadecimal digits, as the sync log lines show keys.
QString hexPrefix(const QByteArray &bytes);

} // namespace SyncCrypto

} // namespace brimly
