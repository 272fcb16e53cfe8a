/*
 * Wraps the OpenSSL calls that sync needs for P-256 keys and certificates: building a public key
 * from its 64-byte raw form and extracting that form again, reading a PEM private key, parsing DER
 * certificates and generating keys. Decoding failures clear the OpenSSL error queue, so stale
 * entries are not left behind for lastErrorText.
 */
#include "sync/OpenSslUtil.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

namespace brimly::openssl {

namespace {

constexpr char kCurve[] = "prime256v1";

} // namespace

PkeyPtr publicKeyFromRaw(const QByteArray &raw)
{
    if (raw.size() != 64)
        return nullptr;
    // The 0x04 prefix marks an uncompressed point, the encoding OpenSSL takes for PUB_KEY, so the
    // 64 raw bytes become 65.
    QByteArray point(1, '\x04');
    point += raw;
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld
        || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurve, 0)
        || !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(),
                                             static_cast<size_t>(point.size())))
        return nullptr;
    ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY *key = nullptr;
    // Decoding the point rejects coordinates that are not on the curve.
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0
        || EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
        ERR_clear_error();
        return nullptr;
    }
    return PkeyPtr(key);
}

QByteArray rawPublicKey(const EVP_PKEY *key)
{
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC)
        return {};
    unsigned char point[65];
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point,
                                        &length) != 1
        || length != 65 || point[0] != 0x04) {
        ERR_clear_error();
        return {};
    }
    return QByteArray(reinterpret_cast<const char *>(point + 1), 64);
}

PkeyPtr privateKeyFromPem(const QByteArray &pem)
{
    BioPtr bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    PkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    // rawPublicKey doubles as the P-256 check: a key of another type yields no 64-byte point and
    // is refused.
    if (!key || rawPublicKey(key.get()).size() != 64)
        return nullptr;
    return key;
}

X509Ptr certificateFromDer(const QByteArray &der)
{
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    X509Ptr certificate(d2i_X509(nullptr, &cursor, der.size()));
    ERR_clear_error();
    // d2i_X509 moves cursor past the bytes it consumed; stopping short of the end means trailing
    // bytes, and the input is refused.
    if (certificate && cursor != reinterpret_cast<const unsigned char *>(der.constData()) + der.size())
        return nullptr;
    return certificate;
}

PkeyPtr generateP256Key()
{
    return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kCurve));
}

QByteArray lastErrorText()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return {};
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return QByteArray(buffer);
}

} // namespace brimly::openssl
