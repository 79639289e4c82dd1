/*
 * Prepares and removes the surroundings in which ApiService tests run. Environment, preferences,
 * secure storage and ports are process-wide, so IsolatedSettings replaces them first and restores
 * them after the service is gone. The two fixtures then start a core, in this process or as a
 * child process, learn its port and build a service on it. Both services fetch their token through
 * TokenHolder, which lets a login fill it in after the service exists.
 */
#include "api_family_test_support.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

#include "core/ops/ops.h"
#include "core/runtime/handler_table.h"
#include "platform/env_config.h"
#include "core_bridge/api/lifecycle_api.h"
#include "fake_http_server.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "backends/http_account_backend.h"
#include "services/api_service.h"
#include "services/ffi_service.h"
#include "services/auth_service.h"
#include "support/async_test.h"
#include "support/test_core.h"
#include "services/core_session.h"
#include "support/loopback_hosts.h"

namespace api_test {

// Matches a part of a line, with case respected, across the lines captured so far.
bool logged(const QString& part) {
    for (const QString& line : test_support::LogCapture::lines()) {
        if (line.contains(part)) return true;
    }
    return false;
}

QCoro::Task<std::optional<QString>> noToken() { co_return std::nullopt; }

// The body may be missing, so its presence is tested before its kind.
QJsonObject objectOf(const HttpResponse& r) { return r.body && r.body->isObject() ? r.body->toObject() : QJsonObject(); }

core::HandlerTable allOps() {
    core::HandlerTable table;
    core::registerAllOps(table);
    return table;
}

IsolatedSettings::IsolatedSettings() {
    env_config::clear();
    // The folder is a member and therefore exists before this body runs.
    PreferencesStore::setInstance(std::make_shared<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini"))));
    AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
    ApiPortSettings ports;
    ports.defaultPort = unusedPort();
    ports.foreignPort = unusedPort();
    // First and last are the same unused port, so probing covers one port and finds no server
    // there.
    ports.probeFirst = ports.probeLast = unusedPort();
    ports.retryDelay = std::chrono::milliseconds(10);
    ApiService::setPortSettings(ports);
}

IsolatedSettings::~IsolatedSettings() {
    ApiService::setPortSettings(test_support::ownLocalPorts());
    AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
    // Lets go of the store before the folder that holds its file is deleted with the members.
    PreferencesStore::setInstance(nullptr);
    env_config::clear();
}

// The function keeps a pointer to this holder, which must outlive it and stay in place.
std::function<QCoro::Task<std::optional<QString>>()> TokenHolder::source() {
    // A copy: this compiler moves from a member named in co_return.
    return [this]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(token); };
}

void NativeApiTest::SetUp() {
    // The base class comes first here and last in TearDown, so the core's database outlasts
    // everything built on it.
    RealCoreDatabaseTest::SetUp();
    _settings = std::make_unique<IsolatedSettings>();
    _log = std::make_unique<test_support::LogCapture>();
    // The port returned is the one to use from here on; it is passed to ApiService before the
    // service is built.
    _port = test_support::waitFor(core_api::startServer(static_cast<uint16_t>(ApiService::portSettings().defaultPort)));
    ApiService::setHttpPort(_port);
    test_support::waitFor(core_session::adoptLocalServerSecret());
    _api = std::make_unique<ApiService>(_tokens.source(), QStringLiteral("ffi://local"));
}

void NativeApiTest::TearDown() {
    _api.reset();
    _log.reset();
    _settings.reset();
    RealCoreDatabaseTest::TearDown();
}

void HttpApiTest::SetUp() {
    _settings = std::make_unique<IsolatedSettings>();
    _log = std::make_unique<test_support::LogCapture>();
    ASSERT_TRUE(_dir.isValid());
    // Port 0 lets the system pick a free port, which the server reports on its first output line.
    _server.start(QStringLiteral(SHELVIO_CORE_SERVER_PATH),
                  {QStringLiteral("--db"), _dir.filePath(QStringLiteral("shelvio.db")), QStringLiteral("--port"),
                   QStringLiteral("0"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--add-user"),
                   QString::fromLatin1(kUser)});
    ASSERT_TRUE(_server.waitForStarted());
    _server.write(QByteArray(kPassword) + "\n");
    // The password goes in through standard input, and closing the channel marks its end.
    _server.closeWriteChannel();
    ASSERT_TRUE(test_support::spinUntil([&] { return _server.canReadLine(); }, std::chrono::seconds(20)))
        << _server.readAllStandardError().toStdString();
    _port = _server.readLine().trimmed().toInt();
    // toInt() gives 0 for a line that is not a number, which fails here.
    ASSERT_GT(_port, 0);
    _api = std::make_unique<ApiService>(_tokens.source(), baseUrl());
    HttpAccountBackend account(*_api);
    const LoginResult reply = test_support::waitFor(account.login(QString::fromLatin1(kUser), QString::fromLatin1(kPassword)));
    ASSERT_EQ(reply.outcome, LoginResult::Outcome::SignedIn);
    // The service was built without a token; later requests pick this one up.
    _tokens.token = reply.token;
    ASSERT_FALSE(_tokens.token->isEmpty());
}

void HttpApiTest::TearDown() {
    _api.reset();
    // TearDown also runs after a failed SetUp, when the server may never have started.
    if (_server.state() != QProcess::NotRunning) {
        _server.terminate();
        _server.waitForFinished();
    }
    _log.reset();
    _settings.reset();
}

QString HttpApiTest::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

namespace {

QByteArray base32Decode(const QString& text) {
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : text.toUpper()) {
        const qsizetype v = alphabet.indexOf(static_cast<char>(c.toLatin1()));
        // Characters outside the alphabet, such as spaces and "=" padding, are skipped.
        if (v < 0) continue;
        buffer = (buffer << 5) | static_cast<quint32>(v);
        bits += 5;
        // A byte is taken once 8 bits are there. "MZ" gives 01100 11001, so 01100110 is "f" and 2
        // bits wait; bits left at the end are dropped.
        if (bits >= 8) {
            bits -= 8;
            out.append(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace

QString totpNow(const QString& base32Secret, int stepOffset) {
    const quint64 step = static_cast<quint64>(QDateTime::currentSecsSinceEpoch() / 30 + stepOffset);
    QByteArray counter(8, '\0');
    // Writes the step with its highest byte first, so step 1 ends in 01.
    for (int i = 0; i < 8; ++i) counter[7 - i] = static_cast<char>((step >> (8 * i)) & 0xFF);
    const QByteArray mac = QMessageAuthenticationCode::hash(counter, base32Decode(base32Secret), QCryptographicHash::Sha1);
    // The low four bits give 0 to 15, so the four bytes read end at index 18 at most, within the
    // 20 bytes of SHA-1.
    const int offset = mac.at(mac.size() - 1) & 0x0F;
    const quint32 binary = (static_cast<quint32>(mac.at(offset) & 0x7F) << 24) |
                           (static_cast<quint32>(static_cast<uchar>(mac.at(offset + 1))) << 16) |
                           (static_cast<quint32>(static_cast<uchar>(mac.at(offset + 2))) << 8) |
                           static_cast<quint32>(static_cast<uchar>(mac.at(offset + 3)));
    // Keeps leading zeros: 12005924 leaves 5924 and becomes "005924".
    return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

}  // namespace api_test
