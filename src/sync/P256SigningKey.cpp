/*
 * Implements the device signing key on an OpenSSL EVP key held in a shared_ptr, so copies of a
 * P256SigningKey share one key object. The constructor caches the 64-byte public point once.
 * generate loops until that point has a compact form, and fromRawScalar rebuilds a full key pair
 * from a stored scalar by computing its public point. rawRepresentation returns the scalar for
 * storage, and signing follows the two-call EVP_DigestSign pattern: first for the size, then for
 * the bytes.
 */
#include "sync/P256SigningKey.h"

#include "sync/OpenSslUtil.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/param_build.h>

namespace brimly {

using namespace openssl;

namespace {

// A public key is compactly representable when its Y is the smaller of the two roots
// (Y <= p - Y), so X alone determines it.
bool isCompactRepresentable(const QByteArray &publicRaw)
{
    static const QByteArray prime = QByteArray::fromHex(
        "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    // Y is bytes 32 to 63 of the raw form; generate checks that the size is 64 before calling
    // this.
    BnPtr y(BN_bin2bn(reinterpret_cast<const unsigned char *>(publicRaw.constData()) + 32, 32, nullptr));
    BnPtr p(BN_bin2bn(reinterpret_cast<const unsigned char *>(prime.constData()), 32, nullptr));
    BnPtr other(BN_new());
    if (!y || !p || !other || !BN_sub(other.get(), p.get(), y.get()))
        return false;
    return BN_cmp(y.get(), other.get()) <= 0;
}

} // namespace

P256SigningKey::P256SigningKey(std::shared_ptr<EVP_PKEY> key)
    : m_key(std::move(key))
    , m_publicRaw(rawPublicKey(m_key.get()))
{
}

P256SigningKey P256SigningKey::generate()
{
    // Y and p - Y are equally likely for a random key, so about half of the draws are kept and the
    // loop averages two rounds; a generation failure throws instead of looping.
    for (;;) {
        PkeyPtr key = generateP256Key();
        if (!key)
            throw SigningError("P-256 key generation failed: " + lastErrorText().toStdString());
        P256SigningKey candidate(std::shared_ptr<EVP_PKEY>(key.release(), EVP_PKEY_free));
        if (candidate.m_publicRaw.size() == 64 && isCompactRepresentable(candidate.m_publicRaw))
            return candidate;
    }
}

std::optional<P256SigningKey> P256SigningKey::fromRawScalar(const QByteArray &scalar)
{
    if (scalar.size() != 32)
        return std::nullopt;
    GroupPtr group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    BnPtr d(BN_bin2bn(reinterpret_cast<const unsigned char *>(scalar.constData()), 32, nullptr));
    if (!group || !d)
        return std::nullopt;
    // The scalar must lie in [1, n-1].
    if (BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0)
        return std::nullopt;
    // OpenSSL 3.0 does not derive the public point from a bare private scalar, so compute it.
    PointPtr point(EC_POINT_new(group.get()));
    unsigned char encoded[65];
    // EC_POINT_mul with only the scalar given computes d times the generator; point2oct must then
    // write exactly 65 bytes, the 0x04-prefixed X and Y.
    if (!point || !EC_POINT_mul(group.get(), point.get(), d.get(), nullptr, nullptr, nullptr)
        || EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, encoded, sizeof encoded,
                              nullptr)
            != sizeof encoded) {
        ERR_clear_error();
        return std::nullopt;
    }
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0)
        || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get())
        || !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof encoded))
        return std::nullopt;
    ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY *key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0
        || EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) <= 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    return P256SigningKey(std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free));
}

QByteArray P256SigningKey::rawRepresentation() const
{
    BIGNUM *d = nullptr;
    if (EVP_PKEY_get_bn_param(m_key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1) {
        ERR_clear_error();
        return {};
    }
    BnPtr owned(d);
    QByteArray out(32, '\0');
    // binpad left-pads with zeros, so a scalar whose top byte is zero still yields 32 bytes, the
    // size fromRawScalar accepts.
    if (BN_bn2binpad(d, reinterpret_cast<unsigned char *>(out.data()), 32) != 32)
        return {};
    return out;
}

QByteArray P256SigningKey::signature(const QByteArray &message) const
{
    MdCtxPtr ctx(EVP_MD_CTX_new());
    size_t length = 0;
    // The first EVP_DigestSign, with a null buffer, only reports the largest DER signature length.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, m_key.get()) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char *>(message.constData()),
                          static_cast<size_t>(message.size()))
            != 1)
        throw SigningError("ECDSA signing failed: " + lastErrorText().toStdString());
    QByteArray out(static_cast<qsizetype>(length), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &length,
                       reinterpret_cast<const unsigned char *>(message.constData()),
                       static_cast<size_t>(message.size()))
        != 1)
        throw SigningError("ECDSA signing failed: " + lastErrorText().toStdString());
    // DER ECDSA signatures vary in length because leading zero bytes of r and s are dropped, so
    // the buffer is cut to what the second call wrote.
    out.truncate(static_cast<qsizetype>(length));
    return out;
}

} // namespace brimly
