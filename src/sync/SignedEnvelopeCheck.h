#pragma once

#include "sync/SyncCrypto.h"
#include "sync/SyncMessageCodec.h"
#include "sync/SyncMessageHandler.h"
#include "sync/PeerTables.h"

#include <QByteArray>

namespace brimly::SignedEnvelopeCheck {

enum class SequenceRule { mustIncrease, ignored };

// The receiving checks every signed message shares, in their fixed order: readable envelope of
// the expected type, envelope and payload naming the same sender, a paired sender (bound to
// the connection's TLS key when one is given), a valid signature by its stored key, and the
// replay rule. The first failing check throws; nothing is stored by any of them except the
// accepted sequence number. `Malformed` is the error an unreadable message raises.
template<typename Payload, typename Malformed>
SyncEnvelope<Payload> verified(const QByteArray &data, PeerTables &database, const QByteArray &expectedSenderKey,
                               const Malformed &malformed, SequenceRule sequenceRule)
{
    const auto envelope = SyncMessageCodec::decode<SyncEnvelope<Payload>>(data);
    if (!envelope || envelope->type != Payload::messageType || envelope->deviceId != envelope->payload.deviceId)
        throw malformed;
    using Error = UsageReportExchangeError;
    const auto peer = database.peer(envelope->deviceId);
    if (!peer)
        throw Error(Error::Kind::unknownPeer);
    // A peer that got past the TLS pin as one device must not speak for another.
    if (!expectedSenderKey.isEmpty() && peer->tlsPublicKeyRawRepresentation != expectedSenderKey)
        throw Error(Error::Kind::unknownPeer);
    const auto signature = SyncCrypto::decodeBase64Strict(envelope->signature);
    if (!signature || !SyncCrypto::verify(envelope->payload, *signature, peer->publicKeyRawRepresentation))
        throw Error(Error::Kind::invalidSignature);
    if (sequenceRule == SequenceRule::mustIncrease && !database.recordIncomingSeqIfNewer(envelope->deviceId, envelope->seq))
        throw Error(Error::Kind::replayedOrStaleSequence);
    return *envelope;
}

} // namespace brimly::SignedEnvelopeCheck
