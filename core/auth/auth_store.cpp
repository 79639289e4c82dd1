/*
 * Decides logins and keeps users, sessions and failed attempts in the database. A login takes a
 * place in HashThreads, reads the lock and the user into a LoginStart, has the password checked on
 * a hashing thread, then records a failure or opens a session. logIn() gives its database session
 * back during the slow check, so finishLogin() may act on values older than the row it updates. A
 * second factor takes two calls to set up: one stores a pending secret, the other activates it
 * once a code from it is shown.
 */
#include "auth_store.h"

#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <algorithm>
#include <mutex>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>
#include <stdexcept>
#include <vector>

#include "core/crypto/base64.h"
#include "core/crypto/key_file.h"
#include "core/db/books_store.h"  // utcNowText
#include "core/db/database.h"
#include "totp.h"

namespace core::auth {

namespace fs = std::filesystem;

namespace {

using crypto::ensureSodium;
using crypto::fromBase64;
using crypto::toBase64;

constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr size_t kNonceBytes = crypto_secretbox_NONCEBYTES;
constexpr size_t kSecretBytes = 20;  // RFC 4226's recommended HMAC-SHA-1 key length
constexpr size_t kTokenBytes = 32;
constexpr const char* kTokenPrefix = "svt_";

// Must be held around each use of settingsSlot(). Both are function-local statics, built on first
// use, so they work whatever the order of static initialisation.
std::mutex& settingsMutex() {
    static std::mutex m;
    return m;
}

AuthSettings& settingsSlot() {
    static AuthSettings s = defaultAuthSettings();
    return s;
}

// Owns secret bytes and zero-fills them when it goes out of scope, also when an exception passes.
// The vector constructor moves its argument in, so the buffer handed over is the one wiped;
// copying is deleted so that no second buffer appears.
struct Wiped {
    std::vector<uint8_t> bytes;
    explicit Wiped(size_t n) : bytes(n) {}
    explicit Wiped(std::vector<uint8_t> b) : bytes(std::move(b)) {}
    ~Wiped() { sodium_memzero(bytes.data(), bytes.size()); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
};

// Hex of an unkeyed 32-byte hash, so the same token gives the same 64 characters and can be looked
// up by equality. A fast hash without salt is enough here because tokens carry 256 random bits,
// unlike passwords.
std::string tokenHash(const std::string& token) {
    std::array<uint8_t, crypto_generichash_BYTES> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const uint8_t*>(token.data()), token.size(),
                       nullptr, 0);
    // sodium_bin2hex also writes a terminating zero, which needs the extra character and is
    // dropped again below.
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

// The key belongs to the database in the same folder: if the database is moved without it, the
// sealed secrets cannot be opened.
fs::path keyFile(const fs::path& dbPath) { return dbPath.parent_path() / kKeyFileName; }

// The sealing key of the second-factor secrets, created on first use.
std::array<uint8_t, kKeyBytes> loadOrCreateKey(const fs::path& file) {
    std::array<uint8_t, kKeyBytes> key{};
    {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            in.read(reinterpret_cast<char*>(key.data()), key.size());
            if (in.gcount() == static_cast<std::streamsize>(key.size())) return key;
            // A file too short for a key is an error and is not replaced, since a fresh key could
            // not open the secrets sealed under the old one.
            throw std::runtime_error("the login key file is damaged");
        }
    }
    crypto_secretbox_keygen(key.data());
    // Written before it is returned: later calls read the file anew, so a secret sealed under a
    // key that is not on disk would be lost.
    crypto::writeKeyFile(file, key.data(), key.size(), "login");
    return key;
}

// Zero-fills the key at the end of the scope, including when sealing or opening throws.
struct KeyGuard {
    std::array<uint8_t, kKeyBytes> key;
    ~KeyGuard() { sodium_memzero(key.data(), key.size()); }
};

// The sealed form is base64 of nonce, then authentication tag and ciphertext. For a 20-byte secret
// that is 24 + 16 + 20 = 60 bytes, or 80 characters. openSecret() relies on this layout.
std::string sealSecret(const fs::path& dbPath, const std::vector<uint8_t>& secret) {
    KeyGuard k{loadOrCreateKey(keyFile(dbPath))};
    std::vector<uint8_t> box(kNonceBytes + crypto_secretbox_MACBYTES + secret.size());
    // A fresh random nonce for each sealing; the same key and nonce must not be used for two
    // secrets. It is not secret and travels in front of the box.
    randombytes_buf(box.data(), kNonceBytes);
    crypto_secretbox_easy(box.data() + kNonceBytes, secret.data(), secret.size(), box.data(), k.key.data());
    return toBase64(box.data(), box.size());
}

std::vector<uint8_t> openSecret(const fs::path& dbPath, const std::string& sealed) {
    KeyGuard k{loadOrCreateKey(keyFile(dbPath))};
    const auto box = fromBase64(sealed);
    // Anything shorter than nonce and tag, 40 bytes, must stop here, or the subtraction below
    // would wrap round to a huge size.
    if (!box || box->size() < kNonceBytes + crypto_secretbox_MACBYTES) {
        throw std::runtime_error("the stored second-factor secret cannot be unlocked");
    }
    std::vector<uint8_t> secret(box->size() - kNonceBytes - crypto_secretbox_MACBYTES);
    // Opening also checks the tag, so a changed box or a different key ends in the exception and
    // not in a wrong secret.
    if (crypto_secretbox_open_easy(secret.data(), box->data() + kNonceBytes, box->size() - kNonceBytes, box->data(),
                                   k.key.data()) != 0) {
        throw std::runtime_error("the stored second-factor secret cannot be unlocked");
    }
    return secret;
}

// A hash of a random password at the current cost: unknown names are checked against it, so
// they take as long as known ones.
std::string decoyHash(const AuthSettings& s) {
    std::array<uint8_t, 16> random{};
    randombytes_buf(random.data(), random.size());
    // The random password is not kept, and checkPassword() refuses an unknown name even if the
    // hash should match; only the time spent counts.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, reinterpret_cast<const char*>(random.data()), random.size(), s.opsLimit, s.memLimit) != 0) {
        throw std::runtime_error("cannot hash a password: out of memory");
    }
    return out;
}

}  // namespace

