#pragma once

// HTTPS on 127.0.0.1 for the tests that read pages over TLS: a certificate made for 127.0.0.1
// by the openssl tool, trusted through the process's default TLS configuration for as long as
// the trust lives, and a server answering each request by a script, by path.

#include <functional>

#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>

#include "fake_http_server.h"

// A self-signed certificate for 127.0.0.1; null when the tool or TLS is missing.
struct TestCertificate {
    QSslCertificate cert;
    QSslKey key;
    bool isNull() const { return cert.isNull() || key.isNull(); }
    static TestCertificate make(const QTemporaryDir& dir);
};

// Trusts the certificate in the default TLS configuration until it goes.
class TrustedTestCertificate final {
public:
    explicit TrustedTestCertificate(const QSslCertificate& cert);
    ~TrustedTestCertificate();
    TrustedTestCertificate(const TrustedTestCertificate&) = delete;
    TrustedTestCertificate& operator=(const TrustedTestCertificate&) = delete;

private:
    QSslConfiguration _saved;
};

class TlsPageServer final : public QObject {
public:
    TlsPageServer(const TestCertificate& certificate, std::function<FakeReply(const QString& path)> script);
    QString url(const QString& path) const;
    int requestCount() const { return _requests; }

private:
    QSslServer _server;
    std::function<FakeReply(const QString&)> _script;
    int _requests = 0;
};
