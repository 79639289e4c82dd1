// The profile, the first-run setup, the sign-in with its second factor, and the backup's reset,
// import and export, through the typed backends in both modes against real servers; failure
// shapes against scripted ones.

#include <algorithm>
#include <atomic>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "api_family_test_support.h"
#include "backends/account_backend.h"
#include "backends/backend_error.h"
#include "backends/backends.h"
#include "backends/backup_backend.h"
#include "backends/http_account_backend.h"
#include "backends/http_backend_json.h"
#include "backends/profile_backend.h"
#include "backends/settings_backend.h"
#include "core_bridge/api/lifecycle_api.h"
#include "corewire/records/core_cover_metadata.h"
#include "fake_http_server.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/ffi_service.h"
#include "services/translation_service.h"
#include "support/async_test.h"
#include "support/test_core.h"
#include "utils/errors.h"

namespace {

using api_test::logged;
using api_test::noToken;
using api_test::objectOf;
using Outcome = LoginResult::Outcome;

// Looks the store up at call time, so after a setStorage() in a test it reads the replacement. An
// empty optional means that nothing is stored under the key, which several tests expect as such.
std::optional<QString> secureValue(const QString& key) {
    return test_support::waitFor(AuthService::storage().read(key));
}

// Text that is no JSON object gives an empty object instead of an error. A missing value passed in
// as QString() therefore shows up as a failed comparison with the expected object, and does not
// end the test run.
QJsonObject parsed(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// Compared in full with BackendError::what(), so a changed wording in the native account backend
// has to be changed here too.
const QString kNeedsServer =
    QStringLiteral("Two-factor authentication requires a server connection. Please configure a backend server.");

// The service and the backends of one mode, over `port` (HTTP mode) or the local server.
struct ModeBackends {
    // In native mode `port` goes unused: the address is the fixed ffi one, and the local server is
    // found through ApiService::setHttpPort(). A native test that needs a server, or needs one to
    // be down, has to set that port itself.
    ModeBackends(bool native, int port)
        : api(noToken, native ? QStringLiteral("ffi://local") : QStringLiteral("http://127.0.0.1:%1").arg(port)),
          backends(Backends::forMode(native ? Backends::Mode::Native : Backends::Mode::Http, api, test_support::core())) {}
    // Declared before `backends` on purpose. Members are initialised in declaration order and
    // forMode() is handed `api`; on destruction the backends go first, while the service still
    // exists.
    ApiService api;
    std::unique_ptr<Backends> backends;
};

// Fixture for the tests against scripted servers or none. GoogleTest makes a new fixture object
// for each test, so both members are set up again every time; the real servers come with the two
// derived fixtures further down.
class ProfileAccountTest : public ::testing::Test {
protected:
    // Declared ahead of the log capture, so it is set up first and taken down last.
    api_test::IsolatedSettings _settings;
    test_support::LogCapture _log;
};

TEST_F(ProfileAccountTest, ImportDetailsAreCutToOneMaskedLine) {
    // Exactly at the limit. 300 characters come back unchanged, while 301 come back as the first
    // 300 followed by three dots, 303 in all; the last two rows pin both sides of that border.
    const QString line300(300, u'x');
    const struct {
        const char* name;
        QString text;
        QString expected;
    } cases[] = {
        {"first line only", QStringLiteral("bad schema\nat /home/me/secret.json"), QStringLiteral("bad schema")},
        {"double quotes masked", QStringLiteral("cannot open \"/home/me/books.json\" now"), QStringLiteral("cannot open \"...\" now")},
        {"backticks masked", QStringLiteral("column `isbn` of `books`"), QStringLiteral("column `...` of `...`")},
        {"unclosed quote kept", QStringLiteral("say \"hi"), QStringLiteral("say \"hi")},
        {"300 characters whole", line300, line300},
        {"301 characters cut", line300 + u'y', line300 + QStringLiteral("...")},
    };
    for (const auto& c : cases) EXPECT_EQ(http_backend::redactImportDetail(c.text), c.expected) << c.name;
}

// Each row is imported in HTTP and in native mode, and both have to give the same status, error
// code and detail. A failure arrives as a value in the reply and not as an exception, so nothing
// is caught here.
TEST_F(ProfileAccountTest, CatalogueImportTurnsEveryFailureIntoAnErrorBody) {
    struct Case {
        const char* name;
        // Raw bytes and not a QString, since one row has to hold a sequence that is not valid
        // UTF-8.
        QByteArray file;
        std::optional<FakeReply> reply;  // none: nothing listens
        int status;
        // Empty for the successful row, where it is compared with the error of a default Failure.
        const char* code;
        // Being a prefix, an empty value matches every detail; such rows check the status and the
        // code alone.
        QString detail;  // expected prefix of "detail"
        // Whether the import request must reach the server, exactly once. The unreadable files
        // have a 200 reply waiting that must stay unused: they are turned down before anything is
        // sent.
        bool sent;
    };
    // The first row is invalid because E9 opens a three-byte UTF-8 sequence and a quote follows
    // it. The 422 row also runs the server's text through the masking: the file name becomes three
    // dots and the second line is dropped. The last row nests 100,000 arrays, which has to end in
    // an ordinary error body and not in an exhausted stack.
    const Case cases[] = {
        {"latin-1 text", QByteArray("{\"title\": \"caf\xE9\"}"), FakeReply{200, "{}"}, 400, "unreadable_file",
         QStringLiteral("the file is not valid UTF-8"), false},
        {"prose", QByteArray("Dear diary, today I read."), FakeReply{200, "{}"}, 400, "unreadable_file", QString(), false},
        {"incompatible", QByteArray("{\"books\": []}"),
         FakeReply{422, "schema_version 9 of \"backup.json\" is newer\nsecond line", "text/plain"}, 422, "incompatible_backup",
         QStringLiteral("schema_version 9 of \"...\" is newer"), true},
        {"server error", QByteArray("{\"books\": []}"), FakeReply{500, "boom"}, 500, "server_error", QStringLiteral("boom"), true},
        {"imported", QByteArray("{\"books\": []}"), FakeReply{200, "{\"imported\": 0}"}, 200, "", QString(), true},
        {"nobody listening", QByteArray("{\"books\": []}"), std::nullopt, 503, "network_error", QString(), false},
        {"100,000 levels deep", "{\"books\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + '}',
         FakeReply{200, "{}"}, 400, "unreadable_file", QStringLiteral("too deeply nested document"), false},
    };
    for (const Case& c : cases) {
        for (const bool native : {false, true}) {
            // Started for the row without a reply as well, where its port is simply not handed
            // out. value_or() keeps the handler valid for that row, and the request count below
            // then stays at 0.
            FakeHttpServer server([&](const FakeRequest&) { return c.reply.value_or(FakeReply{}); });
            const int port = c.reply ? server.port() : unusedPort();
            // Read by the native backends; the HTTP ones get the same port through the base URL
            // made in ModeBackends. Setting it before the backends are built covers both modes
            // with one loop body.
            ApiService::setHttpPort(port);
            ModeBackends mode(native, port);
            const CatalogueImportReply r = test_support::waitFor(mode.backends->backup().importCatalogueJson(c.file));
            const QString label = QString::fromLatin1(c.name) + (native ? QStringLiteral(" native") : QStringLiteral(" http"));
            // Falls back to a default Failure so that the successful row can go through the same
            // comparisons without reading an empty optional. Whether a failure was there at all is
            // checked on its own two lines below.
            const CatalogueImportReply::Failure failure = r.failure.value_or(CatalogueImportReply::Failure{});
            EXPECT_EQ(r.status, c.status) << label.toStdString();
            EXPECT_EQ(r.failure.has_value(), c.status != 200) << label.toStdString();
            EXPECT_EQ(failure.error, QLatin1String(c.code)) << label.toStdString();
            EXPECT_TRUE(failure.detail.startsWith(c.detail)) << label.toStdString() << ": " << failure.detail.toStdString();
            EXPECT_EQ(server.count(QStringLiteral("/api/import")), c.sent ? 1 : 0) << label.toStdString();
        }
    }
    // The log is not cleared between rows, so these lines ask for at least one match over the
    // whole loop. The unreachable server is logged with a null status although its reply says 503:
    // no answer came, and the 503 is filled in on this side.
    EXPECT_TRUE(logged(QStringLiteral("Import backup: unreadable file: ")));
    EXPECT_TRUE(logged(QStringLiteral("Import backup failed (status: 422): ")));
    EXPECT_TRUE(logged(QStringLiteral("Import backup failed (status: null): ")));
}

TEST_F(ProfileAccountTest, NativeSignInIsLocalWithAFreshRandomToken) {
    ModeBackends mode(true, 0);
    AccountBackend& account = mode.backends->account();
    QStringList tokens;
    // No credentials at all and arbitrary ones must both be accepted, as local mode has no account
    // to check them against.
    for (const auto& [user, password] : {std::pair{QString(), QString()}, std::pair{QStringLiteral("x"), QStringLiteral("y")}}) {
        const LoginResult r = test_support::waitFor(account.login(user, password));
        EXPECT_EQ(r.outcome, Outcome::SignedIn);
        EXPECT_EQ(r.message, QStringLiteral("Local mode - no auth needed"));
        tokens << r.token;
    }
    for (const QString& token : tokens) {
        EXPECT_TRUE(token.startsWith(QStringLiteral("dsk_offline_tkn"))) << token.toStdString();
        // The prefix is 15 characters long, so this is all that follows it: at least 20
        // characters, every one a digit.
        const QString digits = token.mid(15);
        EXPECT_GE(digits.size(), 20);
        EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }));
    }
    // The random part must differ between two sign-ins of the same backend, so a token kept in a
    // constant or cached would fail here.
    EXPECT_NE(tokens[0], tokens[1]);

    const std::optional<UserInfo> me = test_support::waitFor(account.getMe());
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(me->username, QStringLiteral("offline_user"));
    EXPECT_EQ(me->role, QStringLiteral("admin"));
    EXPECT_FALSE(me->hasPassword);
    EXPECT_FALSE(me->mfaEnabled);

    // Wrapping the calls in std::function<void()> drops their differing result types, so that one
    // loop can check all three. Each must throw and not return a refused result, which a caller
    // could take for a wrong code.
    const std::function<void()> secondFactor[] = {
        [&] { test_support::waitFor(account.setup2Fa()); },
        [&] { test_support::waitFor(account.verify2Fa(QStringLiteral("S"), QStringLiteral("123456"))); },
        [&] { test_support::waitFor(account.loginMfa(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("123456"))); },
    };
    // ADD_FAILURE() records the failure without throwing, so it does not land in the catch below.
    // An exception of another type leaves the loop and fails the test as well.
    for (const auto& call : secondFactor) {
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const BackendError& e) {
            EXPECT_EQ(e.kind(), BackendError::Kind::Unsupported);
            EXPECT_EQ(QString::fromUtf8(e.what()), kNeedsServer);
        }
    }
}

