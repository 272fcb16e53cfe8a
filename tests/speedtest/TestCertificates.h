#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QTemporaryFile>

#include <memory>

namespace brimly::test {

// A certificate authority made for one test, and a server certificate it signed for the given
// DNS name and 127.0.0.1. trust() makes OpenSSL's default verify paths (the transfers' own
// trust store) include the authority until the object is gone.
class TestCertificates {
public:
    explicit TestCertificates(const char *serverName = "localhost");
    ~TestCertificates();

    QByteArray authorityPem() const { return m_authorityPem; }
    // The server side of a TLS peer: certificate and key.
    QSslConfiguration serverConfiguration() const;
    void trust();

private:
    QByteArray m_authorityPem;
    QByteArray m_serverPem;
    QByteArray m_serverKeyPem;
    std::unique_ptr<QTemporaryFile> m_trustFile;
    QByteArray m_previousTrust;
    bool m_hadPreviousTrust = false;
};

} // namespace brimly::test