AuthSettings defaultAuthSettings() {
    return AuthSettings{
        .clock = [] {
            return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
        },
        .opsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE,
        .memLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

// Returns a copy made under the lock, so a caller keeps one consistent set of settings even if
// setAuthSettings() runs meanwhile.
AuthSettings currentAuthSettings() {
    std::lock_guard lock(settingsMutex());
    return settingsSlot();
}

void setAuthSettings(AuthSettings settings) {
    std::lock_guard lock(settingsMutex());
    settingsSlot() = std::move(settings);
}

// The scheme is matched without regard to case and trailing spaces are cut, so "bearer abc " gives
// "abc". Further spaces after the scheme's own one stay part of the token.
std::optional<std::string> bearerToken(const std::string& headerValue) {
    constexpr std::string_view scheme = "Bearer ";
    // A header of just "Bearer " has no token; this also keeps the loop below within the string.
    if (headerValue.size() <= scheme.size()) return std::nullopt;
    for (size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(headerValue[i])) != std::tolower(static_cast<unsigned char>(scheme[i]))) {
            return std::nullopt;
        }
    }
    std::string token = headerValue.substr(scheme.size());
    while (!token.empty() && token.back() == ' ') token.pop_back();
    if (token.empty()) return std::nullopt;
    return token;
}

// A user's row with the password hash and the sealed second-factor secret. user() passes on only
// the User part, so these stay out of what callers get.
struct AuthStore::Row {
    User user;
    std::string passwordHash;
    std::optional<std::string> mfaSecret;
    std::optional<int64_t> mfaLastStep;
};

// Keeps a reference to the session, which must outlive the store. libsodium is made ready here,
// ahead of the random, hash and box calls in the methods.
AuthStore::AuthStore(DbSession& session, fs::path dbPath, AuthSettings settings)
    : _session(session), _dbPath(std::move(dbPath)), _settings(std::move(settings)) {
    ensureSodium();
}

int64_t AuthStore::createUser(const std::string& username, const std::string& password, const std::string& role) {
    if (username.empty()) throw std::runtime_error("a user needs a name");
    if (password.empty()) throw std::runtime_error("a user needs a password");
    if (findRow(username)) throw std::runtime_error("a user of that name exists already");
    char hash[crypto_pwhash_STRBYTES];
    // The resulting string carries its own salt and cost, so a later change of the settings
    // affects new hashes only and old ones still verify.
    if (crypto_pwhash_str(hash, password.data(), password.size(), _settings.opsLimit, _settings.memLimit) != 0) {
        throw std::runtime_error("cannot hash a password: out of memory");
    }
    Statement st(_session, "INSERT INTO users (username, password_hash, role, created_at) VALUES (?1, ?2, ?3, ?4)");
    st.bindText(1, username).bindText(2, hash).bindText(3, role).bindText(4, utcNowText());
    st.run();
    return _session.lastInsertRowId();
}