TEST_F(ProfileAccountTest, CredentialsLeaveThisMachineOnlyOverHttps) {
    // One fixed answer serves all paths. The token in it is what makes login() and loginMfa()
    // count as signed in.
    FakeHttpServer local([](const FakeRequest&) { return FakeReply{200, R"({"token":"t"})"}; });
    const struct {
        QString base;
        bool refused;
    } cases[] = {
        {QStringLiteral("http://127.0.0.1:%1").arg(local.port()), false},
        {QStringLiteral("http://localhost:%1").arg(local.port()), false},
        {QStringLiteral("http://192.0.2.7:%1").arg(local.port()), true},
        {QStringLiteral("http://books.example.org"), true},
    };
    // Four addresses times three calls that carry a password or a code. Plain http is accepted for
    // the two loopback spellings and refused for the two other hosts; the first of those uses the
    // live server's port, so the host alone decides.
    for (const auto& c : cases) {
        ApiService api(noToken, c.base);
        HttpAccountBackend account(api);
        // For a refused address the call throws before its EXPECT_EQ compares anything, so the
        // expectations inside count for the loopback rows only.
        const std::function<void()> calls[] = {
            [&] { EXPECT_EQ(test_support::waitFor(account.login(QStringLiteral("u"), QStringLiteral("p"))).token, QStringLiteral("t")); },
            [&] {
                const LoginResult r = test_support::waitFor(account.loginMfa(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("1")));
                EXPECT_EQ(r.outcome, Outcome::SignedIn);
            },
            [&] { test_support::waitFor(account.verify2Fa(QStringLiteral("s"), QStringLiteral("1"))); },
        };
        // Checked both ways: returning normally is wrong for a refused address, and an HttpError
        // is wrong for an accepted one. The cause has to mention https, which tells this refusal
        // from a plain connection failure.
        for (const auto& call : calls) {
            try {
                call();
                EXPECT_FALSE(c.refused) << c.base.toStdString();
            } catch (const HttpError& e) {
                EXPECT_TRUE(c.refused) << c.base.toStdString() << ": " << e.what();
                EXPECT_TRUE(e.cause().contains(QStringLiteral("https"))) << e.what();
            }
        }
    }
    // Each of the four sign-ins is followed by the login-free health probe.
    EXPECT_EQ(local.requests().size() - local.count(QStringLiteral("/api/health")), 6);
    // Two loopback addresses with login() and loginMfa() make 4 probes; verify2Fa() is followed by
    // none. With it there are 2 x 3 = 6 other requests, and the refused addresses add nothing to
    // either number.
    EXPECT_EQ(local.count(QStringLiteral("/api/health")), 4);
}

