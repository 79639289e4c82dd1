// Login for HTTP mode: the standalone server hands out bearer tokens here and checks them on
// every other route (see HttpServer::setLoginRequired). The application's in-process server has
// no users, so nobody logs in there.

#include <nlohmann/json.hpp>

#include <string>

#include "account_route_parts.h"
#include "core/auth/auth_store.h"
#include "core/db/database.h"
#include "core/runtime/runtime.h"
#include "json_util.h"
#include "route_db.h"
#include "route_table.h"

namespace core::http {

using nlohmann::json;

namespace {

// Builds an AuthStore on the session that inTransaction() supplies, runs `work` on it and returns
// its result. Steps that belong together, such as finding the user and then changing that user's
// data, go into one `work` so that they share the session.
template <typename Work>
auto withAuth(Runtime& rt, Work&& work) {
    return inTransaction(
        rt, [](DbSession& session, Database& db) { return auth::AuthStore(session, db.path()); },
        std::forward<Work>(work));
}

// Refuses the request with an error naming the missing field. Handlers call this field by field,
// so the first one missing is the one reported.
std::string requiredText(const json& body, const char* key) {
    const auto v = textField(body, key).value;
    if (!v) throw badRequest(std::string(key) + " is required");
    return *v;
}

// Translates each login result into a status and an `error` code that clients can tell apart, as
// 401 stands for two different failures. outcome.user is read only for Ok and has to be set there.
// The switch has no default: a new LoginResult without a case of its own would leave the response
// unwritten.
void answerLogin(Response& res, const auth::LoginOutcome& outcome) {
    switch (outcome.result) {
        case auth::LoginResult::Ok:
            sendJson(res, 200, {{"token", outcome.token},
                                {"username", outcome.user->username},
                                {"role", outcome.user->role},
                                {"user_id", outcome.user->id}});
            return;
        case auth::LoginResult::MfaRequired:
            sendJson(res, 403, {{"error", "mfa_required"}, {"message", "A second-factor code is required"}});
            return;
        case auth::LoginResult::InvalidCredentials:
            sendJson(res, 401, {{"error", "invalid_credentials"}, {"message", "Invalid user name or password"}});
            return;
        case auth::LoginResult::InvalidCode:
            sendJson(res, 401, {{"error", "invalid_code"}, {"message", "Invalid second-factor code"}});
            return;
        case auth::LoginResult::Locked:
            // The wait is given in the header, in the message and as a number in the body, all
            // from the same value.
            res.headers.emplace_back("Retry-After", std::to_string(outcome.retryAfterSeconds));
            sendJson(res, 429,
                     {{"error", "too_many_attempts"},
                      {"message", "Too many failed attempts; try again in " + std::to_string(outcome.retryAfterSeconds) +
                                      " seconds"},
                      {"retry_after", outcome.retryAfterSeconds}});
            return;
    }
}

// A login turned away while too many wait for their password check; not a failed attempt.
void answerBusy(Response& res, const auth::LoginsBusy& busy) {
    // Asks the client to come back after one second; unlike the 429 above, this does not depend on
    // earlier attempts.
    res.headers.emplace_back("Retry-After", "1");
    sendJson(res, 503, {{"error", "busy"}, {"message", busy.what()}});
}

// Passes no second-factor code; on "mfa_required" the client sends its credentials again, with the
// code, to the login-mfa route. logIn() takes the database itself, so the call is not wrapped in
// withAuth().
void login(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const std::string username = requiredText(body, "username");
    const std::string password = requiredText(body, "password");
    try {
        answerLogin(res, auth::logIn(*rt.database(), username, password, std::nullopt, req.remoteAddr));
    } catch (const auth::LoginsBusy& busy) {
        answerBusy(res, busy);
    }
}

// Takes name and password again together with the code, because login() keeps nothing from the
// first step that this request could refer to.
void loginMfa(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const std::string username = requiredText(body, "username");
    const std::string password = requiredText(body, "password");
    const std::string code = requiredText(body, "code");
    try {
        answerLogin(res, auth::logIn(*rt.database(), username, password, code, req.remoteAddr));
    } catch (const auth::LoginsBusy& busy) {
        answerBusy(res, busy);
    }
}

// The logged-in user of the request; 401 without one.
auth::User currentUser(auth::AuthStore& store, const Request& req) {
    // A missing header, a header without a bearer token and a token that matches no user all end
    // in the same 401, so the answer does not tell them apart.
    const auto header = req.header("authorization");
    const auto token = header ? auth::bearerToken(*header) : std::nullopt;
    const auto user = token ? store.userForToken(*token) : std::nullopt;
    if (!user) throw HttpError(401, "not logged in");
    return *user;
}

void me(Runtime& rt, const Request& req, Response& res) {
    // The user is returned by value, so the answer can be built after the store is gone.
    const auth::User user = withAuth(rt, [&](auth::AuthStore& store) { return currentUser(store, req); });
    sendJson(res, 200, {{"username", user.username},
                        {"role", user.role},
                        {"user_id", user.id},
                        {"library_id", 1},
                        {"has_password", true},
                        {"mfa_enabled", user.mfaEnabled}});
}

void logout(Runtime& rt, const Request& req, Response& res) {
    const auto header = req.header("authorization");
    const auto token = header ? auth::bearerToken(*header) : std::nullopt;
    withAuth(rt, [&](auth::AuthStore& store) {
        // Called for its exception only: it throws unless the token belongs to a user, which is
        // also what makes dereferencing `token` on the next line valid.
        currentUser(store, req);
        store.logout(*token);
    });
    sendJson(res, 200, {{"message", "Logged out"}});
}

// Starts the setup and returns the secret to the client; the second factor is reported as enabled
// only once verifyMfa() has accepted a code for it.
void setupMfa(Runtime& rt, const Request& req, Response& res) {
    const std::string secret =
        withAuth(rt, [&](auth::AuthStore& store) { return store.beginMfaSetup(currentUser(store, req).id); });
    sendJson(res, 200, {{"secret", secret}});
}

void verifyMfa(Runtime& rt, const Request& req, Response& res) {
    // The body is checked before the login, so a request lacking both gets the error about its
    // body.
    const json body = parseObjectBody(req.body);
    const std::string secret = requiredText(body, "secret");
    const std::string code = requiredText(body, "code");
    // The client sends the secret back along with the code, and confirmMfa() receives both for the
    // logged-in user. False means the code was not accepted and becomes a 401 with the same
    // "invalid_code" as a failed login.
    const bool enabled = withAuth(
        rt, [&](auth::AuthStore& store) { return store.confirmMfa(currentUser(store, req).id, secret, code); });
    if (!enabled) {
        sendJson(res, 401, {{"error", "invalid_code"}, {"message", "The code does not match the secret being set up"}});
        return;
    }
    sendJson(res, 200, {{"message", "Two-factor authentication enabled"}, {"mfa_enabled", true}});
}

}  // namespace

void registerAuthRoutes(RouteTable& table) {
    // Loopback-only on the application's own server; the standalone server opens them to every
    // caller, since they are how a caller off the machine gets its token.
    table.add(Method::Post, "/api/auth/login", Exposure::LoopbackOnly, guarded<login>);
    // Handlers are passed to guarded as template arguments, so a new one should take the same
    // parameters: Runtime&, const Request& and Response&.
    table.add(Method::Post, "/api/auth/login-mfa", Exposure::LoopbackOnly, guarded<loginMfa>);
    table.add(Method::Get, "/api/auth/me", Exposure::LoopbackOnly, guarded<me>);
    table.add(Method::Post, "/api/auth/logout", Exposure::LoopbackOnly, guarded<logout>);
    table.add(Method::Post, "/api/auth/2fa/setup", Exposure::LoopbackOnly, guarded<setupMfa>);
    table.add(Method::Post, "/api/auth/2fa/verify", Exposure::LoopbackOnly, guarded<verifyMfa>);
}

}  // namespace core::http
