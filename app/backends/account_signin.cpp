// The sign-in and the second factor of AccountBackend: a core server's in HTTP mode, local with
// the core in this process, which has no users.

#include "backends/http_account_backend.h"
#include "backends/native_account_backend.h"

#include <QJsonObject>

#include "backends/backend_error.h"
#include "backends/http_backend_json.h"
#include "platform/http_types.h"
#include "services/api_service.h"
#include "utils/random_digits.h"

namespace {

// One text for the three second-factor calls that fail when the core runs in this process, so the
// user reads the same explanation from each.
const QString kNeedsServer =
    QStringLiteral("Two-factor authentication requires a server connection. Please configure a backend server.");

std::optional<int> integerOf(const QJsonValue& v) {
    if (!v.isDouble() || v.toDouble() != static_cast<double>(v.toInteger())) return std::nullopt;
    return static_cast<int>(v.toInteger());
}

// Only status 200 counts as signed in. With another status the body is not read, and the user gets
// the caller's fixed text.
LoginResult signedInOr(const HttpResponse& reply, const char* refusal) {
    if (reply.statusCode != 200) return {LoginResult::Outcome::Refused, {}, QLatin1String(refusal)};
    const QJsonObject body = http_backend::objectOf(reply);
    return {LoginResult::Outcome::SignedIn, body.value(QStringLiteral("token")).toString(),
            body.value(QStringLiteral("message")).toString()};
}

// A refusal the server answered with, or nothing when the failure is another one.
std::optional<LoginResult> refusalOf(const HttpError& e) {
    // Without a response the server never answered, for example because the connection failed.
    // That says nothing about the credentials, so it is not a refusal.
    const std::optional<HttpResponse>& reply = e.response();
    if (!reply) return std::nullopt;
    const QJsonObject body = http_backend::objectOf(*reply);
    const QString message = body.value(QStringLiteral("message")).toString();
    // Both the status and the error code must match. A 403 with another error falls through to the
    // end and stays a failure, so the user is not asked for a code that would not help.
    if (reply->statusCode == 403 && body.value(QStringLiteral("error")) == QJsonValue(QStringLiteral("mfa_required"))) {
        return LoginResult{LoginResult::Outcome::CodeRequired, {}, message};
    }
    if (reply->statusCode == 401) return LoginResult{LoginResult::Outcome::Refused, {}, message};
    // A 500, say, ends here: nothing is returned and signIn() raises the original error again.
    return std::nullopt;
}

}  // namespace

QString NativeAccountBackend::makeLocalSessionToken() { return QStringLiteral("dsk_offline_tkn") + randomDigits(32); }

// The credentials are ignored, and no request is made. Each call makes a new token.
QCoro::Task<LoginResult> NativeAccountBackend::login(QString, QString) {
    co_return LoginResult{LoginResult::Outcome::SignedIn, makeLocalSessionToken(), QStringLiteral("Local mode - no auth needed")};
}

// The throw reaches the caller on awaiting the task, since the co_return after it makes this a
// coroutine.
QCoro::Task<LoginResult> NativeAccountBackend::loginMfa(QString, QString, QString) {
    throw BackendError(BackendError::Kind::Unsupported, kNeedsServer);
    co_return {};
}

// A fixed user, the same on each call. Both ids stay empty and both flags false, so callers must
// not count on an id in this mode.
QCoro::Task<std::optional<UserInfo>> NativeAccountBackend::getMe() {
    UserInfo me;
    me.username = QStringLiteral("offline_user");
    me.role = QStringLiteral("admin");
    co_return me;
}

QCoro::Task<SecondFactorSetup> NativeAccountBackend::setup2Fa() {
    throw BackendError(BackendError::Kind::Unsupported, kNeedsServer);
    co_return {};
}

QCoro::Task<> NativeAccountBackend::verify2Fa(QString, QString) {
    throw BackendError(BackendError::Kind::Unsupported, kNeedsServer);
    co_return;
}