TEST_F(ProfileAccountTest, TheBaseUrlMustBeAWebAddress) {
    ApiService api(noToken, QStringLiteral("http://127.0.0.1:1"));
    // A rejected address must leave the previous one in place, hence the second check in the loop.
    // The list holds other schemes and a bare host name, so a host without a scheme is not
    // completed to a web address.
    for (const char* bad : {"ftp://books.example.org", "file:///etc/passwd", "javascript:alert(1)", "books.example.org", ""}) {
        EXPECT_THROW(api.setBaseUrl(QString::fromLatin1(bad)), ArgumentError) << bad;
        EXPECT_EQ(api.baseUrl(), QStringLiteral("http://127.0.0.1:1")) << bad;
    }
    for (const char* good : {"http://10.0.0.5:9000", "https://books.example.org"}) {
        api.setBaseUrl(QString::fromLatin1(good));
        EXPECT_EQ(api.baseUrl(), QString::fromLatin1(good));
    }
}

TEST_F(ProfileAccountTest, NativeConfigFallsBackToThePreferencesWhenTheServerIsDown) {
    // Nothing listens there, so what comes back below can only be defaults and preferences.
    ApiService::setHttpPort(unusedPort());
    ModeBackends mode(true, 0);
    ProfileBackend& profile = mode.backends->profile();
    LibraryConfig c = test_support::waitFor(profile.getLibraryConfig());
    // The default name is a translated text, looked up here in English instead of being written
    // out, so that a new translation does not break the test.
    const QString title = TranslationService::translateByLocale(QStringLiteral("en"), QStringLiteral("my_library_title"));
    EXPECT_EQ(c.name, title);
    EXPECT_EQ(c.description, QString());
    EXPECT_TRUE(c.showBorrowedBooks);
    EXPECT_FALSE(c.shareLocation);
    EXPECT_EQ(c.profileType, QStringLiteral("individual"));
    EXPECT_EQ(c.libraryUuid, std::nullopt);
    EXPECT_EQ(c.relayWriteToken, std::nullopt);

    // Each value is read on its own and replaces just its own default. Latitude is stored without
    // longitude to show it: the first comes back as 48.5 and the second stays empty.
    PreferencesStore& prefs = PreferencesStore::instance();
    prefs.setString(QStringLiteral("ffi_library_name"), QStringLiteral("Attic"));
    prefs.setString(QStringLiteral("ffi_profile_type"), QStringLiteral("librarian"));
    prefs.setBool(QStringLiteral("ffi_share_location"), true);
    prefs.setDouble(QStringLiteral("ffi_latitude"), 48.5);
    prefs.setString(QStringLiteral("library_uuid"), QStringLiteral("u-1"));
    c = test_support::waitFor(profile.getLibraryConfig());
    EXPECT_EQ(c.name, QStringLiteral("Attic"));
    EXPECT_EQ(c.profileType, QStringLiteral("librarian"));
    EXPECT_TRUE(c.shareLocation);
    EXPECT_EQ(c.latitude, 48.5);
    EXPECT_EQ(c.longitude, std::nullopt);
    EXPECT_EQ(c.libraryUuid, QStringLiteral("u-1"));
}

