/*
 * Runs both sides of pairing over an open SyncConnection as coroutines, and makes the pairing code
 * and the TrustedPeer each side keeps. The accepting side sends a random salt. The joining side
 * answers with a tag over the code, that salt and both ids, plus its signing and TLS keys. The
 * accepting side checks the tag and TLS key, asks the user and replies with its own keys. Each
 * side checks the peer's TLS key against the one seen on this connection, and a frame that does
 * not decode throws.
 */
#include "sync/PairingSession.h"

#include "sync/SyncConnection.h"
#include "sync/SyncCrypto.h"
#include "sync/SyncMessageCodec.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <openssl/crypto.h>

#include <algorithm>

namespace brimly {

namespace {

using namespace std::chrono_literals;

constexpr SyncConnection::Seconds kFrameTimeout = 10s;
constexpr int kSaltLength = 32;
constexpr char kCodeAlphabet[] = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
// sizeof counts the terminating NUL, hence the minus one: 31 symbols.
constexpr int kCodeAlphabetSize = sizeof(kCodeAlphabet) - 1;
constexpr int kCodeLength = 6;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so a compared tag does not
    // reveal how many leading bytes were right; different lengths fail before it runs.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

struct DecodedKeys {
    QByteArray signing;
    QByteArray tls;
};

// Both key fields as bytes; a field that is not Base64 makes the message unreadable.
DecodedKeys decodeKeys(const QString &publicKey, const QString &tlsPublicKey)
{
    const auto signing = SyncCrypto::decodeBase64Strict(publicKey);
    const auto tls = SyncCrypto::decodeBase64Strict(tlsPublicKey);
    if (!signing || !tls)
        throw PairingError(PairingError::Kind::malformedMessage);
    return {*signing, *tls};
}

template<typename Payload>
Payload decodeOrThrow(const QByteArray &body)
{
    auto payload = SyncMessageCodec::decode<Payload>(body);
    if (!payload)
        throw PairingDecodingError();
    return std::move(*payload);
}

TrustedPeer peerFrom(const QString &deviceId, const DecodedKeys &keys, const QString &deviceName,
                     const QString &platform)
{
    TrustedPeer peer;
    peer.deviceId = deviceId;
    peer.publicKeyRawRepresentation = keys.signing;
    peer.tlsPublicKeyRawRepresentation = keys.tls;
    peer.deviceName = deviceName;
    peer.platform = platform;
    peer.pairedAt = QDateTime::currentSecsSinceEpoch();
    return peer;
}

} // namespace

PairingError::PairingError(Kind kind)
    : m_kind(kind)
    , m_what(utf8(describe(kind)))
{
}

QString PairingError::describe(Kind kind)
{
    switch (kind) {
    case Kind::confirmationTagMismatch:
        return QStringLiteral("Pairing code didn't match — rejected without prompting.");
    case Kind::rejectedByUser:
        return QStringLiteral("Pairing was declined.");
    case Kind::malformedMessage:
        return QStringLiteral("Received an unreadable pairing message.");
    }
    return {};
}

QString PairingDecodingError::description() const
{
    return QString::fromUtf8(what());
}

QCoro::Task<TrustedPeer> PairingSession::acceptIncoming(SyncConnection &connection, QString pairingCode,
                                                        PairingLocalIdentity local, ApprovalCallback onIncomingRequest)
{
    // A fresh salt for each session means a tag from one exchange does not match the next.
    const QByteArray salt = randomBytes(kSaltLength);
    co_await connection.send(salt, kFrameTimeout);
    const auto request = decodeOrThrow<PairingRequestPayload>(co_await connection.receiveFrame(kFrameTimeout));

    const QByteArray expectedTag =
        SyncCrypto::confirmationTag(pairingCode, salt, local.identity.deviceIdString(), request.deviceId);
    const auto tag = SyncCrypto::decodeBase64Strict(request.confirmationTag);
    // A tag that is not valid Base64 counts as a mismatch here, not as a malformed message.
    if (!tag || !sameBytes(*tag, expectedTag))
        throw PairingError(PairingError::Kind::confirmationTagMismatch);
    const DecodedKeys keys = decodeKeys(request.publicKey, request.tlsPublicKey);
    // The key the joining device asks to be pinned with must be the one it proved it holds in
    // this handshake; otherwise someone who learnt the code could pin a key of their choosing.
    if (!sameBytes(keys.tls, connection.peerPublicKeyRawRepresentation()))
        throw PairingError(PairingError::Kind::confirmationTagMismatch);

    bool approved = false;
    // With no callback set, approved stays false and the request is declined.
    if (onIncomingRequest)
        approved = co_await onIncomingRequest(request.deviceName, request.platform);
    if (!approved) {
        connection.cancel();
        throw PairingError(PairingError::Kind::rejectedByUser);
    }
    const PairingAcceptPayload accept {local.identity.deviceIdString(), local.deviceName, local.platform,
                                       SyncCrypto::base64(local.identity.signingKey.publicKeyRawRepresentation()),
                                       SyncCrypto::base64(local.tlsPublicKeyRawRepresentation)};
    co_await connection.send(SyncMessageCodec::encode(accept), kFrameTimeout);
    // The record is built from request fields checked above, and only after the accept frame has
    // been sent.
    co_return peerFrom(request.deviceId, keys, request.deviceName, request.platform);
}

QCoro::Task<TrustedPeer> PairingSession::initiateOutgoing(SyncConnection &connection, QString pairingCode,
                                                          QString initiatorDeviceId, PairingLocalIdentity local)
{
    // The joining side sends nothing until the accepting side's salt has arrived.
    const QByteArray salt = co_await connection.receiveFrame(kFrameTimeout);
    const QString ownId = local.identity.deviceIdString();
    const PairingRequestPayload request {
        SyncCrypto::base64(SyncCrypto::confirmationTag(pairingCode, salt, initiatorDeviceId, ownId)),
        ownId,
        local.deviceName,
        local.platform,
        SyncCrypto::base64(local.identity.signingKey.publicKeyRawRepresentation()),
        SyncCrypto::base64(local.tlsPublicKeyRawRepresentation)};
    co_await connection.send(SyncMessageCodec::encode(request), kFrameTimeout);

    const auto accept = decodeOrThrow<PairingAcceptPayload>(co_await connection.receiveFrame(kFrameTimeout));
    const DecodedKeys keys = decodeKeys(accept.publicKey, accept.tlsPublicKey);
    // The accepting device must be the one whose id the joining side was given with the code; any
    // other id is reported as a tag mismatch.
    if (accept.deviceId != initiatorDeviceId)
        throw PairingError(PairingError::Kind::confirmationTagMismatch);
    // Pinning later connections to a key the showing device did not present here would let a
    // device in the middle of this connection choose the pin.
    if (!sameBytes(keys.tls, connection.peerPublicKeyRawRepresentation()))
        throw PairingError(PairingError::Kind::confirmationTagMismatch);
    co_return peerFrom(accept.deviceId, keys, accept.deviceName, accept.platform);
}

QByteArray PairingSession::randomBytes(int count)
{
    QByteArray bytes;
    bytes.reserve(qMax(count, 0));
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>(QRandomGenerator::system()->generate64() & 0xff));
    return bytes;
}

bool PairingSession::isPairingCode(const QString &text)
{
    if (text.size() != kCodeLength)
        return false;
    const QLatin1String alphabet(kCodeAlphabet, kCodeAlphabetSize);
    // Case is folded before the lookup, so "abc234" counts as a code; characters outside the
    // alphabet, such as I, L, O, 0 and 1, never match.
    return std::all_of(text.cbegin(), text.cend(), [&](QChar c) { return alphabet.contains(c.toUpper()); });
}

QString PairingSession::generatePairingCode()
{
    // Bytes at or above the largest multiple of the alphabet size are drawn again, so every
    // character is equally likely.
    constexpr int kAcceptBelow = 256 - 256 % kCodeAlphabetSize;
    QString code;
    code.reserve(kCodeLength);
    while (code.size() < kCodeLength) {
        const int draw = static_cast<int>(QRandomGenerator::system()->generate() & 0xff);
        if (draw < kAcceptBelow)
            code.append(QLatin1Char(kCodeAlphabet[draw % kCodeAlphabetSize]));
    }
    return code;
}

} // namespace brimly
