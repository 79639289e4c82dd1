// The portal probe against local servers: a TLS server of the test's own (a certificate made
// for 127.0.0.1 and trusted for the test's run) and the plain scripted server.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

#include "fake_http_server.h"
#include "tls_page_server.h"
#include "services/portal_probe.h"
#include "support/async_test.h"

namespace {

using namespace std::chrono_literals;

// Serves pages from a local TLS server and a plain one, probes a table of addresses and compares
// each answer with the expected verdict. SetUp makes the certificate in the temporary directory
// and trusts it for as long as the fixture lives; without TLS support or the openssl tool the test
// is skipped. Most refused addresses lead to content that does hold the title, so the refusal must
// come from the scheme, status or size rule.
class PortalProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        _certificate = TestCertificate::make(_dir);
        if (_certificate.isNull()) GTEST_SKIP() << "needs TLS support and the openssl tool";
        _trust = std::make_unique<TrustedTestCertificate>(_certificate.cert);
    }

    QTemporaryDir _dir;
    TestCertificate _certificate;
    std::unique_ptr<TrustedTestCertificate> _trust;
};

TEST_F(PortalProbeTest, HttpsOnlyAndTheFirst256KiB) {
    FakeHttpServer plain([](const FakeRequest&) { return FakeReply{200, "<p>Le petit prince</p>", "text/html"}; });
    const QString plainUrl = QStringLiteral("http://127.0.0.1:%1/search?q=x").arg(plain.port());
    // The title starts at byte 307,200 here, past the limit of 262,144, and at byte 102,400 in the
    // early page, well inside it. Both bodies total 1 MiB plus the 12 bytes of the title.
    const QByteArray late = QByteArray(300 * 1024, 'a') + "petit prince" + QByteArray(724 * 1024, 'b');
    const QByteArray early = QByteArray(100 * 1024, 'a') + "petit prince" + QByteArray(924 * 1024, 'b');
    TlsPageServer tls(_certificate, [&](const QString& path) {
        if (path == QLatin1String("/caps")) return FakeReply{200, "<h1>LE PETIT PRINCE</h1>"};
        if (path == QLatin1String("/late")) return FakeReply{200, late};
        if (path == QLatin1String("/early")) return FakeReply{200, early};
        if (path == QLatin1String("/missing")) return FakeReply{404, "petit prince"};
        if (path == QLatin1String("/to-https")) return FakeReply{302, {}, "text/html", false, "/caps"};
        // The target page contains the title, so following this redirect would wrongly confirm it.
        if (path == QLatin1String("/to-http")) return FakeReply{302, {}, "text/html", false, plainUrl.toLatin1()};
        return FakeReply{200, "nothing here"};
    });
    QFile local(_dir.filePath(QStringLiteral("page.html")));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("petit prince");
    // Closing writes the buffered text to disk, so the file really holds the title when its
    // address is probed.
    local.close();

    const struct {
        const char* name;
        QString url;
        bool confirmed;
    } cases[] = {
        {"title in capitals", tls.url(QStringLiteral("/caps")), true},
        {"title within the first 256 KiB of 1 MiB", tls.url(QStringLiteral("/early")), true},
        {"title only after 300 KiB", tls.url(QStringLiteral("/late")), false},
        {"no title", tls.url(QStringLiteral("/other")), false},
        {"error status", tls.url(QStringLiteral("/missing")), false},
        {"redirect to https", tls.url(QStringLiteral("/to-https")), true},
        {"redirect to http", tls.url(QStringLiteral("/to-http")), false},
        {"plain http", plainUrl, false},
        {"local file", QStringLiteral("file://") + local.fileName(), false},
        {"data URL", QStringLiteral("data:text/html,petit%20prince"), false},
        {"nobody there", QStringLiteral("https://127.0.0.1:%1/").arg(unusedPort()), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test_support::waitFor(probePortalWitness(c.url), 30s), c.confirmed) << c.name;
    }
    // Neither the direct address nor the redirect may reach the plain server: plain http is turned
    // down before a request is sent, not after reading the reply.
    EXPECT_TRUE(plain.requests().isEmpty());
}

}  // namespace