TEST_F(ProfileAccountTest, NativeConfigAsksTheCoreForKeysOnlyWhenTheServerGaveNone) {
    // The same answer with and without the two public keys. With them the core must not be asked;
    // without them the question is put, and its failure leaves the key empty without failing the
    // whole configuration.
    for (const bool withKey : {true, false}) {
        const QByteArray body = withKey ? R"({"name":"Den","ed25519_public_key":"ED","x25519_public_key":"X"})" : R"({"name":"Den"})";
        FakeHttpServer server([&](const FakeRequest&) { return FakeReply{200, body}; });
        ApiService::setHttpPort(server.port());
        ModeBackends mode(true, 0);
        // Each pass must judge its own lines, since the check below also asserts that a message is
        // absent.
        test_support::LogCapture::lines().clear();
        const LibraryConfig c = test_support::waitFor(mode.backends->profile().getLibraryConfig());
        EXPECT_EQ(c.name, QStringLiteral("Den"));
        // value(0) gives a default request when none arrived, so a missing request fails the
        // comparison instead of reading past the end of the list.
        EXPECT_EQ(server.requests().value(0).target, QStringLiteral("/api/config"));
        // Without a loaded core the key request fails, which its log line shows.
        EXPECT_EQ(logged(QStringLiteral("FFI getPublicKeys error")), !withKey) << withKey;
        EXPECT_EQ(c.ed25519PublicKey, withKey ? std::optional<QString>(QStringLiteral("ED")) : std::nullopt);
    }
}

TEST_F(ProfileAccountTest, ProfileApiKeysAreMergedInTheSecureStoreOnly) {
    // The local server is down and cannot come back, loaded core or not.
    const HeldPort down;
    ApiService::setHttpPort(down.port());
    ApiService::markServerUnhealthy();
    ModeBackends mode(true, 0);
    ProfileBackend& profile = mode.backends->profile();
    test_support::waitFor(AuthService::storage().write(QStringLiteral("ffi_api_keys"), QStringLiteral(R"({"B":"kb","C":"kc"})")));
    ProfileUpdate update;
    // Traced over the stored B and C: A is new and gets added, B comes with an empty value and is
    // removed, C is not mentioned and stays. The result is A and C, so an update is a merge and
    // does not replace the whole set.
    update.apiKeys = QList<std::pair<QString, QString>>{{QStringLiteral("A"), QStringLiteral("ka-secret")}, {QStringLiteral("B"), QString()}};
    // Wording for a server that gave no answer. One that answers with an error gives "(server
    // error)" instead, as a later test shows; in both cases the update counts as saved.
    EXPECT_EQ(test_support::waitFor(profile.updateProfile(update)), QStringLiteral("Profile saved locally (server unavailable)"));
    EXPECT_EQ(parsed(secureValue(QStringLiteral("ffi_api_keys")).value_or(QString())),
              (QJsonObject{{QStringLiteral("A"), QStringLiteral("ka-secret")}, {QStringLiteral("C"), QStringLiteral("kc")}}));
    EXPECT_FALSE(PreferencesStore::instance().containsKey(QStringLiteral("ffi_api_keys")));
    // A key value must not turn up in the log, not even on the path where the server request fails
    // and is reported.
    for (const QString& line : test_support::LogCapture::lines()) EXPECT_FALSE(line.contains(QStringLiteral("ka-secret")));

    // Keys an earlier installation left in the preferences move to the secure store.
    AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
    // The store was just replaced by an empty one, so C can come from the preferences alone. One
    // update has to merge it with D, write both to the secure store and remove the preference
    // entry.
    PreferencesStore::instance().setString(QStringLiteral("ffi_api_keys"), QStringLiteral(R"({"C":"old"})"));
    update.apiKeys = QList<std::pair<QString, QString>>{{QStringLiteral("D"), QStringLiteral("kd")}};
    test_support::waitFor(profile.updateProfile(update));
    EXPECT_EQ(parsed(secureValue(QStringLiteral("ffi_api_keys")).value_or(QString())),
              (QJsonObject{{QStringLiteral("C"), QStringLiteral("old")}, {QStringLiteral("D"), QStringLiteral("kd")}}));
    EXPECT_FALSE(PreferencesStore::instance().containsKey(QStringLiteral("ffi_api_keys")));

    // A stored set that is no object is refused, and left as it was.
    test_support::waitFor(AuthService::storage().write(QStringLiteral("ffi_api_keys"), QStringLiteral("A=1")));
    // The update still carries D from the step above. Treating the unreadable set as empty would
    // write a new object with D over it, and the next line would notice.
    EXPECT_THROW(test_support::waitFor(profile.updateProfile(update)), std::exception);
    EXPECT_EQ(secureValue(QStringLiteral("ffi_api_keys")), QStringLiteral("A=1"));
}

TEST_F(ProfileAccountTest, NativeProfileUpdatesAnswerSavedLocallyWhateverTheServerSays) {
    FakeHttpServer failing([](const FakeRequest&) { return FakeReply{500, R"({"error":"disk full"})"}; });
    // The port has to be set before the call, since the native backend takes it from ApiService
    // and not from ModeBackends.
    ApiService::setHttpPort(failing.port());  // trusted: no health probe
    ModeBackends mode(true, 0);
    ProfileUpdate update;
    update.fallbackPreferences = QList<std::pair<QString, bool>>{{QStringLiteral("inventaire"), false}};
    EXPECT_EQ(test_support::waitFor(mode.backends->profile().updateProfile(update)), QStringLiteral("Profile saved locally (server error)"));
    EXPECT_TRUE(logged(QStringLiteral("❌ updateProfile HttpError [bad response]")));
    // One request exactly: an answer with status 500 is not repeated, unlike the dropped
    // connection in the export test below.
    EXPECT_EQ(failing.count(QStringLiteral("/api/profile")), 1);
    // The preferences are kept as the text of a JSON object under one key, and are there although
    // the server refused the update.
    EXPECT_EQ(parsed(PreferencesStore::instance().getString(QStringLiteral("ffi_fallback_preferences")).value_or(QString())),
              (QJsonObject{{QStringLiteral("inventaire"), false}}));
}