bool AuthStore::hasUsers() {
    Statement st(_session, "SELECT 1 FROM users LIMIT 1");
    return st.step();
}

std::optional<AuthStore::Row> AuthStore::findRow(const std::string& username) {
    Statement st(_session,
                 "SELECT id, username, role, password_hash, mfa_secret, mfa_last_step FROM users WHERE username = ?1");
    st.bindText(1, username);
    if (!st.step()) return std::nullopt;
    Row r;
    r.user.id = st.columnInt64(0);
    r.user.username = st.columnText(1);
    r.user.role = st.columnText(2);
    r.passwordHash = st.columnText(3);
    r.mfaSecret = st.columnOptText(4);
    r.mfaLastStep = st.columnOptInt64(5);
    // Only an activated secret counts. A pending one from beginMfaSetup() is not read here, so an
    // unfinished setup does not make logins ask for a code.
    r.user.mfaEnabled = r.mfaSecret.has_value();
    return r;
}

// Seconds left of the lock, or nothing. With locked_until 1000 and now 970 it gives 30; at 1000
// the lock is over. Rows below the failure limit hold 0 and so never lock.
std::optional<int64_t> AuthStore::lockedFor(const std::string& username, const std::string& address, int64_t now) {
    Statement st(_session, "SELECT locked_until FROM login_failures WHERE username = ?1 AND address = ?2");
    st.bindText(1, username).bindText(2, address);
    if (!st.step()) return std::nullopt;
    const int64_t until = st.columnInt64(0);
    if (until <= now) return std::nullopt;
    return until - now;
}

// Adds one to the count of this name and address and sets the lock that follows from it. The count
// is not reset when a lock runs out, only by a successful login or when the row is trimmed, so the
// next failure locks for longer.
void AuthStore::recordFailure(const std::string& username, const std::string& address, int64_t now) {
    Statement read(_session, "SELECT failures FROM login_failures WHERE username = ?1 AND address = ?2");
    read.bindText(1, username).bindText(2, address);
    const bool known = read.step();
    const int64_t failures = (known ? read.columnInt64(0) : 0) + 1;
    int64_t lockUntil = 0;
    if (failures >= kFreeFailures) {
        // The 5th failure locks for 30 seconds, the 6th for 60, the 9th for 480; the 10th would
        // give 960 and is capped at 900. Limiting the shift to 16 keeps the product from
        // overflowing however high the count climbs.
        const int64_t doublings = std::min<int64_t>(failures - kFreeFailures, 16);
        lockUntil = now + std::min<int64_t>(kFirstLockSeconds << doublings, kMaxLockSeconds);
    }
    Statement st(_session,
                 "INSERT INTO login_failures (username, address, failures, locked_until, last_failure) "
                 "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(username, address) DO UPDATE SET "
                 "failures = excluded.failures, locked_until = excluded.locked_until, last_failure = excluded.last_failure");
    st.bindText(1, username).bindText(2, address).bindInt64(3, failures).bindInt64(4, lockUntil).bindInt64(5, now);
    st.run();
    // Updating a known row does not make the table larger, so the count and the trim are needed
    // only after an insert.
    if (known) return;
    // Names that nobody owns must not grow the table without end: past the bound, the oldest
    // rows go, those whose lock has run out first.
    Statement count(_session, "SELECT count(*) FROM login_failures");
    count.step();
    if (count.columnInt64(0) <= _settings.maxFailureRows) return;
    // Sorts running locks first, then the newest failures, and deletes what lies past the first
    // maxFailureRows rows. LIMIT -1 means no limit; SQLite needs a LIMIT before it accepts an
    // OFFSET.
    Statement trim(_session,
                   "DELETE FROM login_failures WHERE rowid IN (SELECT rowid FROM login_failures "
                   "ORDER BY locked_until > ?1 DESC, last_failure DESC LIMIT -1 OFFSET ?2)");
    trim.bindInt64(1, now).bindInt64(2, _settings.maxFailureRows).run();
}

