// ApiService: configuration, profile, setup, user status, login and second factor, reset,
// backup import and export, and the leaderboard, in both modes against real servers; failure
// shapes against scripted ones.

#include <algorithm>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "api_family_test_support.h"
#include "core_bridge/api/lifecycle_api.h"
#include "corewire/records/core_cover_metadata.h"
#include "services/ffi_service.h"
#include "fake_http_server.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/translation_service.h"
#include "support/async_test.h"
#include "utils/errors.h"
#include "support/test_core.h"

namespace {

using api_test::logged;
using api_test::noToken;
using api_test::objectOf;

// Reads through whatever storage AuthService holds at the moment of the call, so it follows a
// setStorage() made earlier in the same test. The tests compare the result with std::nullopt to
// show that a key was not stored.
std::optional<QString> secureValue(const QString& key) {
    return test_support::waitFor(AuthService::storage().read(key));
}

// Text that is not a JSON object, the empty text included, becomes an empty object. A missing
// value therefore fails the comparison at the call site instead of stopping the test.
QJsonObject parsed(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// GoogleTest builds a new fixture object for each test, so both members start over every time. No
// API object is kept here: each test picks its own mode, port and base address.
class ApiAccountTest : public ::testing::Test {
protected:
    api_test::IsolatedSettings _settings;
    // The tests do not use this object directly; they read the captured lines through the static
    // LogCapture::lines() or through logged().
    test_support::LogCapture _log;
};

// The detail may quote file contents or paths, so only the first line survives and quoted parts
// become "...". A quote needs its partner to be masked: an opening quote alone leaves the text as
// it is.
TEST_F(ApiAccountTest, ImportDetailsAreCutToOneMaskedLine) {
    // Sits exactly on the length limit. 300 characters pass whole, while 301 are cut to the first
    // 300 plus three dots, which gives 303 characters.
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
    for (const auto& c : cases) EXPECT_EQ(ApiService::redactImportDetail(c.text), c.expected) << c.name;
}

// importBackup() is expected to return a response for every failure here, not to throw, so a
// caller can read the "error" code and the "detail" in one way for local refusals, server refusals
// and a dead connection.
TEST_F(ApiAccountTest, ImportBackupTurnsEveryFailureIntoAnErrorBody) {
    // One failing import with the answer it must produce. The status, code and detail are the same
    // in both modes, so a case needs no field for the mode.
    struct Case {
        const char* name;
        QByteArray file;
        std::optional<FakeReply> reply;  // none: nothing listens
        int status;
        const char* code;
        // An empty prefix matches any detail, which suits the cases whose wording is left open.
        QString detail;  // expected prefix of "detail"
        // False when the file is refused before any request, and also when no server listens on
        // the chosen port.
        bool sent;
    };
    // The byte E9 is é in Latin-1, but in UTF-8 it would have to be followed by two continuation
    // bytes, and here a quote follows. The prose case is valid UTF-8 but not JSON. The deep case
    // is well-formed JSON that goes beyond the nesting the parser accepts.
    const Case cases[] = {
        {"latin-1 text", QByteArray("{\"title\": \"caf\xE9\"}"), FakeReply{200, "{}"}, 400, "unreadable_file",
         QStringLiteral("the file is not valid UTF-8"), false},
        {"prose", QByteArray("Dear diary, today I read."), FakeReply{200, "{}"}, 400, "unreadable_file", QString(), false},
        {"incompatible", QByteArray("{\"books\": []}"),
         FakeReply{422, "schema_version 9 of \"backup.json\" is newer\nsecond line", "text/plain"}, 422, "incompatible_backup",
         QStringLiteral("schema_version 9 of \"...\" is newer"), true},
        {"server error", QByteArray("{\"books\": []}"), FakeReply{500, "boom"}, 500, "server_error", QStringLiteral("boom"), true},
        {"nobody listening", QByteArray("{\"books\": []}"), std::nullopt, 503, "network_error", QString(), false},
        {"100,000 levels deep", "{\"books\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + '}',
         FakeReply{200, "{}"}, 400, "unreadable_file", QStringLiteral("too deeply nested document"), false},
    };
    for (const Case& c : cases) {
        for (const bool native : {false, true}) {
            // The server is started for the case without a reply too, so that its request count
            // can be read below; the default reply is only a filler there, because the client is
            // pointed at another port.
            FakeHttpServer server([&](const FakeRequest&) { return c.reply.value_or(FakeReply{}); });
            const int port = c.reply ? server.port() : unusedPort();
            ApiService::setHttpPort(port);
            ApiService api(noToken, native ? QStringLiteral("ffi://local") : QStringLiteral("http://127.0.0.1:%1").arg(port),
                           native);
            const HttpResponse r = test_support::waitFor(api.importBackup(c.file));
            const QString label = QString::fromLatin1(c.name) + (native ? QStringLiteral(" native") : QStringLiteral(" http"));
            EXPECT_EQ(r.statusCode, c.status) << label.toStdString();
            // The path is filled in even when nothing was sent, so local refusals look like
            // answers from the import route.
            EXPECT_EQ(r.request.path, QStringLiteral("/api/import")) << label.toStdString();
            EXPECT_EQ(objectOf(r).value(QStringLiteral("error")).toString(), QLatin1String(c.code)) << label.toStdString();
            EXPECT_TRUE(objectOf(r).value(QStringLiteral("detail")).toString().startsWith(c.detail))
                << label.toStdString() << ": " << objectOf(r).value(QStringLiteral("detail")).toString().toStdString();
            // For the unreadable files the server would have answered 200, so a count of 0
            // together with status 400 proves that the file was checked before sending.
            EXPECT_EQ(server.count(QStringLiteral("/api/import")), c.sent ? 1 : 0) << label.toStdString();
        }
    }
    // The log is gathered over all twelve rounds, so these three checks ask only that each kind of
    // failure was logged at least once. The "null" status belongs to the case where no response
    // arrived.
    EXPECT_TRUE(logged(QStringLiteral("Import backup: unreadable file: ")));
    EXPECT_TRUE(logged(QStringLiteral("Import backup failed (status: 422): ")));
    EXPECT_TRUE(logged(QStringLiteral("Import backup failed (status: null): ")));
}

// Native mode needs no account: any credentials are accepted and the token is made on the spot.
// What needs a server, the second factor, fails with an explanation.
TEST_F(ApiAccountTest, NativeLoginIsLocalWithAFreshRandomToken) {
    ApiService api(noToken, QStringLiteral("ffi://local"), true);
    QStringList tokens;
    // Empty and made-up credentials must give the same answer, which shows that they are not
    // examined.
    for (const auto& [user, password] : {std::pair{QString(), QString()}, std::pair{QStringLiteral("x"), QStringLiteral("y")}}) {
        const HttpResponse r = test_support::waitFor(api.login(user, password));
        EXPECT_EQ(r.statusCode, 200);
        EXPECT_EQ(r.request.path, QStringLiteral("/api/auth/login"));
        EXPECT_EQ(objectOf(r).value(QStringLiteral("message")).toString(), QStringLiteral("Local mode - no auth needed"));
        tokens << objectOf(r).value(QStringLiteral("token")).toString();
    }
    for (const QString& token : tokens) {
        EXPECT_TRUE(token.startsWith(QStringLiteral("dsk_offline_tkn"))) << token.toStdString();
        // The prefix dsk_offline_tkn is 15 characters long, so everything from index 15 on is the
        // random part.
        const QString digits = token.mid(15);
        EXPECT_GE(digits.size(), 20);
        EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }));
    }
    // Two logins in one session must differ, so the token cannot be a constant or be derived from
    // the mode alone.
    EXPECT_NE(tokens[0], tokens[1]);

    const QJsonObject me = objectOf(test_support::waitFor(api.getMe()));
    // The extra parentheses keep the commas inside the braces from being read as separators of the
    // macro's arguments.
    EXPECT_EQ(me, (QJsonObject{{QStringLiteral("username"), QStringLiteral("offline_user")}, {QStringLiteral("role"), QStringLiteral("admin")}}));

    const QString needsServer =
        QStringLiteral("Two-factor authentication requires a server connection. Please configure a backend server.");
    // Both calls share one expected message, and only the path in the error tells them apart.
    for (const bool verify : {false, true}) {
        try {
            // The exception leaves the coroutine through waitFor(), so the call has to be awaited
            // inside the try block.
            test_support::waitFor(verify ? api.verify2Fa(QStringLiteral("S"), QStringLiteral("123456")) : api.setup2Fa());
            ADD_FAILURE() << "no failure";
        } catch (const HttpError& e) {
            // The failure is raised without any HTTP exchange, so its kind is Unknown and the
            // explanation travels in cause().
            EXPECT_EQ(e.kind(), HttpErrorKind::Unknown);
            EXPECT_EQ(e.cause(), needsServer);
            EXPECT_EQ(e.request().path, verify ? QStringLiteral("/api/auth/2fa/verify") : QStringLiteral("/api/auth/2fa/setup"));
        }
    }
}