TEST_F(ProfileAccountTest, SetupStoresTheIdsOnlyOfASuccessfulAnswer) {
    // The ids arrive as JSON numbers and are stored as text, 4 becoming "4". The refused row
    // carries ids too, which must be ignored; in the last row a null library id leaves that entry
    // out and still counts as success.
    const struct {
        const char* name;
        QByteArray body;
        std::optional<QString> userId;
        std::optional<QString> libraryId;
    } cases[] = {
        {"success", R"({"success":true,"user_id":4,"library_id":9})", QStringLiteral("4"), QStringLiteral("9")},
        {"refused", R"({"success":false,"user_id":4,"library_id":9})", std::nullopt, std::nullopt},
        {"no library id", R"({"success":true,"user_id":5,"library_id":null})", QStringLiteral("5"), std::nullopt},
    };
    for (const auto& c : cases) {
        for (const bool native : {false, true}) {
            // A new store for each pass. Ids left by an earlier one would otherwise be found in
            // the refused row, which expects none.
            AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
            FakeHttpServer server([&](const FakeRequest&) { return FakeReply{200, c.body}; });
            ApiService::setHttpPort(server.port());
            ModeBackends mode(native, server.port());
            const LibrarySetup r = test_support::waitFor(mode.backends->profile().setup(QStringLiteral("Den")));
            // Every successful row in the table has a user id and the refused one has none, so the
            // id's presence doubles as the expected success. A new row for a success without a
            // user id would need a column of its own.
            EXPECT_EQ(r.success, c.userId.has_value()) << c.name;
            EXPECT_EQ(server.count(QStringLiteral("/api/setup")), 1) << c.name;
            EXPECT_EQ(secureValue(QStringLiteral("user_id")), c.userId) << c.name << native;
            EXPECT_EQ(secureValue(QStringLiteral("library_id")), c.libraryId) << c.name << native;
            EXPECT_EQ(r.libraryId.has_value(), c.libraryId.has_value()) << c.name;
            // Native mode keeps the chosen name in the preferences even when the server refuses
            // the setup; HTTP mode leaves that entry unset in every row.
            EXPECT_EQ(PreferencesStore::instance().getString(QStringLiteral("ffi_library_name")),
                      native ? std::optional<QString>(QStringLiteral("Den")) : std::nullopt)
                << c.name;
            // Each row runs HTTP first and native second. Without clearing, the name stored by the
            // native pass would still be there in the next row's HTTP pass, which expects no
            // entry.
            PreferencesStore::instance().clear();
        }
    }
    // Native failures are logged and reach the caller.
    ApiService::setHttpPort(unusedPort());
    ModeBackends native(true, 0);
    // Unlike updateProfile(), which answers "saved locally" when the server is down, setup() lets
    // the error through: there is no local substitute for the ids a server gives.
    EXPECT_THROW(test_support::waitFor(native.backends->profile().setup(QStringLiteral("Den"))), HttpError);
    EXPECT_TRUE(logged(QStringLiteral("❌ setup error: ")));
}

TEST_F(ProfileAccountTest, NativeExportsFailWithTheirName) {
    // Refused, and the restart the local client attempts cannot take the port either.
    const HeldPort down;
    ApiService::setHttpPort(down.port());
    ModeBackends mode(true, 0);
    BackupBackend& backup = mode.backends->backup();
    // The calls are stored as functions so that each export starts inside the try block below, and
    // not while the table is being built.
    const struct {
        std::function<QCoro::Task<QByteArray>()> call;
        QString message;
    } cases[] = {
        {[&] { return backup.exportCatalogueCsv(); }, QStringLiteral("CSV export failed: ")},
        {[&] { return backup.exportCatalogueJson(); }, QStringLiteral("Export failed: ")},
    };
    for (const auto& c : cases) {
        try {
            test_support::waitFor(c.call());
            ADD_FAILURE() << "exported without a server";
        } catch (const BackendError& e) {
            EXPECT_EQ(e.kind(), BackendError::Kind::Unavailable);
            // Just the beginning is compared, as the rest is the text of the underlying error. The
            // two exports differ in this prefix, which tells the user which of them failed.
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(c.message)) << e.what();
        }
    }
}

TEST_F(ProfileAccountTest, ANativeExportRepeatsARequestTheLocalServerDropped) {
    // Counts export requests alone. Health probes are answered before the counter, so a probe
    // between two attempts cannot use up one of the two drops: requests 1 and 2 are cut off and
    // the third gets the file.
    std::atomic<int> exports = 0;
    FakeHttpServer server([&exports](const FakeRequest& r) {
        if (r.target.startsWith(QLatin1String("/api/health"))) return FakeReply{200, "{}"};
        // Two dropped: the network layer may itself repeat the first once.
        if (++exports <= 2) return FakeReply{.hangUp = true};
        return FakeReply{200, "title\nPersuasion\n", "text/csv"};
    });
    ApiService::setHttpPort(server.port());
    ModeBackends mode(true, server.port());
    EXPECT_TRUE(test_support::waitFor(mode.backends->backup().exportCatalogueCsv()).contains("Persuasion"));
    EXPECT_TRUE(logged(QStringLiteral("retrying in 500ms... (Attempt 1/3)")));
    // The retry must stay with the same server. A changed port would mean that the client had
    // given up on it and moved elsewhere.
    EXPECT_EQ(ApiService::httpPort(), server.port());
}

