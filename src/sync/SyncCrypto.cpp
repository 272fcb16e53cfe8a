/*
 * Holds the signature check, key derivation and Base64 helpers of the sync protocol. Verification
 * goes through a small process-wide cache of parsed public keys guarded by a mutex; the other
 * functions keep no state. The OpenSSL-backed functions clear the library's error queue before
 * returning and report failure only as false or an empty result.
 */
#include "sync/SyncCrypto.h"

#include "sync/OpenSslUtil.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/kdf.h>

#include <QHash>

#include <memory>
#include <mutex>

namespace brimly::SyncCrypto {

using namespace openssl;

namespace {

// Parsing a key costs a fifth of a verification, and every exchange verifies several messages
// from the same few peers.
std::shared_ptr<EVP_PKEY> verifyingKey(const QByteArray &raw)
{
    constexpr qsizetype kKeysKept = 16;
    static std::mutex mutex;
    // Never destroyed: keys must not be freed after the TLS library has shut down at exit.
    static auto *const keys = new QHash<QByteArray, std::shared_ptr<EVP_PKEY>>;
    const std::lock_guard lock(mutex);
    if (const auto found = keys->constFind(raw); found != keys->constEnd())
        return *found;
    PkeyPtr parsed = publicKeyFromRaw(raw);
    if (!parsed)
        return nullptr;
    // When the cache is full it is emptied outright rather than trimmed: the seventeenth distinct
    // key clears all sixteen and then becomes the only entry. Callers already holding a key keep
    // it alive through their shared pointer, and EVP_PKEY_free runs when the last holder lets go.
    if (keys->size() >= kKeysKept)
        keys->clear();
    std::shared_ptr<EVP_PKEY> key(parsed.release(), EVP_PKEY_free);
    keys->insert(raw, key);
    return key;
}

} // namespace

bool verifyBytes(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKeyRawRepresentation)
{
    const std::shared_ptr<EVP_PKEY> key = verifyingKey(publicKeyRawRepresentation);
    MdCtxPtr ctx(EVP_MD_CTX_new());
    // OpenSSL re-encodes the parsed signature and refuses DER that is not canonical.
    const bool valid = key && ctx && !signature.isEmpty()
        && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1
        && EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char *>(message.constData()),
                            static_cast<size_t>(message.size()))
            == 1;
    // Drops whatever a failed parse or verification left on the thread's OpenSSL error queue, so a
    // later unrelated call cannot misread it.
    ERR_clear_error();
    return valid;
}

QByteArray hkdfSha256(const QByteArray &inputKeyMaterial, const QByteArray &salt, const QByteArray &info, int length)
{
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    // The context keeps its own reference to the algorithm, so the fetched handle is released
    // right away; a failed fetch or context gives an empty result.
    EVP_KDF_CTX *ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    if (!ctx)
        return {};
    char digest[] = "SHA256";
    // OSSL_PARAM wants non-const pointers but does not write through them here.
    auto octets = [](const char *name, const QByteArray &bytes) {
        return OSSL_PARAM_construct_octet_string(name, const_cast<char *>(bytes.constData()),
                                                 static_cast<size_t>(bytes.size()));
    };
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        octets(OSSL_KDF_PARAM_KEY, inputKeyMaterial),
        octets(OSSL_KDF_PARAM_SALT, salt),
        octets(OSSL_KDF_PARAM_INFO, info),
        OSSL_PARAM_construct_end(),
    };
    QByteArray out(length, '\0');
    const bool ok = EVP_KDF_derive(ctx, reinterpret_cast<unsigned char *>(out.data()), static_cast<size_t>(length),
                                   params)
        == 1;
    EVP_KDF_CTX_free(ctx);
    ERR_clear_error();
    return ok ? out : QByteArray();
}

QByteArray confirmationTag(const QString &pairingCode, const QByteArray &salt, const QString &initiatorDeviceIdString,
                           const QString &responderDeviceIdString)
{
    // Upper-casing makes the code case-insensitive, so "ab12" and "AB12" give the same tag; the
    // two ids are joined with no separator, initiator first.
    return hkdfSha256(pairingCode.toUpper().toUtf8(), salt,
                      initiatorDeviceIdString.toUtf8() + responderDeviceIdString.toUtf8(), 32);
}

QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> decodeBase64Strict(const QString &text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
            || c == u'+' || c == u'/';
        if (c == u'=') {
            ++padding;
        } else if (!alphabet || padding > 0) {
            return std::nullopt;
        }
    }
    if (padding > 2)
        return std::nullopt;
    const QByteArray ascii = text.toLatin1();
    // For example "QR==" and "QQ==" both decode to the single byte 0x41, but only "QQ==" survives
    // the round trip below.
    const auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    // Unused bits before the padding must be zero, so each byte string has one text form.
    if (!result || result.decoded.toBase64() != ascii)
        return std::nullopt;
    return result.decoded;
}

QString hexPrefix(const QByteArray &bytes)
{
    // Shorter input gives all of its bytes in hex, and an empty array gives an empty string.
    return QString::fromLatin1(bytes.left(6).toHex());
}

} // namespace brimly::SyncCrypto