// A password or code may go over plain http only to this machine. Any other host needs https, and
// the call must fail with an error that says so.
TEST_F(ApiAccountTest, CredentialsLeaveThisMachineOnlyOverHttps) {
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
    for (const auto& c : cases) {
        ApiService api(noToken, c.base);
        // The three operations are the ones that carry a password or a one-time code: plain login,
        // login with a second factor, and confirmation of the second factor.
        for (int op = 0; op < 3; ++op) {
            try {
                auto task = op == 0   ? api.login(QStringLiteral("u"), QStringLiteral("p"))
                            : op == 1 ? api.loginMfa(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("1"))
                                      : api.verify2Fa(QStringLiteral("s"), QStringLiteral("1"));
                // The task is moved in because a coroutine task is move-only.
                const HttpResponse r = test_support::waitFor(std::move(task));
                // Getting past the wait means that the request was allowed, so a refused address
                // must not reach this line. The catch block makes the opposite check.
                EXPECT_FALSE(c.refused) << c.base.toStdString();
                EXPECT_EQ(r.statusCode, 200);
            } catch (const HttpError& e) {
                EXPECT_TRUE(c.refused) << c.base.toStdString() << ": " << e.what();
                EXPECT_TRUE(e.cause().contains(QStringLiteral("https"))) << e.what();
            }
        }
    }
    // Each of the four logins is followed by the login-free health probe.
    EXPECT_EQ(local.requests().size() - local.count(QStringLiteral("/api/health")), 6);
    // Two accepted addresses times two login operations give 4 probes. The 6 other requests are
    // two addresses times three operations, so verify2Fa() adds no probe.
    EXPECT_EQ(local.count(QStringLiteral("/api/health")), 4);
}

// A rejected address must leave the previous one in force, which is why baseUrl() is read again
// after every throw.
TEST_F(ApiAccountTest, TheBaseUrlMustBeAWebAddress) {
    ApiService api(noToken, QStringLiteral("http://127.0.0.1:1"));
    // Covers foreign schemes, a host without a scheme, and the empty text.
    for (const char* bad : {"ftp://books.example.org", "file:///etc/passwd", "javascript:alert(1)", "books.example.org", ""}) {
        EXPECT_THROW(api.setBaseUrl(QString::fromLatin1(bad)), ArgumentError) << bad;
        EXPECT_EQ(api.baseUrl(), QStringLiteral("http://127.0.0.1:1")) << bad;
    }
    // Plain http to another host is accepted here; the https rule is applied when credentials are
    // sent, not when the address is set.
    for (const char* good : {"http://10.0.0.5:9000", "https://books.example.org"}) {
        api.setBaseUrl(QString::fromLatin1(good));
        EXPECT_EQ(api.baseUrl(), QString::fromLatin1(good));
    }
}

