/*
 * Builds in memory, with OpenSSL, a self-signed P-256 certificate authority and a server
 * certificate signed by it, and keeps only their PEM text and the PEM of the server key.
 * serverConfiguration loads the server pair into a Qt TLS configuration for the listening side.
 * trust writes the authority PEM to a temporary file and points SSL_CERT_FILE at it, and the
 * destructor puts the variable back as it was.
 */
#include "TestCertificates.h"

#include <QSslCertificate>
#include <QSslKey>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <string>

namespace brimly::test {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey()
{
    // An elliptic-curve key on P-256, owned by the unique_ptr and freed with EVP_PKEY_free.
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    if (!key)
        throw std::runtime_error("key generation failed");
    return key;
}

void addExtension(X509 *certificate, X509 *issuer, int nid, const std::string &value)
{
    X509V3_CTX context;
    // The context names both issuer and subject, so values such as hash and keyid can be worked
    // out from their keys.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension)
        throw std::runtime_error("bad certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

Certificate newCertificate(EVP_PKEY *key, const char *commonName, long serial, X509 *issuer)
{
    Certificate certificate(X509_new(), X509_free);
    // Version numbers count from zero: 2 means an X.509 v3 certificate, which extensions require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from an hour ago until a day ahead, so small clock differences don't cause it to be
    // rejected.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME *name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    // With no issuer the certificate is self-issued, and its issuer name equals its own subject.
    X509 *signer = issuer ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    return certificate;
}

void sign(X509 *certificate, EVP_PKEY *key)
{
    if (X509_sign(certificate, key, EVP_sha256()) <= 0)
        throw std::runtime_error("signing failed");
}

QByteArray pem(X509 *certificate)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char *data = nullptr;
    // The data points into the BIO's memory, so it is copied into the QByteArray before BIO_free.
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray text(data, size);
    BIO_free(bio);
    return text;
}

QByteArray pem(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray text(data, size);
    BIO_free(bio);
    return text;
}

} // namespace

TestCertificates::TestCertificates(const char *serverName)
{
    const Key authorityKey = newKey();
    const Certificate authority = newCertificate(authorityKey.get(), "Brimly test authority", 1, nullptr);
    addExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The subject key identifier is derived from the authority's public key, and the server's
    // keyid extension reads it, so it must be added first.
    addExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
    sign(authority.get(), authorityKey.get());

    const Key serverKey = newKey();
    const Certificate server = newCertificate(serverKey.get(), serverName, 2, authority.get());
    addExtension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), authority.get(), NID_subject_alt_name,
                 std::string("DNS:") + serverName + ",IP:127.0.0.1");
    addExtension(server.get(), authority.get(), NID_authority_key_identifier, "keyid");
    sign(server.get(), authorityKey.get());

    m_authorityPem = pem(authority.get());
    m_serverPem = pem(server.get());
    m_serverKeyPem = pem(serverKey.get());
}

TestCertificates::~TestCertificates()
{
    if (!m_trustFile)
        return;
    if (m_hadPreviousTrust)
        qputenv("SSL_CERT_FILE", m_previousTrust);
    else
        qunsetenv("SSL_CERT_FILE");
}

QSslConfiguration TestCertificates::serverConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(m_serverPem, QSsl::Pem));
    configuration.setPrivateKey(QSslKey(m_serverKeyPem, QSsl::Ec, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

void TestCertificates::trust()
{
    // A repeat call keeps the first saved value instead of overwriting it with this file's path.
    if (m_trustFile)
        return;
    m_trustFile = std::make_unique<QTemporaryFile>();
    // Flushed so the whole PEM is on disk before anything reads the file by name.
    if (!m_trustFile->open() || m_trustFile->write(m_authorityPem) != m_authorityPem.size() || !m_trustFile->flush())
        throw std::runtime_error("cannot write the trust file");
    // An unset variable and an empty one both read as empty, so whether it was set is recorded
    // apart for the destructor.
    m_hadPreviousTrust = qEnvironmentVariableIsSet("SSL_CERT_FILE");
    m_previousTrust = qgetenv("SSL_CERT_FILE");
    qputenv("SSL_CERT_FILE", m_trustFile->fileName().toLocal8Bit());
}

} // namespace brimly::test
