#pragma once

// Logins of the standalone server: users with crypto_pwhash password strings, random bearer
// tokens kept only as hashes, an optional TOTP second factor whose secret is sealed under a key
// file beside the database (kKeyFileName, mode 0600), and a per-name slow-down of failed
// attempts per name and caller address. Works inside the caller's session; logIn() below runs
// a login with the password hash outside any session, so a login never holds the database.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace core {
class Database;
class DbSession;
}

namespace core::auth {

inline constexpr const char* kKeyFileName = "auth.kek";
// Failures allowed before the first lock; each later failure doubles the lock, up to the cap.
inline constexpr int kFreeFailures = 5;
inline constexpr int64_t kFirstLockSeconds = 30;
inline constexpr int64_t kMaxLockSeconds = 900;
// Rows of failed attempts kept at most; the oldest unlocked ones go first.
inline constexpr int64_t kMaxFailureRows = 10000;
inline constexpr int64_t kDefaultSessionLifetimeSeconds = 30 * 24 * 3600;
// Logins whose password check waits or runs, at most: in all, and from one caller address.
// Each holds a server worker meanwhile, so the total stays below the server's fewest workers.
inline constexpr size_t kMaxWaitingLogins = 8;
inline constexpr size_t kMaxWaitingLoginsPerAddress = 4;

struct AuthSettings {
    // Seconds since 1970, UTC.
    std::function<int64_t()> clock;
    // crypto_pwhash cost of new password hashes.
    unsigned long long opsLimit;
    size_t memLimit;
    // How long a login token stays valid.
    int64_t sessionLifetimeSeconds = kDefaultSessionLifetimeSeconds;
    int64_t maxFailureRows = kMaxFailureRows;
    size_t maxWaitingLogins = kMaxWaitingLogins;
    size_t maxWaitingLoginsPerAddress = kMaxWaitingLoginsPerAddress;
};

// Thrown by a login when as many logins wait for their password check as the settings allow
// (in all, or from its caller address); the login is not counted as a failure.
class LoginsBusy final : public std::runtime_error {
public:
    LoginsBusy() : std::runtime_error("too many logins are waiting; try again shortly") {}
};

// The system clock and the interactive cost.
AuthSettings defaultAuthSettings();
// Process-wide: what the server's routes use. Tests swap in their clock and a low cost.
AuthSettings currentAuthSettings();
void setAuthSettings(AuthSettings settings);

struct User {
    int64_t id = 0;
    std::string username;
    std::string role;
    bool mfaEnabled = false;
};

enum class LoginResult : uint8_t { Ok, MfaRequired, InvalidCredentials, InvalidCode, Locked };

// What a login reads before the password is checked: the lock of the name and caller, the
// user's row. Opaque to callers.
struct LoginStart;

struct LoginOutcome {
    LoginResult result = LoginResult::InvalidCredentials;
    std::string token;               // Ok only
    int64_t retryAfterSeconds = 0;   // Locked only
    std::optional<User> user;        // Ok only
};

// The bearer token of an "Authorization" header value; nothing for another scheme.
std::optional<std::string> bearerToken(const std::string& headerValue);

class AuthStore final {
public:
    AuthStore(DbSession& session, std::filesystem::path dbPath, AuthSettings settings = currentAuthSettings());

    // Throws for an empty name or password, or a name already taken.
    int64_t createUser(const std::string& username, const std::string& password, const std::string& role = "admin");
    bool hasUsers();

    // Without `code`, a user with a second factor gets MfaRequired (a correct password is not
    // a success yet). Every refusal but MfaRequired counts as a failure of that name from that
    // caller address. Hashes inside the caller's session: servers use logIn() instead.
    LoginOutcome login(const std::string& username, const std::string& password,
                       const std::optional<std::string>& code = std::nullopt, const std::string& address = {});
    // The two halves of a login around the password check (see logIn()).
    LoginStart beginLogin(const std::string& username, const std::string& address);
    LoginOutcome finishLogin(const LoginStart& start, bool passwordOk, const std::optional<std::string>& code);
    // Nothing once the token's lifetime has passed.
    std::optional<User> userForToken(const std::string& token);
    std::optional<User> user(int64_t id);
    void logout(const std::string& token);

    // A new secret (base32) waiting for its first code; replaces any waiting one.
    std::string beginMfaSetup(int64_t userId);
    // Turns the second factor on when `secret` is the waiting one and `code` is one of its codes.
    bool confirmMfa(int64_t userId, const std::string& secret, const std::string& code);

private:
    struct Row;
    std::optional<Row> findRow(const std::string& username);
    std::optional<int64_t> lockedFor(const std::string& username, const std::string& address, int64_t now);
    void recordFailure(const std::string& username, const std::string& address, int64_t now);
    std::string startSession(int64_t userId);

    DbSession& _session;
    std::filesystem::path _dbPath;
    AuthSettings _settings;
};

struct LoginStart {
    std::string username;
    std::string address;
    int64_t now = 0;
    std::optional<int64_t> lockedFor;
    bool known = false;
    std::string passwordHash;  // the user's, or a decoy of the same cost for an unknown name
    std::optional<std::string> mfaSecret;
    std::optional<int64_t> mfaLastStep;
    User user;
};

// True when `password` matches the crypto_pwhash string `hash`; slow by design.
bool verifyPassword(const std::string& hash, const std::string& password);

// A whole login against `db`: reads in one short session, checks the password with no session
// held, writes the outcome in one short transaction. Throws LoginsBusy when too many wait.
LoginOutcome logIn(Database& db, const std::string& username, const std::string& password,
                   const std::optional<std::string>& code, const std::string& address,
                   AuthSettings settings = currentAuthSettings());

}  // namespace core::auth