// With no server, the native configuration is built from the preferences, with defaults for what
// is not stored. The same service object is asked twice, so the second answer also shows that the
// preferences are read anew on each call.
TEST_F(ApiAccountTest, NativeConfigFallsBackToThePreferencesWhenTheServerIsDown) {
    ApiService::setHttpPort(unusedPort());
    ApiService api(noToken, QStringLiteral("ffi://local"), true);
    QJsonObject c = objectOf(test_support::waitFor(api.getLibraryConfig()));
    // The default name is looked up through the translation table, so a changed translation does
    // not break the test.
    const QString title = TranslationService::translateByLocale(QStringLiteral("en"), QStringLiteral("my_library_title"));
    EXPECT_EQ(c.value(QStringLiteral("library_name")).toString(), title);
    EXPECT_EQ(c.value(QStringLiteral("name")).toString(), title);
    EXPECT_EQ(c.value(QStringLiteral("description")).toString(), QString());
    // Comparing with a QJsonValue checks the type too. toBool() would turn a missing field into
    // false and hide its absence.
    EXPECT_EQ(c.value(QStringLiteral("show_borrowed_books")), QJsonValue(true));
    EXPECT_EQ(c.value(QStringLiteral("share_location")), QJsonValue(false));
    EXPECT_EQ(c.value(QStringLiteral("profile_type")).toString(), QStringLiteral("individual"));
    // isNull() is true only for an explicit JSON null. A missing key gives an undefined value, so
    // the answer must contain library_uuid even when there is none.
    EXPECT_TRUE(c.value(QStringLiteral("library_uuid")).isNull());
    EXPECT_FALSE(c.contains(QStringLiteral("relay_write_token")));

    PreferencesStore& prefs = PreferencesStore::instance();
    // The keys are not uniform: most carry the ffi_ prefix, but library_uuid does not.
    prefs.setString(QStringLiteral("ffi_library_name"), QStringLiteral("Attic"));
    prefs.setString(QStringLiteral("ffi_profile_type"), QStringLiteral("librarian"));
    prefs.setBool(QStringLiteral("ffi_share_location"), true);
    prefs.setDouble(QStringLiteral("ffi_latitude"), 48.5);
    prefs.setString(QStringLiteral("library_uuid"), QStringLiteral("u-1"));
    c = objectOf(test_support::waitFor(api.getLibraryConfig()));
    EXPECT_EQ(c.value(QStringLiteral("name")).toString(), QStringLiteral("Attic"));
    EXPECT_EQ(c.value(QStringLiteral("profile_type")).toString(), QStringLiteral("librarian"));
    EXPECT_EQ(c.value(QStringLiteral("share_location")), QJsonValue(true));
    EXPECT_EQ(c.value(QStringLiteral("latitude")).toDouble(), 48.5);
    // Only the latitude was stored, so the longitude must stay null and not become 0, which would
    // be a real coordinate.
    EXPECT_TRUE(c.value(QStringLiteral("longitude")).isNull());
    EXPECT_EQ(c.value(QStringLiteral("library_uuid")).toString(), QStringLiteral("u-1"));
}

// The server's answer comes first, and the core is asked only when that answer lacks the keys.
// Since no core is loaded, the attempt itself is visible as a log line.
TEST_F(ApiAccountTest, NativeConfigAsksTheCoreForKeysOnlyWhenTheServerGaveNone) {
    for (const bool withKey : {true, false}) {
        const QByteArray body = withKey ? R"({"name":"Den","ed25519_public_key":"ED","x25519_public_key":"X"})" : R"({"name":"Den"})";
        FakeHttpServer server([&](const FakeRequest&) { return FakeReply{200, body}; });
        ApiService::setHttpPort(server.port());
        ApiService api(noToken, QStringLiteral("ffi://local"), true);
        // Drops the lines of the round before, so that the check on the key request sees only this
        // round.
        test_support::LogCapture::lines().clear();
        const QJsonObject c = objectOf(test_support::waitFor(api.getLibraryConfig()));
        EXPECT_EQ(c.value(QStringLiteral("name")).toString(), QStringLiteral("Den"));
        EXPECT_EQ(server.requests().value(0).target, QStringLiteral("/api/config"));
        // Without a loaded core the key request fails, which its log line shows.
        EXPECT_EQ(logged(QStringLiteral("FFI getPublicKeys error")), !withKey) << withKey;
        // A failed key request does not spoil the configuration: the answer still arrives with its
        // name, and the key reads as empty text.
        EXPECT_EQ(c.value(QStringLiteral("ed25519_public_key")).toString(), withKey ? QStringLiteral("ED") : QString());
    }
}

