/*
 * Runs the core server as a child process over a database in a temporary directory and prepares
 * data on it through its own HTTP routes. The constructor isolates the process state, then starts
 * the server on a port of the system's choosing, which is read back from its first output line and
 * reused by restarts. Preparation signs in once and keeps the token for later requests. The second
 * factor's codes are computed here from the secret the server hands out, so tests can act as the
 * authenticator.
 */
#include "login_test_server.h"

#include <stdexcept>

#include <QDateTime>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

#include "catalog_backends.h"
#include "platform/http_client.h"
#include "services/api_service.h"
#include "support/async_test.h"
#include "support/loopback_hosts.h"

namespace test_support {

namespace {

// Each character adds five bits, and a byte is taken off the top whenever eight are there. "MY"
// gives 12 and 24, that is 01100 11000: the first eight bits make 0x66, the letter f, and the two
// left over are dropped.
QByteArray base32Decode(const QString& text) {
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : text.toUpper()) {
        const int value = alphabet.indexOf(char(c.toLatin1()));
        // Padding, blanks and other characters outside the alphabet are skipped, not reported.
        if (value < 0) continue;
        // Bits already used are pushed out of the top of the 32-bit buffer. At most seven are
        // waiting when five more come in, so no unread bit is lost.
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace

LoginTestServer::LoginTestServer() {
    CatalogBackend::isolateProcessState(_dir);
    // Port 0 lets the system pick a free port, so servers of tests running side by side do not
    // collide.
    start(0, true);
}

// The process is stopped in the body, before the members go, so the temporary directory is not
// removed under a running server.
LoginTestServer::~LoginTestServer() {
    stop();
    ApiService::setPortSettings(test_support::ownLocalPorts());
}

QString LoginTestServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

void LoginTestServer::start(int port, bool addUser) {
    _process = std::make_unique<QProcess>();
    QStringList args{QStringLiteral("--db"), _dir.filePath(QStringLiteral("server.db")), QStringLiteral("--port"),
                     QString::number(port), QStringLiteral("--host"), QStringLiteral("127.0.0.1")};
    // The user is kept in the database, so only the first start adds one.
    if (addUser) args << QStringLiteral("--add-user") << QLatin1String(kUser);
    _process->start(QStringLiteral(SHELVIO_CORE_SERVER_PATH), args);
    if (!_process->waitForStarted()) throw std::runtime_error("the core server did not start");
    // The password goes in as one line on standard input rather than as an argument.
    if (addUser) _process->write(QByteArray(kPassword) + '\n');
    _process->closeWriteChannel();
    // The port line also serves as the sign that the server is up; start() does not return before
    // it has come.
    if (!spinUntil([this] { return _process->canReadLine(); })) throw std::runtime_error("the core server reported no port");
    _port = _process->readLine().trimmed().toInt();
}

void LoginTestServer::stop() {
    // Lets the destructor run after a test has already stopped the server itself.
    if (!_process) return;
    _process->terminate();
    // Waits for the process to end, so that restart() finds the port and the database released.
    _process->waitForFinished();
    _process.reset();
}

void LoginTestServer::restart() {
    stop();
    // _port outlives the stop, so the address that clients were given stays right.
    start(_port, false);
}

QString LoginTestServer::signIn() {
    HttpClient client(HttpClient::Options{baseUrl()});
    QJsonObject credentials;
    credentials.insert(QStringLiteral("username"), QLatin1String(kUser));
    credentials.insert(QStringLiteral("password"), QLatin1String(kPassword));
    const HttpResponse session = test_support::waitFor(client.post(QStringLiteral("/api/auth/login"), credentials));
    return session.body->toObject().value(QStringLiteral("token")).toString();
}

void LoginTestServer::addBooks(const QStringList& titles) {
    // Signs in once and reuses the token. This matters after enableTotp(), when the password alone
    // no longer gives a session.
    if (_token.isEmpty()) _token = signIn();
    HttpClient client(HttpClient::Options{baseUrl()});
    for (const QString& title : titles) {
        HttpRequest request;
        request.method = "POST";
        request.path = QStringLiteral("/api/books");
        request.jsonBody = QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("author"), QStringLiteral("Test Author")}};
        request.setHeader("Authorization", "Bearer " + _token.toUtf8());
        test_support::waitFor(client.send(request));
    }
}

QString LoginTestServer::enableTotp() {
    if (_token.isEmpty()) _token = signIn();
    HttpClient client(HttpClient::Options{baseUrl()});
    HttpRequest setup;
    setup.method = "POST";
    setup.path = QStringLiteral("/api/auth/2fa/setup");
    setup.jsonBody = QJsonObject();
    setup.setHeader("Authorization", "Bearer " + _token.toUtf8());
    const QString secret = test_support::waitFor(client.send(setup)).body->toObject().value(QStringLiteral("secret")).toString();
    // Copies the method and the authorization header; only the path and the body change.
    HttpRequest verify = setup;
    verify.path = QStringLiteral("/api/auth/2fa/verify");
    verify.jsonBody = QJsonObject{{QStringLiteral("secret"), secret}, {QStringLiteral("code"), totpCode(secret)}};
    test_support::waitFor(client.send(verify));
    return secret;
}

QString LoginTestServer::totpCode(const QString& secret, int stepOffset) {
    // Codes change every 30 seconds: at second 59 the step is 1, and an offset of 1 gives step 2.
    const qint64 step = QDateTime::currentSecsSinceEpoch() / 30 + stepOffset;
    QByteArray counter(8, '\0');
    // Writes the step as eight bytes with the lowest last: step 0x0123 puts 0x23 in counter[7] and
    // 0x01 in counter[6].
    for (int i = 7, s = 0; i >= 0; --i, s += 8) counter[i] = char((quint64(step) >> s) & 0xFF);
    const QByteArray mac = QMessageAuthenticationCode::hash(counter, base32Decode(secret), QCryptographicHash::Sha1);
    // The low four bits give 0 to 15, so the four bytes read from there end at index 18 at most,
    // within the 20 bytes of a SHA-1 result.
    const int offset = mac[19] & 0x0F;
    // The top bit is cleared to leave a 31-bit number, and the casts to uchar keep bytes above
    // 0x7F from being sign-extended.
    const quint32 binary = (quint32(uchar(mac[offset])) & 0x7F) << 24 | quint32(uchar(mac[offset + 1])) << 16 |
                           quint32(uchar(mac[offset + 2])) << 8 | quint32(uchar(mac[offset + 3]));
    // Keeps the last six digits and pads with zeros: 1000042 becomes "000042".
    return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

}  // namespace test_support