TEST_F(ProfileAccountTest, TheMcpConfigComesFromTheServiceOwnServer) {
    for (const bool native : {true, false}) {
        // The configuration is JSON text inside a JSON string. The backend has to hand out the
        // inner text, which is why mcpServers is looked for at the top level of the result.
        FakeHttpServer server([](const FakeRequest&) { return FakeReply{200, R"({"config_json":"{\"mcpServers\":{}}"})"}; });
        ApiService::setHttpPort(server.port());
        ModeBackends mode(native, server.port());
        const QString config = test_support::waitFor(mode.backends->profile().getMcpConfig());
        EXPECT_TRUE(parsed(config).contains(QStringLiteral("mcpServers"))) << config.toStdString();
        EXPECT_EQ(server.count(QStringLiteral("/api/integrations/mcp-config")), 1) << native;
    }
}

// Runs the native backends against the real in-process server and core that the base fixture
// provides, so what these tests read back has been through both.
class NativeProfileTest : public api_test::NativeApiTest {
protected:
    // The base goes first because _api is dereferenced here to build the backends.
    void SetUp() override {
        api_test::NativeApiTest::SetUp();
        _backends = Backends::forMode(Backends::Mode::Native, *_api, test_support::core());
    }
    // Reverse order of SetUp(): the backends were built on _api and must be gone before the base
    // takes its part down.
    void TearDown() override {
        _backends.reset();
        api_test::NativeApiTest::TearDown();
    }
    ProfileBackend& profile() { return _backends->profile(); }

    std::unique_ptr<Backends> _backends;
};

// Both preferences are set before the first read, and both must show in the result beside what the
// real server reports. The profile type is not set here and comes out as its default.
TEST_F(NativeProfileTest, ConfigIsTheServersMergedWithThePreferences) {
    PreferencesStore::instance().setString(QStringLiteral("library_uuid"), QStringLiteral("pref-uuid"));
    PreferencesStore::instance().setString(QStringLiteral("libraryName"), QStringLiteral("Chosen"));
    LibraryConfig c = test_support::waitFor(profile().getLibraryConfig());
    EXPECT_EQ(c.name, QStringLiteral("Chosen"));
    EXPECT_EQ(c.libraryUuid, QStringLiteral("pref-uuid"));
    EXPECT_EQ(c.profileType, QStringLiteral("individual"));

    // A profile update, then a rename: the rename keeps what the update stored.
    ProfileUpdate update;
    update.description = QStringLiteral("Books in the attic");
    update.shareLocation = true;
    update.showBorrowedBooks = false;
    test_support::waitFor(profile().updateProfile(update));
    // The name goes through the settings backend, while the other three values went through the
    // profile backend. The two write to the same configuration, so a rename that sent a complete
    // record with defaults would lose them.
    test_support::waitFor(_backends->settings().updateLibraryName(QStringLiteral("Den")));
    c = test_support::waitFor(profile().getLibraryConfig());
    EXPECT_EQ(c.name, QStringLiteral("Den"));
    EXPECT_EQ(c.description, QStringLiteral("Books in the attic"));
    EXPECT_TRUE(c.shareLocation);
    EXPECT_FALSE(c.showBorrowedBooks);
}

TEST_F(NativeProfileTest, ProfileKeysStayInTheSecureStore) {
    ProfileUpdate update;
    update.apiKeys = QList<std::pair<QString, QString>>{{QStringLiteral("google_books"), QStringLiteral("gb-secret-key")}};
    update.fallbackPreferences = QList<std::pair<QString, bool>>{{QStringLiteral("google_books"), true}};
    test_support::waitFor(profile().updateProfile(update));
    EXPECT_EQ(parsed(secureValue(QStringLiteral("ffi_api_keys")).value_or(QString())),
              (QJsonObject{{QStringLiteral("google_books"), QStringLiteral("gb-secret-key")}}));
    EXPECT_FALSE(PreferencesStore::instance().containsKey(QStringLiteral("ffi_api_keys")));
    const LibraryConfig config = test_support::waitFor(profile().getLibraryConfig());
    // The texts of the configuration where a key could slip through. An absent one is read as
    // empty and passes.
    for (const std::optional<QString>& text : {config.relayUrl, config.mailboxId, config.relayWriteToken,
                                               std::optional<QString>(config.name), std::optional<QString>(config.description)}) {
        EXPECT_FALSE(text.value_or(QString()).contains(QStringLiteral("gb-secret-key")));
    }
    for (const QString& line : test_support::LogCapture::lines()) EXPECT_FALSE(line.contains(QStringLiteral("gb-secret-key")));
}

TEST_F(NativeProfileTest, ProfileUpdatesHandTheSearchSettingsToTheCore) {
    test_support::waitFor(AuthService::storage().write(QStringLiteral("ffi_api_keys"), QStringLiteral(R"({"B":"kb","C":"kc"})")));
    ProfileUpdate update;
    // The stored set and the core get different things from one update. In the store B disappears
    // and C survives; the core is handed A with its value and B as an empty text.
    update.apiKeys = QList<std::pair<QString, QString>>{{QStringLiteral("A"), QStringLiteral("ka")}, {QStringLiteral("B"), QString()}};
    update.fallbackPreferences = QList<std::pair<QString, bool>>{{QStringLiteral("inventaire"), false}};
    test_support::waitFor(profile().updateProfile(update));
    corewire::CoreSearchSettings settings = test_support::waitFor(test_support::core().getSearchSettings());
    // find() gives a null pointer for an absent entry, so the assertion has to stop the test
    // before the next line reads through it.
    ASSERT_NE(settings.apiKeys.find("A"), nullptr);
    EXPECT_EQ(*settings.apiKeys.find("A"), "ka");
    // B went out as the empty text: the core keeps no key for it.
    EXPECT_TRUE(settings.apiKeys.find("B") == nullptr || settings.apiKeys.find("B")->empty());
    ASSERT_NE(settings.fallbackPreferences.find("inventaire"), nullptr);
    EXPECT_FALSE(*settings.fallbackPreferences.find("inventaire"));
    EXPECT_EQ(parsed(secureValue(QStringLiteral("ffi_api_keys")).value_or(QString())),
              (QJsonObject{{QStringLiteral("A"), QStringLiteral("ka")}, {QStringLiteral("C"), QStringLiteral("kc")}}));

    // An update without keys or sources leaves the core's search settings alone.
    ProfileUpdate described;
    described.description = QStringLiteral("Attic");
    test_support::waitFor(profile().updateProfile(described));
    // The whole record is compared with the one read before the update, so a change to any setting
    // it compares would show, not just to the keys and sources used above.
    EXPECT_EQ(test_support::waitFor(test_support::core().getSearchSettings()), settings);
}

TEST_F(NativeProfileTest, SetupStoresTheIdsTheServerGives) {
    // The real server chooses the ids, so their presence is checked and not their value. The
    // profile type is not passed either; setup() stores the default one.
    const LibrarySetup r = test_support::waitFor(profile().setup(QStringLiteral("Den")));
    EXPECT_TRUE(r.success);
    EXPECT_TRUE(secureValue(QStringLiteral("user_id")).has_value());
    EXPECT_TRUE(secureValue(QStringLiteral("library_id")).has_value());
    EXPECT_EQ(PreferencesStore::instance().getString(QStringLiteral("ffi_profile_type")), QStringLiteral("individual"));
    EXPECT_EQ(test_support::waitFor(profile().getLibraryConfig()).name, QStringLiteral("Den"));
}

TEST_F(NativeProfileTest, BothExportsCarryTheCatalogue) {
    // The book is added by a direct request to the server, past the typed backends, so the exports
    // have to fetch it from the library and cannot find it in something the backends kept.
    HttpClient local({QStringLiteral("http://127.0.0.1:%1").arg(_port)});
    test_support::waitFor(local.post(QStringLiteral("/api/books"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Persuasion")}}));
    EXPECT_TRUE(test_support::waitFor(_backends->backup().exportCatalogueJson()).contains("Persuasion"));
    EXPECT_TRUE(test_support::waitFor(_backends->backup().exportCatalogueCsv()).contains("Persuasion"));
}

TEST_F(NativeProfileTest, ResetWipesTheLibraryThroughTheCore) {
    HttpClient local({QStringLiteral("http://127.0.0.1:%1").arg(_port)});
    test_support::waitFor(local.post(QStringLiteral("/api/books"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Emma")}}));
    // The reset answers with a non-empty text. That alone proves little, so the export that
    // follows has to be free of the book added above.
    EXPECT_FALSE(test_support::waitFor(_backends->backup().resetLibrary()).isEmpty());
    EXPECT_FALSE(test_support::waitFor(_backends->backup().exportCatalogueJson()).contains("Emma"));

    // With the core shut down the reset must throw. That shows it depends on the core and has no
    // other way to report success.
    test_support::waitFor(core_api::shutdownBackendFfi());
    EXPECT_THROW(test_support::waitFor(_backends->backup().resetLibrary()), std::exception);
}

// The MCP configuration reaches the library as its owner: over loopback, the in-process
// server hands its owner secret to the application, which presents it, and to nobody else.
TEST_F(NativeProfileTest, TheMcpConfigHandsTheOwnerSecretToTheApplicationOnly) {
    const QString config = test_support::waitFor(profile().getMcpConfig());
    const QJsonObject server =
        parsed(config).value(QStringLiteral("mcpServers")).toObject().value(QStringLiteral("shelvio")).toObject();
    EXPECT_EQ(server.value(QStringLiteral("url")).toString(), QStringLiteral("http://127.0.0.1:%1").arg(_port));
    const QString secret = test_support::waitFor(core_api::localServerOwnerSecret());
    // An assertion and not an expectation: the checks further down look for this text in answers
    // and log lines, and searching for an empty one would match everything.
    ASSERT_EQ(secret.size(), 64);
    EXPECT_EQ(server.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Authorization")).toString(),
              QStringLiteral("Bearer ") + secret);
    // The application's own requests to its server carry the secret.
    HttpClient own({QStringLiteral("http://localhost:%1").arg(_port)});
    // No header is set on this client, so it is the client itself that adds the secret. The
    // address is spelled by host name here and by number in the configuration, and both have to be
    // recognised as the application's own server.
    EXPECT_EQ(test_support::waitFor(own.get(QStringLiteral("/api/peers"))).statusCode, 200);

    // Another process of this machine, without the secret, gets neither it nor an owner route.
    for (const char* path : {"/api/integrations/mcp-config", "/api/peers", "/api/export"}) {
        HttpClient stranger({QStringLiteral("http://127.0.0.1:%1").arg(_port)});
        HttpRequest request;
        request.path = QString::fromLatin1(path);
        // The request is sent from the test's own process, where the client would add the real
        // secret. Setting the header by hand puts a wrong one in its place, which is how another
        // process looks to the server.
        request.setHeader("Authorization", "Bearer not-the-owner");
        try {
            test_support::waitFor(stranger.send(request));
            ADD_FAILURE() << path << " answered a stranger";
        } catch (const HttpError& e) {
            // The error of a request that got no answer has no response. The assertion keeps the
            // next two lines from reading one, and makes sure that the server itself refused.
            ASSERT_TRUE(e.response()) << path;
            EXPECT_EQ(e.response()->statusCode, 403) << path;
            EXPECT_FALSE(e.response()->rawBody.contains(secret.toUtf8())) << path;
        }
    }
    // The secret has passed through several requests by now, so the whole captured log is searched
    // at the end.
    for (const QString& line : test_support::LogCapture::lines()) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

// Runs the HTTP backends against a real core server with the user already signed in by the base
// fixture, so the tests can start with requests that need a login.
class HttpProfileTest : public api_test::HttpApiTest {
protected:
    void SetUp() override {
        api_test::HttpApiTest::SetUp();
        // A failed ASSERT in the base SetUp() returns from that function alone and execution goes
        // on here. Without this check _api would be dereferenced although it may not have been
        // made.
        if (HasFatalFailure()) return;
        _backends = Backends::forMode(Backends::Mode::Http, *_api, test_support::core());
    }
    // The backends are released before the base fixture takes down the service they were built on.
    void TearDown() override {
        _backends.reset();
        api_test::HttpApiTest::TearDown();
    }

    std::unique_ptr<Backends> _backends;
};

TEST_F(HttpProfileTest, SignInWithAndWithoutASecondFactor) {
    AccountBackend& account = _backends->account();
    // SetUp signed in with the password alone; a wrong one is refused.
    EXPECT_EQ(test_support::waitFor(account.login(QString::fromLatin1(kUser), QStringLiteral("wrong"))).outcome, Outcome::Refused);
    const std::optional<UserInfo> me = test_support::waitFor(account.getMe());
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(me->username, QString::fromLatin1(kUser));
    EXPECT_TRUE(me->hasPassword);
    EXPECT_FALSE(me->mfaEnabled);
    EXPECT_TRUE(me->userId.has_value());

    const SecondFactorSetup setup = test_support::waitFor(account.setup2Fa());
    ASSERT_FALSE(setup.secret.isEmpty());
    // Asking for a secret does not yet switch the second factor on; confirming it with a current
    // code does. The flag was false before and has to be true in the next line.
    test_support::waitFor(account.verify2Fa(setup.secret, api_test::totpNow(setup.secret)));
    EXPECT_TRUE(test_support::waitFor(account.getMe())->mfaEnabled);

    // The same correct password that signed in before now gives an intermediate outcome: neither a
    // refusal nor a sign-in, but a request for the code.
    EXPECT_EQ(test_support::waitFor(account.login(QString::fromLatin1(kUser), QString::fromLatin1(kPassword))).outcome,
              Outcome::CodeRequired);
    // The code just used for the confirmation counts once; the next step's is accepted too.
    const LoginResult r = test_support::waitFor(
        account.loginMfa(QString::fromLatin1(kUser), QString::fromLatin1(kPassword), api_test::totpNow(setup.secret, 1)));
    EXPECT_EQ(r.outcome, Outcome::SignedIn);
    EXPECT_FALSE(r.token.isEmpty());
    // A wrong code with the right password is reported as an outcome, just like a wrong password,
    // and not as an exception.
    EXPECT_EQ(test_support::waitFor(account.loginMfa(QString::fromLatin1(kUser), QString::fromLatin1(kPassword),
                                                     QStringLiteral("000000")))
                  .outcome,
              Outcome::Refused);
}

TEST_F(HttpProfileTest, ConfigProfileAndReset) {
    ProfileBackend& profile = _backends->profile();
    // Setup gives the name and the update the description, each in a call of its own. The name
    // must still be there after the update, which did not mention it.
    EXPECT_TRUE(test_support::waitFor(profile.setup(QStringLiteral("Den"))).success);
    EXPECT_TRUE(secureValue(QStringLiteral("user_id")).has_value());
    ProfileUpdate update;
    update.description = QStringLiteral("Attic");
    update.showBorrowedBooks = false;
    test_support::waitFor(profile.updateProfile(update));
    LibraryConfig c = test_support::waitFor(profile.getLibraryConfig());
    EXPECT_EQ(c.name, QStringLiteral("Den"));
    EXPECT_EQ(c.description, QStringLiteral("Attic"));
    EXPECT_FALSE(c.showBorrowedBooks);

    EXPECT_FALSE(test_support::waitFor(_backends->backup().resetLibrary()).isEmpty());
    c = test_support::waitFor(profile.getLibraryConfig());
    // Says only that the old description is gone; what a reset library has in its place is left
    // open.
    EXPECT_NE(c.description, QStringLiteral("Attic"));
}

// HTTP mode keeps its login: the logged-in token is the proof, and the configuration carries it.
TEST_F(HttpProfileTest, TheMcpConfigCarriesTheLoggedInToken) {
    const QString config = test_support::waitFor(_backends->profile().getMcpConfig());
    const QJsonObject server =
        parsed(config).value(QStringLiteral("mcpServers")).toObject().value(QStringLiteral("shelvio")).toObject();
    // Address and token both have to be those of this session: the server the service talks to,
    // and the token the base fixture holds after signing in.
    EXPECT_EQ(server.value(QStringLiteral("url")).toString(), baseUrl());
    EXPECT_EQ(server.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Authorization")).toString(),
              QStringLiteral("Bearer ") + *_tokens.token);
}

}  // namespace