// API keys are merged one by one into the stored set, and an empty text removes a key. They may
// appear neither in the preferences nor in the log.
TEST_F(ApiAccountTest, ProfileApiKeysAreMergedInTheSecureStoreOnly) {
    ApiService api(noToken, QStringLiteral("ffi://local"), true);
    test_support::waitFor(AuthService::storage().write(QStringLiteral("ffi_api_keys"), QStringLiteral(R"({"B":"kb","C":"kc"})")));
    // Against the stored B and C, this update adds A, clears B and does not mention C. The merged
    // result is therefore A and C.
    const QJsonObject update{{QStringLiteral("api_keys"), QJsonObject{{QStringLiteral("A"), QStringLiteral("ka-secret")},
                                                                      {QStringLiteral("B"), QString()}}}};
    const HttpResponse r = test_support::waitFor(api.updateProfile(update));
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(r.request.path, QStringLiteral("/api/profile"));
    EXPECT_EQ(objectOf(r).value(QStringLiteral("message")).toString(), QStringLiteral("Profile saved locally (server unavailable)"));
    EXPECT_EQ(parsed(secureValue(QStringLiteral("ffi_api_keys")).value_or(QString())),
              (QJsonObject{{QStringLiteral("A"), QStringLiteral("ka-secret")}, {QStringLiteral("C"), QStringLiteral("kc")}}));
    EXPECT_FALSE(PreferencesStore::instance().containsKey(QStringLiteral("ffi_api_keys")));
    // Looks through every captured line, so a key printed as part of a larger dump of the update
    // would be caught as well.
    for (const QString& line : test_support::LogCapture::lines()) EXPECT_FALSE(line.contains(QStringLiteral("ka-secret")));

    // Keys an earlier installation left in the preferences move to the secure store.
    AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
    // The storage was just replaced by an empty one, so C can reach the merged result only from
    // this preference.
    PreferencesStore::instance().setString(QStringLiteral("ffi_api_keys"), QStringLiteral(R"({"C":"old"})"));
    test_support::waitFor(api.updateProfile(QJsonObject{{QStringLiteral("api_keys"), QJsonObject{{QStringLiteral("D"), QStringLiteral("kd")}}}}));
    EXPECT_EQ(parsed(secureValue(QStringLiteral("ffi_api_keys")).value_or(QString())),
              (QJsonObject{{QStringLiteral("C"), QStringLiteral("old")}, {QStringLiteral("D"), QStringLiteral("kd")}}));
    // The move must also delete the old entry, otherwise the keys would stay readable in the
    // preferences.
    EXPECT_FALSE(PreferencesStore::instance().containsKey(QStringLiteral("ffi_api_keys")));

    // Keys that are not an object are refused before anything is stored or sent.
    EXPECT_THROW(test_support::waitFor(api.updateProfile(QJsonObject{{QStringLiteral("api_keys"), QStringLiteral("A=1")}})),
                 std::exception);
    // Still C and D from the step before: the refused update neither replaced nor emptied the
    // stored set.
    EXPECT_EQ(parsed(secureValue(QStringLiteral("ffi_api_keys")).value_or(QString())).size(), 2);
}

// In native mode the local copy counts as the saved one, so a server failure changes only the
// message: "server error" when it answered badly, "server unavailable" when it could not be
// reached.
TEST_F(ApiAccountTest, NativeProfileUpdatesAnswerSavedLocallyWhateverTheServerSays) {
    FakeHttpServer failing([](const FakeRequest&) { return FakeReply{500, R"({"error":"disk full"})"}; });
    ApiService::setHttpPort(failing.port());
    ApiService::setHttpPort(failing.port());  // trusted: no health probe
    ApiService api(noToken, QStringLiteral("ffi://local"), true);
    const QJsonObject fallback{{QStringLiteral("inventaire"), false}};
    const HttpResponse r = test_support::waitFor(api.updateProfile(QJsonObject{{QStringLiteral("fallback_preferences"), fallback}}));
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(objectOf(r).value(QStringLiteral("message")).toString(), QStringLiteral("Profile saved locally (server error)"));
    EXPECT_TRUE(logged(QStringLiteral("❌ updateProfile HttpError [bad response]")));
    // Exactly one request: the failing update is not sent again.
    EXPECT_EQ(failing.count(QStringLiteral("/api/profile")), 1);
    // The preference is written although the server answered 500. It is stored as JSON text, so it
    // is parsed before the comparison.
    EXPECT_EQ(parsed(PreferencesStore::instance().getString(QStringLiteral("ffi_fallback_preferences")).value_or(QString())), fallback);
}

// The ids are stored only when "success" is true, whatever the status code says: the refused case
// also answers 200 and carries ids. An id that is null is left out without affecting the other
// one.
TEST_F(ApiAccountTest, SetupStoresTheIdsOnlyOfASuccessfulAnswer) {
    const struct {
        const char* name;
        QByteArray body;
        // The server sends numbers, but the secure store holds text, so 4 is expected as "4".
        std::optional<QString> userId;
        std::optional<QString> libraryId;
    } cases[] = {
        {"success", R"({"success":true,"user_id":4,"library_id":9})", QStringLiteral("4"), QStringLiteral("9")},
        {"refused", R"({"success":false,"user_id":4,"library_id":9})", std::nullopt, std::nullopt},
        {"no library id", R"({"success":true,"user_id":5,"library_id":null})", QStringLiteral("5"), std::nullopt},
    };
    for (const auto& c : cases) {
        for (const bool native : {false, true}) {
            // Every round needs an empty store. Otherwise the ids of the success case would still
            // be there when the refused case expects none.
            AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
            FakeHttpServer server([&](const FakeRequest&) { return FakeReply{200, c.body}; });
            ApiService::setHttpPort(server.port());
            ApiService api(noToken, native ? QStringLiteral("ffi://local") : QStringLiteral("http://127.0.0.1:%1").arg(server.port()),
                           native);
            const HttpResponse r = test_support::waitFor(api.setup(QStringLiteral("Den")));
            EXPECT_EQ(r.statusCode, 200) << c.name;
            EXPECT_EQ(server.count(QStringLiteral("/api/setup")), 1) << c.name;
            EXPECT_EQ(secureValue(QStringLiteral("user_id")), c.userId) << c.name << native;
            EXPECT_EQ(secureValue(QStringLiteral("library_id")), c.libraryId) << c.name << native;
            // Only native mode writes the library name to the preferences, and it does so even
            // when the server refuses the setup.
            EXPECT_EQ(PreferencesStore::instance().getString(QStringLiteral("ffi_library_name")),
                      native ? std::optional<QString>(QStringLiteral("Den")) : std::nullopt)
                << c.name;
            // Removes the name a native round stored, because the HTTP round of the next case
            // expects no entry.
            PreferencesStore::instance().clear();
        }
    }
    // Native failures are logged and reach the caller.
    ApiService::setHttpPort(unusedPort());
    ApiService native(noToken, QStringLiteral("ffi://local"), true);
    // Unlike updateProfile(), a native setup has no local substitute: without the server the error
    // is thrown on to the caller.
    EXPECT_THROW(test_support::waitFor(native.setup(QStringLiteral("Den"))), HttpError);
    EXPECT_TRUE(logged(QStringLiteral("❌ setup error: ")));
}