namespace {

// After a sign-in the server's login-free health probe says which library it is.
QCoro::Task<LoginResult> signIn(ApiService& api, HttpRequest request, const char* refusal) {
    // Declared outside the try because it is used after it; it is filled whenever control gets
    // past the catch.
    std::optional<HttpResponse> reply;
    try {
        reply = co_await api.sendCredentials(std::move(request));
    } catch (const HttpError& e) {
        const std::optional<LoginResult> refused = refusalOf(e);
        // The bare throw passes on the same HttpError, with its response, instead of a copy.
        if (!refused) throw;
        co_return *refused;
    }
    // Stands outside the try so that an HttpError from this step is not mistaken for a refused
    // password. It is awaited before the result is given, so the library is asked for before the
    // caller goes on.
    co_await api.learnBackendLibrary();
    co_return signedInOr(*reply, refusal);
}

}  // namespace

QCoro::Task<LoginResult> HttpAccountBackend::login(QString username, QString password) {
    HttpRequest r = http_backend::request(
        "POST", QStringLiteral("/api/auth/login"),
        QJsonObject{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}});
    // A 401 comes back as Refused and a 403 with "mfa_required" as CodeRequired. After the latter
    // the caller goes on with loginMfa(), which needs the user name and password again, as nothing
    // is remembered between the two calls.
    co_return co_await signIn(_api, std::move(r), "Invalid credentials");
}

QCoro::Task<LoginResult> HttpAccountBackend::loginMfa(QString username, QString password, QString code) {
    HttpRequest r = http_backend::request("POST", QStringLiteral("/api/auth/login-mfa"),
                                          QJsonObject{{QStringLiteral("username"), username},
                                                      {QStringLiteral("password"), password},
                                                      {QStringLiteral("code"), code}});
    co_return co_await signIn(_api, std::move(r), "Invalid code");
}

QCoro::Task<std::optional<UserInfo>> HttpAccountBackend::getMe() {
    HttpRequest r = http_backend::request("GET", QStringLiteral("/api/auth/me"));
    const HttpResponse reply = co_await _api.sendToCore(std::move(r));
    // The body must be known to exist and to be an object before it is read below. A reply that
    // fails this gives no user, whereas an exception from the send goes on to the caller.
    if (reply.statusCode != 200 || !reply.body || !reply.body->isObject()) co_return std::nullopt;
    const QJsonObject body = reply.body->toObject();
    UserInfo me;
    me.username = body.value(QStringLiteral("username")).toString();
    me.role = body.value(QStringLiteral("role")).toString();
    me.userId = integerOf(body.value(QStringLiteral("user_id")));
    me.libraryId = integerOf(body.value(QStringLiteral("library_id")));
    // A missing flag, or one that is not a boolean, reads as false.
    me.hasPassword = body.value(QStringLiteral("has_password")).toBool(false);
    me.mfaEnabled = body.value(QStringLiteral("mfa_enabled")).toBool(false);
    co_return me;
}

QCoro::Task<SecondFactorSetup> HttpAccountBackend::setup2Fa() {
    HttpRequest r = http_backend::request("POST", QStringLiteral("/api/auth/2fa/setup"));
    // Goes the way of the credentials, as the sign-in does, because the answer carries the secret.
    const HttpResponse reply = co_await _api.sendCredentials(std::move(r));
    const QJsonObject body = http_backend::objectOf(reply);
    co_return SecondFactorSetup{body.value(QStringLiteral("secret")).toString(), body.value(QStringLiteral("qr_code")).toString()};
}

// The secret comes from the caller, who must keep the one setup2Fa() returned until the code is
// entered; this class does not store it.
QCoro::Task<> HttpAccountBackend::verify2Fa(QString secret, QString code) {
    HttpRequest r = http_backend::request("POST", QStringLiteral("/api/auth/2fa/verify"),
                                          QJsonObject{{QStringLiteral("secret"), secret}, {QStringLiteral("code"), code}});
    // The reply is not looked at: success means that the send did not throw.
    co_await _api.sendCredentials(std::move(r));
}