// Returns the only plain copy of the token; the table gets its hash, so a lost token cannot be
// read back.
std::string AuthStore::startSession(int64_t userId) {
    std::array<uint8_t, kTokenBytes> random{};
    randombytes_buf(random.data(), random.size());
    std::string hex(random.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
    hex.pop_back();
    sodium_memzero(random.data(), random.size());
    // The prefix and 64 hex digits make 68 characters. The prefix is part of what is hashed, so
    // callers must send the token whole.
    const std::string token = kTokenPrefix + hex;
    const int64_t now = _settings.clock();
    // Expired sessions are cleared whenever a new one starts, which keeps them from piling up.
    Statement expired(_session, "DELETE FROM auth_sessions WHERE expires_at <= ?1");
    expired.bindInt64(1, now).run();
    Statement st(_session,
                 "INSERT INTO auth_sessions (token_hash, user_id, created_at, expires_at) VALUES (?1, ?2, ?3, ?4)");
    st.bindText(1, tokenHash(token)).bindInt64(2, userId).bindText(3, utcNowText());
    st.bindInt64(4, now + _settings.sessionLifetimeSeconds);
    st.run();
    return token;
}

LoginStart AuthStore::beginLogin(const std::string& username, const std::string& address) {
    LoginStart start;
    start.username = username;
    start.address = address;
    start.now = _settings.clock();
    start.lockedFor = lockedFor(username, address, start.now);
    // A locked name is not looked up at all: checkPassword() then skips the hash, and
    // finishLogin() answers Locked whether or not the user exists.
    if (start.lockedFor) return start;
    if (auto row = findRow(username)) {
        start.known = true;
        start.passwordHash = std::move(row->passwordHash);
        start.mfaSecret = std::move(row->mfaSecret);
        start.mfaLastStep = row->mfaLastStep;
        start.user = std::move(row->user);
    }
    return start;
}

// Turns what beginLogin() read and the result of the password check into an outcome, and writes it
// down. The lock is tested first, then the password, then the code, so a caller learns that a
// second factor exists only after giving the right password.
LoginOutcome AuthStore::finishLogin(const LoginStart& start, bool passwordOk, const std::optional<std::string>& code) {
    LoginOutcome out;
    // Nothing is recorded for an attempt during a lock, so repeated tries do not lengthen it.
    if (start.lockedFor) {
        out.result = LoginResult::Locked;
        out.retryAfterSeconds = *start.lockedFor;
        return out;
    }
    // An unknown name and a wrong password get the same answer and both count as failures.
    if (!passwordOk || !start.known) {
        recordFailure(start.username, start.address, start.now);
        out.result = LoginResult::InvalidCredentials;
        return out;
    }
    if (start.mfaSecret) {
        // Neither recorded as a failure nor allowed to clear earlier ones: the caller is expected
        // to log in again with password and code.
        if (!code) {
            out.result = LoginResult::MfaRequired;
            return out;
        }
        Wiped key(openSecret(_dbPath, *start.mfaSecret));
        const auto step = verifyTotp(key.bytes, *code, start.now, start.mfaLastStep);
        if (!step) {
            recordFailure(start.username, start.address, start.now);
            out.result = LoginResult::InvalidCode;
            return out;
        }
        // Only a step later than the last one used counts, so a code seen in between is spent.
        Statement used(_session, "UPDATE users SET mfa_last_step = ?1 WHERE id = ?2 AND COALESCE(mfa_last_step, -1) < ?1");
        used.bindInt64(1, *step).bindInt64(2, start.user.id);
        used.run();
        // No row changed means that another login has used this step or a later one since
        // beginLogin() read the row, so the code is refused. The COALESCE lets a first step
        // through, as a comparison with NULL would match nothing.
        if (_session.changes() == 0) {
            recordFailure(start.username, start.address, start.now);
            out.result = LoginResult::InvalidCode;
            return out;
        }
    }
    // Reached only when every factor has passed. Other addresses keep their own counts for the
    // same name.
    Statement clear(_session, "DELETE FROM login_failures WHERE username = ?1 AND address = ?2");
    clear.bindText(1, start.username).bindText(2, start.address);
    clear.run();
    out.result = LoginResult::Ok;
    out.token = startSession(start.user.id);
    out.user = start.user;
    return out;
}

namespace {

// A hash of a random password at the cost of the first login: unknown names are checked
// against it, so they take as long as known ones.
const std::string& decoy(const AuthSettings& settings) {
    static const std::string hash = decoyHash(settings);
    return hash;
}

// Each hash takes a core and tens of MB for a good part of a second. Hashes run on a few
// threads of their own at the lowest CPU priority, so however many logins arrive, the other
// requests keep the machine; a login waits for its turn instead, and is turned away when too
// many wait already, in all or from its address, so that waiting logins never hold every
// worker of the server.
class HashThreads final {
public:
    static HashThreads& instance() {
        // Never destroyed: its threads may still wait while the process exits.
        static HashThreads* threads = new HashThreads(std::max(1u, std::thread::hardware_concurrency() / 4));
        return *threads;
    }

    // A place among the waiting logins, held from before the login reads anything until its
    // check is done, so a login turned away costs next to nothing.
    class Place final {
    public:
        Place(HashThreads& threads, std::string address) : _threads(threads), _address(std::move(address)) {}
        ~Place() { _threads.release(_address); }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

    private:
        HashThreads& _threads;
        std::string _address;
    };

    // Throws LoginsBusy when as many wait as `settings` allow, in all or from `address`.
    std::unique_ptr<Place> reserve(const std::string& address, const AuthSettings& settings) {
        // One lock covers both the test and the counting, so two logins cannot take the last place
        // together.
        std::lock_guard lock(_mutex);
        const auto it = _waitingPerAddress.find(address);
        const size_t fromAddress = it == _waitingPerAddress.end() ? 0 : it->second;
        if (_waiting >= settings.maxWaitingLogins || fromAddress >= settings.maxWaitingLoginsPerAddress) {
            throw LoginsBusy();
        }
        ++_waiting;
        ++_waitingPerAddress[address];
        return std::make_unique<Place>(*this, address);
    }

    // Queues the check and blocks until a hashing thread has done it. The job refers to the
    // caller's strings, which stay alive because the caller waits in get(); an exception in the
    // job is rethrown there.
    bool verify(const std::string& hash, const std::string& password) {
        std::packaged_task<bool()> job([&] { return verifyPassword(hash, password); });
        std::future<bool> result = job.get_future();
        {
            std::lock_guard lock(_mutex);
            _jobs.push_back(std::move(job));
        }
        _wake.notify_one();
        return result.get();
    }

private:
    explicit HashThreads(unsigned count) {
        // Detached threads use `this` for as long as the process runs, which is why instance()
        // never destroys the object.
        for (unsigned i = 0; i < count; ++i) std::thread([this] { run(); }).detach();
    }

    void run() {
        // Only this thread: on Linux a thread id names one thread for setpriority().
        setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
        for (;;) {
            std::packaged_task<bool()> job;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [this] { return !_jobs.empty(); });
                // The job is taken out under the lock but run after it is released, so other
                // threads can queue, reserve or fetch jobs during a slow hash.
                job = std::move(_jobs.front());
                _jobs.pop_front();
            }
            job();
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    void release(const std::string& address) {
        std::lock_guard lock(_mutex);
        --_waiting;
        const auto it = _waitingPerAddress.find(address);
        // Entries that fall to zero are erased, so the map holds only addresses with a login under
        // way and does not grow with each one seen.
        if (it != _waitingPerAddress.end() && --it->second == 0) _waitingPerAddress.erase(it);
    }

    std::deque<std::packaged_task<bool()>> _jobs;
    size_t _waiting = 0;
    std::map<std::string, size_t> _waitingPerAddress;
};

// Spends the same kind of work on known and unknown names, but skips it for a locked one, where
// finishLogin() does not look at the result.
bool checkPassword(const LoginStart& start, const std::string& password, const AuthSettings& settings) {
    if (start.lockedFor) return false;
    const std::string& hash = start.known ? start.passwordHash : decoy(settings);
    const bool ok = HashThreads::instance().verify(hash, password);
    return ok && start.known;
}

}  // namespace

// Salt and cost come from the hash string itself, so no settings are needed.
bool verifyPassword(const std::string& hash, const std::string& password) {
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

LoginOutcome AuthStore::login(const std::string& username, const std::string& password,
                              const std::optional<std::string>& code, const std::string& address) {
    // Must stay a named variable: the place is given back when it is destroyed, at the end of the
    // login.
    const auto place = HashThreads::instance().reserve(address, _settings);
    const LoginStart start = beginLogin(username, address);
    return finishLogin(start, checkPassword(start, password, _settings), code);
}

LoginOutcome logIn(Database& db, const std::string& username, const std::string& password,
                   const std::optional<std::string>& code, const std::string& address, AuthSettings settings) {
    // Taken before the first database session is opened, so a login turned away with LoginsBusy
    // does not touch the database.
    const auto place = HashThreads::instance().reserve(address, settings);
    LoginStart start;
    {
        DbSession session = db.session();
        // The inner scope ends the session before the password check, leaving the database to
        // others while the hash waits and runs.
        start = AuthStore(session, db.path(), settings).beginLogin(username, address);
    }
    const bool passwordOk = checkPassword(start, password, settings);
    DbSession session = db.session();
    Transaction tx(session);
    LoginOutcome out = AuthStore(session, db.path(), std::move(settings)).finishLogin(start, passwordOk, code);
    // Refusals are committed too, since the failure rows they write are what later locks are based
    // on.
    tx.commit();
    return out;
}

// A session counts only while expires_at is later than now, the exact opposite of the test by
// which startSession() deletes. A token without a valid session gives nothing.
std::optional<User> AuthStore::userForToken(const std::string& token) {
    Statement st(_session, "SELECT user_id FROM auth_sessions WHERE token_hash = ?1 AND expires_at > ?2");
    st.bindText(1, tokenHash(token)).bindInt64(2, _settings.clock());
    if (!st.step()) return std::nullopt;
    return user(st.columnInt64(0));
}

// Goes from id to name and then through findRow(), so that a row is turned into a User in one
// place only.
std::optional<User> AuthStore::user(int64_t id) {
    Statement st(_session, "SELECT username FROM users WHERE id = ?1");
    st.bindInt64(1, id);
    if (!st.step()) return std::nullopt;
    auto row = findRow(st.columnText(0));
    if (!row) return std::nullopt;
    return row->user;
}

// An unknown or already ended token deletes nothing and is no error.
void AuthStore::logout(const std::string& token) {
    Statement st(_session, "DELETE FROM auth_sessions WHERE token_hash = ?1");
    st.bindText(1, tokenHash(token));
    st.run();
}

// Stores the secret only as pending, so a second factor already active goes on working until
// confirmMfa() replaces it. The 20 bytes are returned as 32 base32 characters.
std::string AuthStore::beginMfaSetup(int64_t userId) {
    Wiped secret(kSecretBytes);
    randombytes_buf(secret.bytes.data(), secret.bytes.size());
    Statement st(_session, "UPDATE users SET mfa_pending_secret = ?1 WHERE id = ?2");
    st.bindText(1, sealSecret(_dbPath, secret.bytes)).bindInt64(2, userId);
    st.run();
    // The update is also the test for the user: an id that matches no row changes nothing.
    if (_session.changes() == 0) throw std::runtime_error("no such user");
    return base32Encode(secret.bytes);
}

// Wants both the secret and a code from it, so a code for an earlier setup, replaced since by
// another beginMfaSetup(), does not activate the new one. A refusal leaves the pending secret in
// place for another try.
bool AuthStore::confirmMfa(int64_t userId, const std::string& secret, const std::string& code) {
    Statement st(_session, "SELECT mfa_pending_secret FROM users WHERE id = ?1");
    st.bindInt64(1, userId);
    if (!st.step() || st.isNull(0)) return false;
    const std::string sealed = st.columnText(0);
    Wiped pending(openSecret(_dbPath, sealed));
    const auto given = base32Decode(secret);
    // The sizes are compared first because sodium_memcmp reads the full length from both sides; it
    // takes the same time wherever the bytes differ.
    if (!given || given->size() != pending.bytes.size() ||
        sodium_memcmp(given->data(), pending.bytes.data(), pending.bytes.size()) != 0) {
        return false;
    }
    // No last step is passed, because a new secret has no used codes yet.
    const auto step = verifyTotp(pending.bytes, code, _settings.clock(), std::nullopt);
    if (!step) return false;
    // Activates the secret, clears the pending one and marks the code's step as used in a single
    // statement, so the confirming code cannot serve for a login afterwards.
    Statement on(_session,
                 "UPDATE users SET mfa_secret = mfa_pending_secret, mfa_pending_secret = NULL, mfa_last_step = ?1 "
                 "WHERE id = ?2");
    on.bindInt64(1, *step).bindInt64(2, userId);
    on.run();
    return true;
}

}  // namespace core::auth