// Both native exports turn an error into a response with status 500 and a message, so the caller
// does not need to catch anything.
TEST_F(ApiAccountTest, NativeExportsFailIntoStatusMessages) {
    ApiService api(noToken, QStringLiteral("ffi://local"), true);
    const struct {
        // Holds a function and not a task, so each export starts only when its row is reached. The
        // lambdas refer to the local api object, which outlives the loop.
        std::function<QCoro::Task<HttpResponse>()> call;
        QString path;
        QString message;
        QString log;
    } cases[] = {
        {[&] { return api.exportCsv(); }, QStringLiteral("/api/export/csv"), QStringLiteral("CSV export failed: "),
         QStringLiteral("FFI CSV export error: ")},
        {[&] { return api.exportData(); }, QStringLiteral("/api/export"), QStringLiteral("Export failed: "),
         QStringLiteral("FFI export error: ")},
    };
    for (const auto& c : cases) {
        const HttpResponse r = test_support::waitFor(c.call());
        EXPECT_EQ(r.statusCode, 500);
        EXPECT_EQ(r.request.path, c.path);
        // Only the beginning is fixed, since the text after the colon depends on the underlying
        // error.
        EXPECT_TRUE(r.statusMessage.value_or(QString()).startsWith(c.message)) << c.path.toStdString();
        EXPECT_FALSE(r.body.has_value());
        EXPECT_TRUE(logged(c.log));
    }
}

// In both modes the configuration is fetched from the server the service itself talks to. Native
// mode finds it through the static port, HTTP mode through its base address, and each must ask it
// exactly once.
TEST_F(ApiAccountTest, TheMcpConfigComesFromTheServiceOwnServer) {
    for (const bool native : {true, false}) {
        FakeHttpServer server([](const FakeRequest&) { return FakeReply{200, R"({"mcpServers":{}})"}; });
        ApiService::setHttpPort(server.port());
        ApiService api(noToken, native ? QStringLiteral("ffi://local") : QStringLiteral("http://127.0.0.1:%1").arg(server.port()), native);
        const HttpResponse r = test_support::waitFor(api.getMcpConfig());
        EXPECT_EQ(r.statusCode, 200);
        EXPECT_TRUE(objectOf(r).contains(QStringLiteral("mcpServers")));
        EXPECT_EQ(server.count(QStringLiteral("/api/integrations/mcp-config")), 1) << native;
    }
}

// A rename without a reachable server still counts as saved: the name goes to the preferences and
// the failed sync shows only in the log.
TEST_F(ApiAccountTest, NativeRenameKeepsTheOtherStoredFields) {
    ApiService::setHttpPort(unusedPort());
    ApiService api(noToken, QStringLiteral("ffi://local"), true);
    const HttpResponse r = test_support::waitFor(api.updateLibraryConfig(QStringLiteral("Den")));
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(r.request.path, QStringLiteral("/api/library/config"));
    EXPECT_EQ(objectOf(r).value(QStringLiteral("message")).toString(), QStringLiteral("Configuration saved locally"));
    EXPECT_EQ(PreferencesStore::instance().getString(QStringLiteral("ffi_library_name")), QStringLiteral("Den"));
    EXPECT_TRUE(logged(QStringLiteral("FFI config sync to DB failed: ")));
}

// Native mode against a running server and a loaded core. The inherited fixture provides _api and
// _port.
class NativeAccountTest : public api_test::NativeApiTest {};

TEST_F(NativeAccountTest, ConfigIsTheServersMergedWithThePreferences) {
    PreferencesStore::instance().setString(QStringLiteral("library_uuid"), QStringLiteral("pref-uuid"));
    // The stored libraryName wins over the server's name and must fill both "name" and
    // "library_name", so that readers of either field agree.
    PreferencesStore::instance().setString(QStringLiteral("libraryName"), QStringLiteral("Chosen"));
    QJsonObject c = objectOf(test_support::waitFor(_api->getLibraryConfig()));
    EXPECT_EQ(c.value(QStringLiteral("name")).toString(), QStringLiteral("Chosen"));
    EXPECT_EQ(c.value(QStringLiteral("library_name")).toString(), QStringLiteral("Chosen"));
    EXPECT_EQ(c.value(QStringLiteral("library_uuid")).toString(), QStringLiteral("pref-uuid"));
    EXPECT_EQ(c.value(QStringLiteral("profile_type")).toString(), QStringLiteral("individual"));
    EXPECT_TRUE(c.contains(QStringLiteral("relay_url")));

    // A profile update, then a rename: the rename keeps what the update stored.
    const HttpResponse saved = test_support::waitFor(_api->updateProfile(
        QJsonObject{{QStringLiteral("description"), QStringLiteral("Books in the attic")},
                    {QStringLiteral("share_location"), true},
                    {QStringLiteral("show_borrowed_books"), false}}));
    EXPECT_EQ(saved.statusCode, 200);
    // Passes only a name. The description and both switches stored just before must come through
    // unchanged, although the configuration is written again.
    const HttpResponse renamed = test_support::waitFor(_api->updateLibraryConfig(QStringLiteral("Den")));
    EXPECT_EQ(objectOf(renamed).value(QStringLiteral("message")).toString(), QStringLiteral("Configuration saved locally"));
    // The response message is the same whether or not the sync worked, so the log is the only
    // place that shows the server took the rename.
    EXPECT_FALSE(logged(QStringLiteral("FFI config sync to DB failed")));
    c = objectOf(test_support::waitFor(_api->getLibraryConfig()));
    // The new name must also replace "Chosen", which was stored as a preference at the start and
    // took precedence until now.
    EXPECT_EQ(c.value(QStringLiteral("name")).toString(), QStringLiteral("Den"));
    EXPECT_EQ(c.value(QStringLiteral("description")).toString(), QStringLiteral("Books in the attic"));
    EXPECT_EQ(c.value(QStringLiteral("share_location")), QJsonValue(true));
    EXPECT_EQ(c.value(QStringLiteral("show_borrowed_books")), QJsonValue(false));
    EXPECT_EQ(PreferencesStore::instance().getString(QStringLiteral("ffi_library_name")), QStringLiteral("Den"));
}

// Follows one key through a whole update with a core and a server present: it may end up in the
// secure store, but not in the preferences, the configuration or the log.
TEST_F(NativeAccountTest, ProfileKeysStayInTheSecureStore) {
    const QJsonObject update{{QStringLiteral("api_keys"), QJsonObject{{QStringLiteral("google_books"), QStringLiteral("gb-secret-key")}}},
                             {QStringLiteral("fallback_preferences"), QJsonObject{{QStringLiteral("google_books"), true}}}};
    const HttpResponse r = test_support::waitFor(_api->updateProfile(update));
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(parsed(secureValue(QStringLiteral("ffi_api_keys")).value_or(QString())),
              (QJsonObject{{QStringLiteral("google_books"), QStringLiteral("gb-secret-key")}}));
    EXPECT_FALSE(PreferencesStore::instance().containsKey(QStringLiteral("ffi_api_keys")));
    const QJsonObject config = objectOf(test_support::waitFor(_api->getLibraryConfig()));
    // The whole configuration is searched as text, so the key would be found under any field name
    // and at any depth.
    EXPECT_FALSE(QJsonDocument(config).toJson().contains("gb-secret-key"));
    for (const QString& line : test_support::LogCapture::lines()) EXPECT_FALSE(line.contains(QStringLiteral("gb-secret-key")));
}

// Checks the path from a profile update to the core: keys and sources are handed over as search
// settings, which the test reads back from the core itself and not from the service.
TEST_F(NativeAccountTest, ProfileUpdatesHandTheSearchSettingsToTheCore) {
    // B and C are stored beforehand, so the update below has one key to clear and one to leave
    // alone.
    test_support::waitFor(AuthService::storage().write(QStringLiteral("ffi_api_keys"), QStringLiteral(R"({"B":"kb","C":"kc"})")));
    test_support::waitFor(_api->updateProfile(QJsonObject{
        {QStringLiteral("api_keys"), QJsonObject{{QStringLiteral("A"), QStringLiteral("ka")}, {QStringLiteral("B"), QString()}}},
        {QStringLiteral("fallback_preferences"), QJsonObject{{QStringLiteral("inventaire"), false}, {QStringLiteral("odd"), QStringLiteral("yes")}}}}));
    corewire::CoreSearchSettings settings = test_support::waitFor(test_support::core().getSearchSettings());
    // find() returns a pointer that is null for a missing key. The ASSERT form ends the test
    // before the next line would dereference it.
    ASSERT_NE(settings.apiKeys.find("A"), nullptr);
    EXPECT_EQ(*settings.apiKeys.find("A"), "ka");
    // B went out as the empty text: the core keeps no key for it.
    EXPECT_TRUE(settings.apiKeys.find("B") == nullptr || settings.apiKeys.find("B")->empty());
    ASSERT_NE(settings.fallbackPreferences.find("inventaire"), nullptr);
    EXPECT_FALSE(*settings.fallbackPreferences.find("inventaire"));
    // The value of "odd" is the text "yes" and not a boolean, so it is dropped and not converted
    // to true.
    EXPECT_EQ(settings.fallbackPreferences.find("odd"), nullptr);
    EXPECT_EQ(parsed(secureValue(QStringLiteral("ffi_api_keys")).value_or(QString())),
              (QJsonObject{{QStringLiteral("A"), QStringLiteral("ka")}, {QStringLiteral("C"), QStringLiteral("kc")}}));

    // An update without keys or sources leaves the core's search settings alone.
    test_support::waitFor(_api->updateProfile(QJsonObject{{QStringLiteral("description"), QStringLiteral("Attic")}}));
    // Compares the complete settings with the earlier copy, so a list that was emptied or replaced
    // by mistake would show up.
    EXPECT_EQ(test_support::waitFor(test_support::core().getSearchSettings()), settings);
}

// The server chooses the ids, so only their presence is checked. The last line reads the name back
// through getLibraryConfig() to show that the setup took effect.
TEST_F(NativeAccountTest, SetupStoresTheIdsTheServerGives) {
    const HttpResponse r = test_support::waitFor(_api->setup(QStringLiteral("Den")));
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(objectOf(r).value(QStringLiteral("success")), QJsonValue(true));
    EXPECT_TRUE(secureValue(QStringLiteral("user_id")).has_value());
    EXPECT_TRUE(secureValue(QStringLiteral("library_id")).has_value());
    EXPECT_EQ(PreferencesStore::instance().getString(QStringLiteral("ffi_profile_type")), QStringLiteral("individual"));
    EXPECT_EQ(objectOf(test_support::waitFor(_api->getLibraryConfig())).value(QStringLiteral("name")).toString(), QStringLiteral("Den"));
}
TEST_F(NativeAccountTest, ExportedDataImportsBack) {
    // Adds the book through the server's own route, so that the export has something recognisable
    // that did not pass through the service under test.
    HttpClient local({QStringLiteral("http://127.0.0.1:%1").arg(_port)});
    test_support::waitFor(local.post(QStringLiteral("/api/books"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Persuasion")}}));
    const HttpResponse exported = test_support::waitFor(_api->exportData());
    EXPECT_EQ(exported.statusCode, 200);
    EXPECT_TRUE(exported.rawBody.contains("Persuasion"));
    const HttpResponse csv = test_support::waitFor(_api->exportCsv());
    EXPECT_EQ(csv.statusCode, 200);
    EXPECT_TRUE(csv.rawBody.contains("Persuasion"));
    // Feeds the exported bytes back unchanged, into a library that still holds the same book. That
    // must not count as an error.
    const HttpResponse imported = test_support::waitFor(_api->importBackup(exported.rawBody));
    EXPECT_EQ(imported.statusCode, 200);
    // This is valid JSON, so it passes the local check and is sent. The refusal with 422 comes
    // from the server, which does not accept the format name.
    const HttpResponse refused = test_support::waitFor(_api->importBackup(QByteArray(R"({"format":"elsewhere","books":[]})")));
    EXPECT_EQ(refused.statusCode, 422);
    EXPECT_EQ(objectOf(refused).value(QStringLiteral("error")).toString(), QStringLiteral("incompatible_backup"));
}

// A reset must remove the books and report a failure of the core as a response. The book is
// created first, since an empty library would pass the later check without any reset.
TEST_F(NativeAccountTest, ResetWipesTheLibraryThroughTheCore) {
    HttpClient local({QStringLiteral("http://127.0.0.1:%1").arg(_port)});
    test_support::waitFor(local.post(QStringLiteral("/api/books"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Emma")}}));
    const HttpResponse r = test_support::waitFor(_api->resetApp());
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(r.request.path, QStringLiteral("/api/reset"));
    EXPECT_EQ(objectOf(r).value(QStringLiteral("success")), QJsonValue(true));
    EXPECT_FALSE(objectOf(r).value(QStringLiteral("message")).toString().isEmpty());
    // Uses the export as proof, because it reads the library itself and not the answer of the
    // reset.
    EXPECT_FALSE(test_support::waitFor(_api->exportData()).rawBody.contains("Emma"));

    // Has to come last: once the backend is shut down, the steps above could no longer run. The
    // reset then answers 500 with success set to false and does not throw.
    test_support::waitFor(core_api::shutdownBackendFfi());
    const HttpResponse failed = test_support::waitFor(_api->resetApp());
    EXPECT_EQ(failed.statusCode, 500);
    EXPECT_EQ(objectOf(failed).value(QStringLiteral("success")), QJsonValue(false));
}

// HTTP mode with an account. The inherited fixture provides _api, _tokens and the credentials
// kUser and kPassword.
class HttpAccountTest : public api_test::HttpApiTest {};

// Follows the order a user goes through: wrong password, setup of the second factor, its
// confirmation, refusal of the password alone, and finally login with a code. Each step depends on
// the state the one before left on the server.
TEST_F(HttpAccountTest, LoginWithAndWithoutASecondFactor) {
    // SetUp logged in with the password alone; a wrong one is refused.
    try {
        test_support::waitFor(_api->login(QString::fromLatin1(kUser), QStringLiteral("wrong")));
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const HttpError& e) {
        // Makes sure that a response exists before it is dereferenced; an error without one ends
        // the test here.
        ASSERT_TRUE(e.response());
        EXPECT_EQ(e.response()->statusCode, 401);
    }
    // The failed login must not have disturbed the existing session, so the earlier token still
    // identifies the user.
    EXPECT_EQ(objectOf(test_support::waitFor(_api->getMe())).value(QStringLiteral("username")).toString(), QString::fromLatin1(kUser));

    const QString secret = objectOf(test_support::waitFor(_api->setup2Fa())).value(QStringLiteral("secret")).toString();
    ASSERT_FALSE(secret.isEmpty());
    // The second factor is confirmed by a code computed from the secret that setup2Fa() returned.
    // Only after this does the server ask for it at login.
    EXPECT_EQ(test_support::waitFor(_api->verify2Fa(secret, api_test::totpNow(secret))).statusCode, 200);

    try {
        test_support::waitFor(_api->login(QString::fromLatin1(kUser), QString::fromLatin1(kPassword)));
        ADD_FAILURE() << "no second factor asked";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::BadResponse);
        ASSERT_TRUE(e.response());
        // The password is right this time, so the answer is 403 with mfa_required and not the 401
        // of a wrong password. A client can tell from this that it should ask for a code.
        EXPECT_EQ(e.response()->statusCode, 403);
        EXPECT_EQ(objectOf(*e.response()).value(QStringLiteral("error")).toString(), QStringLiteral("mfa_required"));
    }
    // The code just used for the confirmation counts once; the next step's is accepted too.
    const HttpResponse r = test_support::waitFor(
        _api->loginMfa(QString::fromLatin1(kUser), QString::fromLatin1(kPassword), api_test::totpNow(secret, 1)));
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_FALSE(objectOf(r).value(QStringLiteral("token")).toString().isEmpty());
}

// Runs setup, profile update, rename and reset in turn, with the server as the keeper of the
// configuration.
TEST_F(HttpAccountTest, ConfigProfileAndReset) {
    EXPECT_EQ(test_support::waitFor(_api->setup(QStringLiteral("Den"))).statusCode, 200);
    EXPECT_TRUE(secureValue(QStringLiteral("user_id")).has_value());
    EXPECT_EQ(test_support::waitFor(_api->updateProfile(QJsonObject{{QStringLiteral("description"), QStringLiteral("Attic")}})).statusCode, 200);
    EXPECT_EQ(test_support::waitFor(_api->updateLibraryConfig(QStringLiteral("Study"))).statusCode, 200);
    QJsonObject c = objectOf(test_support::waitFor(_api->getLibraryConfig()));
    // Den from the setup was replaced by Study, while the description from the profile update
    // stayed: the rename touches only the name.
    EXPECT_EQ(c.value(QStringLiteral("name")).toString(), QStringLiteral("Study"));
    EXPECT_EQ(c.value(QStringLiteral("description")).toString(), QStringLiteral("Attic"));

    const HttpResponse reset = test_support::waitFor(_api->resetApp());
    EXPECT_EQ(reset.statusCode, 200);
    EXPECT_EQ(objectOf(reset).value(QStringLiteral("success")), QJsonValue(true));
    // The configuration can still be read after the reset. The check asks only that the old
    // description is gone and leaves open what takes its place.
    c = objectOf(test_support::waitFor(_api->getLibraryConfig()));
    EXPECT_NE(c.value(QStringLiteral("description")).toString(), QStringLiteral("Attic"));
}

}  // namespace

namespace {

// The MCP configuration reaches the library as its owner: over loopback, the in-process
// server hands its owner secret to the application, which presents it, and to nobody else.
TEST_F(NativeAccountTest, TheMcpConfigHandsTheOwnerSecretToTheApplicationOnly) {
    const HttpResponse r = test_support::waitFor(_api->getMcpConfig());
    ASSERT_EQ(r.statusCode, 200);
    // config_json is a JSON document stored as text inside the JSON reply, so it is parsed a
    // second time. A missing level gives an empty object, and the checks below then fail in the
    // ordinary way.
    const QJsonObject server = parsed(objectOf(r).value(QStringLiteral("config_json")).toString())
                                   .value(QStringLiteral("mcpServers"))
                                   .toObject()
                                   .value(QStringLiteral("shelvio"))
                                   .toObject();
    EXPECT_EQ(server.value(QStringLiteral("url")).toString(), QStringLiteral("http://127.0.0.1:%1").arg(_port));
    const QString secret = test_support::waitFor(core_api::localServerOwnerSecret());
    // The length is asserted first because an empty text is contained in every string, which would
    // make the later searches for the secret meaningless.
    ASSERT_EQ(secret.size(), 64);
    EXPECT_EQ(server.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Authorization")).toString(),
              QStringLiteral("Bearer ") + secret);
    // The application's own requests to its server carry the secret; its replies do not keep it.
    EXPECT_FALSE(r.request.header("Authorization").has_value());
    // This client is given no header by the test and uses the other loopback name, yet the owner
    // route answers 200. The secret is therefore added for localhost as well as for 127.0.0.1.
    HttpClient own({QStringLiteral("http://localhost:%1").arg(_port)});
    EXPECT_EQ(test_support::waitFor(own.get(QStringLiteral("/api/peers"))).statusCode, 200);

    // Another process of this machine, without the secret, gets neither it nor an owner route.
    for (const char* path : {"/api/integrations/mcp-config", "/api/peers", "/api/export"}) {
        HttpClient stranger({QStringLiteral("http://127.0.0.1:%1").arg(_port)});
        HttpRequest request;
        request.path = QString::fromLatin1(path);
        // Setting the header by hand stands for a foreign process. The expected 403 also shows
        // that the client keeps a given Authorization value and does not replace it with the owner
        // secret.
        request.setHeader("Authorization", "Bearer not-the-owner");
        try {
            test_support::waitFor(stranger.send(request));
            ADD_FAILURE() << path << " answered a stranger";
        } catch (const HttpError& e) {
            ASSERT_TRUE(e.response()) << path;
            EXPECT_EQ(e.response()->statusCode, 403) << path;
            // A refusal must not give away the secret in its body either.
            EXPECT_FALSE(e.response()->rawBody.contains(secret.toUtf8())) << path;
        }
    }
    // The secret was handed out and used above, so this final search covers the log lines of all
    // those requests.
    for (const QString& line : test_support::LogCapture::lines()) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

// HTTP mode keeps its login: the logged-in token is the proof, and the configuration carries it.
TEST_F(HttpAccountTest, TheMcpConfigCarriesTheLoggedInToken) {
    const HttpResponse r = test_support::waitFor(_api->getMcpConfig());
    ASSERT_EQ(r.statusCode, 200);
    const QJsonObject server = parsed(objectOf(r).value(QStringLiteral("config_json")).toString())
                                   .value(QStringLiteral("mcpServers"))
                                   .toObject()
                                   .value(QStringLiteral("shelvio"))
                                   .toObject();
    // In HTTP mode the address is the one the service was configured with, not the local port used
    // in native mode.
    EXPECT_EQ(server.value(QStringLiteral("url")).toString(), baseUrl());
    // The login made in SetUp has already stored the token, so the optional can be dereferenced
    // here.
    EXPECT_EQ(server.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Authorization")).toString(),
              QStringLiteral("Bearer ") + *_tokens.token);
}

}  // namespace
