/*
 * Reads and saves the library's profile, runs the first-run setup and fetches the assistant
 * configuration, once for a core in this process and once for a core server. Both variants build
 * their requests and read the replies with the same helpers, so the JSON field names live in one
 * place. The native variant also writes to the preferences, the secure store and the core, and for
 * reading and saving the profile it falls back on local values or a "saved locally" message when
 * its server fails. The HTTP variant sends one request through its transport and lets failures
 * reach the caller.
 */
#include "backends/http_profile_backend.h"
#include "backends/native_profile_backend.h"

#include <chrono>

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "backends/backend_error.h"
#include "backends/http_backend_json.h"
#include "models/json_fields.h"
#include "platform/http_types.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/ffi_service.h"
#include "services/translation_service.h"
#include "utils/bounded_json.h"
#include "utils/errors.h"

namespace {

// The same key names the entry in the secure store and the older one in the preferences;
// mergeApiKeys moves the latter over.
const QString kApiKeys = QStringLiteral("ffi_api_keys");
const QString kConfigPath = QStringLiteral("/api/config");
const QString kProfilePath = QStringLiteral("/api/profile");
const QString kSetupPath = QStringLiteral("/api/setup");
const QString kMcpConfigPath = QStringLiteral("/api/integrations/mcp-config");

// A value that is present but no string is converted, so the number 12 reads as "12". An empty
// string counts as present and gives an engaged optional.
std::optional<QString> textOf(const QJsonValue& v) {
    if (isAbsent(v)) return std::nullopt;
    return v.isString() ? v.toString() : v.toVariant().toString();
}

// Strict where textOf is lenient: a coordinate sent as the string "48.5" is not parsed and gives
// nothing.
std::optional<double> numberOf(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    return v.toDouble();
}

// `config` with what `server` holds laid over it; what it leaves out or null stays.
LibraryConfig overlaid(LibraryConfig config, const QJsonObject& server) {
    const auto value = [&server](const char* key) { return server.value(QLatin1String(key)); };
    const auto text = [&](const char* key, std::optional<QString>& into) {
        // Assigns only when the server gave a value; a plain assignment would wipe what `config`
        // already held, such as the library UUID read from the preferences.
        if (const auto v = textOf(value(key))) into = v;
    };
    // "library_name" is looked at only when "name" is absent. An empty "name" still counts as
    // given and wins.
    if (const auto v = textOf(value("name"))) {
        config.name = *v;
    } else if (const auto legacy = textOf(value("library_name"))) {
        config.name = *legacy;
    }
    if (const auto v = textOf(value("description"))) config.description = *v;
    // Only a real JSON boolean is taken. A 1 or "true" leaves the earlier setting, where toBool()
    // alone would quietly turn it to false.
    if (value("show_borrowed_books").isBool()) config.showBorrowedBooks = value("show_borrowed_books").toBool();
    if (value("share_location").isBool()) config.shareLocation = value("share_location").toBool();
    if (const auto v = textOf(value("profile_type"))) config.profileType = *v;
    if (const auto v = numberOf(value("latitude"))) config.latitude = v;
    if (const auto v = numberOf(value("longitude"))) config.longitude = v;
    text("relay_url", config.relayUrl);
    text("mailbox_id", config.mailboxId);
    text("relay_write_token", config.relayWriteToken);
    text("ed25519_public_key", config.ed25519PublicKey);
    text("x25519_public_key", config.x25519PublicKey);
    text("library_uuid", config.libraryUuid);
    text("invite_secret", config.inviteSecret);
    return config;
}

// A name listed twice keeps its last value, since insert replaces an existing key.
QJsonObject pairsObject(const QList<std::pair<QString, bool>>& pairs) {
    QJsonObject o;
    for (const auto& [name, on] : pairs) o.insert(name, on);
    return o;
}

QJsonObject pairsObject(const QList<std::pair<QString, QString>>& pairs) {
    QJsonObject o;
    for (const auto& [name, key] : pairs) o.insert(name, key);
    return o;
}

// Writes a key only for an engaged optional, so the body names just the fields to change. An
// engaged but empty list is still sent, which differs from leaving the field out.
QJsonObject profileBody(const ProfileUpdate& update) {
    QJsonObject body;
    if (update.description) body.insert(QStringLiteral("description"), *update.description);
    if (update.shareLocation) body.insert(QStringLiteral("share_location"), *update.shareLocation);
    if (update.showBorrowedBooks) body.insert(QStringLiteral("show_borrowed_books"), *update.showBorrowedBooks);
    if (update.enabledModules) body.insert(QStringLiteral("enabled_modules"), QJsonArray::fromStringList(*update.enabledModules));
    if (update.avatarConfigText) {
        // Parsed so that the avatar travels as a nested object and not as a quoted string.
        body.insert(QStringLiteral("avatar_config"), QJsonDocument::fromJson(update.avatarConfigText->toUtf8()).object());
    }
    if (update.fallbackPreferences) body.insert(QStringLiteral("fallback_preferences"), pairsObject(*update.fallbackPreferences));
    if (update.apiKeys) body.insert(QStringLiteral("api_keys"), pairsObject(*update.apiKeys));
    return body;
}

HttpRequest profileRequest(const ProfileUpdate& update) {
    HttpRequest r = http_backend::request("PUT", kProfilePath, profileBody(update));
    // Follows the presence of the field and not its content, so an empty key list sets the flag
    // too. It must stay in step with profileBody, which writes the keys under the same condition.
    r.carriesCredentials = update.apiKeys.has_value();
    return r;
}

HttpRequest setupRequest(const QString& libraryName) {
    // The fields without a choice at first run are sent as explicit nulls rather than left out;
    // only the name varies between calls.
    return http_backend::request("POST", kSetupPath,
                                 QJsonObject{{QStringLiteral("library_name"), libraryName},
                                             {QStringLiteral("library_description"), QJsonValue::Null},
                                             {QStringLiteral("profile_type"), QStringLiteral("individual")},
                                             {QStringLiteral("theme"), QJsonValue::Null},
                                             {QStringLiteral("latitude"), QJsonValue::Null},
                                             {QStringLiteral("longitude"), QJsonValue::Null},
                                             {QStringLiteral("share_location"), QJsonValue::Null}});
}

// Only a successful answer's ids are stored.
QCoro::Task<LibrarySetup> storeSetupIds(HttpResponse reply) {
    LibrarySetup setup;
    // An unsuccessful answer is no exception here: the caller gets a LibrarySetup with success
    // false and no ids, and nothing is stored.
    if (reply.statusCode != 200 || !reply.body || !reply.body->isObject()) co_return setup;
    const QJsonObject answer = reply.body->toObject();
    // Compared as a JSON value, so only the boolean true passes; 1 or "true" does not.
    if (answer.value(QStringLiteral("success")) != QJsonValue(true)) co_return setup;
    setup.success = true;
    AuthService auth;
    for (const char* key : {"user_id", "library_id"}) {
        const QJsonValue v = answer.value(QLatin1String(key));
        if (isAbsent(v)) continue;
        // toInteger() gives 0 for a number that is not whole, so 7.5 is compared with 0 and
        // refused, while 7.0 gives 7 and passes. An absent id was skipped above and is no error.
        if (!v.isDouble() || v.toDouble() != static_cast<double>(v.toInteger())) {
            throw std::invalid_argument(std::string("type error: \"") + key + "\" must be an integer");
        }
        const int id = static_cast<int>(v.toInteger());
        if (QLatin1String(key) == QLatin1String("user_id")) {
            setup.userId = id;
            co_await auth.saveUserId(id);
        } else {
            setup.libraryId = id;
            co_await auth.saveLibraryId(id);
        }
    }
    co_return setup;
}

QString mcpConfigOf(const HttpResponse& reply) {
    // Any status but 200, or a missing body, becomes a BackendError that carries the status code,
    // so callers of both variants meet the same error.
    if (reply.statusCode != 200 || !reply.body) {
        throw BackendError(BackendError::Kind::Unavailable, QStringLiteral("Failed to fetch MCP config"), reply.statusCode);
    }
    const QJsonValue text = http_backend::objectOf(reply).value(QStringLiteral("config_json"));
    // Without a string under "config_json" the result is an empty JSON object, so the caller still
    // gets text that parses.
    return text.isString() ? text.toString() : QStringLiteral("{}");
}

// Malformed text and valid JSON of another shape, such as "[1]", both give nothing; callers cannot
// tell the two apart.
std::optional<QJsonObject> parseObject(const QString& text) {
    QJsonParseError err{};
    const QJsonDocument doc = parseBoundedJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

// The stored key set merged with the given one: a key with a non-empty value is set, any
// other is removed. Refuses a stored set that is no JSON object.
QCoro::Task<> mergeApiKeys(QList<std::pair<QString, QString>> given) {
    SecureStorageInterface& secure = AuthService::storage();
    PreferencesStore& prefs = PreferencesStore::instance();
    // The secure store is asked first, and the preferences only when it holds no entry, so an old
    // preference never overrides keys already moved.
    std::optional<QString> stored = co_await secure.read(kApiKeys);
    bool fromLegacyPreference = false;
    if (!stored) {
        stored = prefs.getString(kApiKeys);
        fromLegacyPreference = stored.has_value();
    }
    QJsonObject keys;
    if (stored) {
        const auto parsed = parseObject(*stored);
        // Thrown before the write below, so a stored text that cannot be read is left as it was
        // instead of being replaced by the new keys alone.
        if (!parsed) throw std::invalid_argument("type error: the stored API keys are not a JSON object");
        keys = *parsed;
    }
    // With a=1 and b=2 stored, giving a="" and c=3 leaves b=2 and c=3. Keys that are not named
    // stay untouched.
    for (const auto& [name, key] : given) {
        if (!key.isEmpty()) {
            keys.insert(name, key);
        } else {
            keys.remove(name);
        }
    }
    // Has to finish before the old preference is removed: if the write throws, the preference
    // still holds the keys. Removing the last key writes "{}" rather than deleting the entry.
    co_await secure.write(kApiKeys, QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact)));
    // Keys found only in the preferences from an earlier installation leave them now.
    if (fromLegacyPreference) prefs.remove(kApiKeys);
}

const char* kindLabel(HttpErrorKind kind) {
    // Has no default branch, so a compiler that checks enum switches can point out a kind added
    // later. Unknown shares the final return.
    switch (kind) {
        case HttpErrorKind::ConnectionTimeout: return "connection timeout";
        case HttpErrorKind::SendTimeout: return "send timeout";
        case HttpErrorKind::ReceiveTimeout: return "receive timeout";
        case HttpErrorKind::BadCertificate: return "bad certificate";
        case HttpErrorKind::BadResponse: return "bad response";
        case HttpErrorKind::Cancel: return "cancel";
        case HttpErrorKind::ConnectionError: return "connection error";
        case HttpErrorKind::Unknown: break;
    }
    return "unknown";
}

// The stored values the configuration falls back on while the local server cannot be reached.
LibraryConfig storedConfig(LibraryConfig config, const QString& defaultName) {
    // Replaces only the fields set here. The library UUID the caller put in survives, and the
    // coordinates stay empty when none are stored.
    const PreferencesStore& prefs = PreferencesStore::instance();
    config.name = prefs.getString(QStringLiteral("ffi_library_name")).value_or(defaultName);
    config.description = prefs.getString(QStringLiteral("ffi_library_description")).value_or(QString());
    config.showBorrowedBooks = prefs.getBool(QStringLiteral("ffi_show_borrowed_books")).value_or(true);
    config.shareLocation = prefs.getBool(QStringLiteral("ffi_share_location")).value_or(false);
    config.profileType = prefs.getString(QStringLiteral("ffi_profile_type")).value_or(QStringLiteral("individual"));
    config.latitude = prefs.getDouble(QStringLiteral("ffi_latitude"));
    config.longitude = prefs.getDouble(QStringLiteral("ffi_longitude"));
    return config;
}

}  // namespace

// ---- With the core in this process --------------------------------------------------------------

QCoro::Task<LibraryConfig> NativeProfileBackend::getLibraryConfig() {
    const PreferencesStore& prefs = PreferencesStore::instance();
    LibraryConfig config;
    config.libraryUuid = prefs.getString(QStringLiteral("library_uuid"));
    QString defaultName;
    // This name is the user's choice if there is one, otherwise a title in the stored language, or
    // in English when no language is stored. It is only a default: "ffi_library_name" or the
    // server's name goes before it.
    if (const auto chosen = prefs.getString(QStringLiteral("libraryName"))) {
        defaultName = *chosen;
    } else {
        defaultName = TranslationService::translateByLocale(
            prefs.getString(QStringLiteral("languageCode")).value_or(QStringLiteral("en")), QStringLiteral("my_library_title"));
    }

    std::optional<QJsonValue> body;
    bool reached = false;
    try {
        HttpRequest read = http_backend::request("GET", kConfigPath);
        const HttpResponse reply = co_await ApiService::sendToLocalServer(std::move(read), true);
        body = reply.body;
        // Set only once a reply has arrived. An empty `body` alone could not tell an unreachable
        // server from one that answered without a body.
        reached = true;
    } catch (...) {
        qInfo().noquote() << QStringLiteral("getLibraryConfig: local server not reached, using stored values: ") +
                                 errorText(std::current_exception());
    }
    if (!reached) {
        config = storedConfig(std::move(config), defaultName);
    } else if (body && body->isObject()) {
        // Set before the overlay, so a reply that gives no name still ends up with one.
        config.name = defaultName;
        config = overlaid(std::move(config), body->toObject());
    }

    // The core is asked only when the configuration has no Ed25519 key yet, which is the case
    // after the stored values were used. A failure here is logged and the configuration goes out
    // without the keys.
    if (!config.ed25519PublicKey) {
        try {
            // Nothing of this backend past the first wait: the book list leaves this read running
            // when it is closed, and the backends may be gone by then.
            const std::optional<QString> keys = co_await FfiService::getPublicKeys();
            if (const auto parsed = keys ? parseObject(*keys) : std::nullopt) {
                // Both keys come from the same document, replacing even an X25519 key the server
                // gave, so the two are not mixed from different sources.
                config.ed25519PublicKey = textOf(parsed->value(QStringLiteral("ed25519")));
                config.x25519PublicKey = textOf(parsed->value(QStringLiteral("x25519")));
            }
        } catch (...) {
            qWarning().noquote() << QStringLiteral("getLibraryConfig: public keys unavailable: ") +
                                        errorText(std::current_exception());
        }
    }
    co_return config;
}

QCoro::Task<QString> NativeProfileBackend::updateProfile(ProfileUpdate update) {
    // Local copies are written before any server is contacted, so they remain whatever happens
    // later. The source preferences replace the stored set as a whole, unlike the API keys, which
    // are merged.
    if (update.fallbackPreferences) {
        const QJsonObject sources = pairsObject(*update.fallbackPreferences);
        PreferencesStore::instance().setString(QStringLiteral("ffi_fallback_preferences"),
                                               QString::fromUtf8(QJsonDocument(sources).toJson(QJsonDocument::Compact)));
    }
    // Stands outside any try: if the secure store fails or the stored set is unreadable, the
    // caller gets the exception and neither the core nor the server is asked.
    if (update.apiKeys) co_await mergeApiKeys(*update.apiKeys);
    if (update.fallbackPreferences || update.apiKeys) {
        QList<QPair<QString, bool>> sources;
        // A part the update does not name goes to the core as an empty list, since
        // setSearchSettings takes both at once. The keys passed are those of this update, not the
        // merged set.
        for (const auto& [name, on] : update.fallbackPreferences.value_or(QList<std::pair<QString, bool>>{})) {
            sources.append({name, on});
        }
        QList<QPair<QString, QString>> keys;
        for (const auto& [name, key] : update.apiKeys.value_or(QList<std::pair<QString, QString>>{})) keys.append({name, key});
        try {
            // A failure here is only logged, and the save goes on to the server.
            co_await _core.setSearchSettings(keys, sources);
        } catch (...) {
            // The error is the core's text; the keys themselves never reach it.
            qWarning().noquote() << QStringLiteral("❌ updateProfile: FFI setSearchSettings failed: ") +
                                        errorText(std::current_exception());
        }
    }

    // From here on failures become a message instead of an exception, because the local writes
    // above are already done.
    if (!co_await ApiService::ensureServerRunning()) {
        qWarning().noquote() << QStringLiteral("❌ updateProfile: embedded HTTP server not available");
        co_return QStringLiteral("Profile saved locally (server unavailable)");
    }
    QString message;
    try {
        HttpRequest save = profileRequest(update);
        // Limits the wait to five seconds for connecting and five for receiving; running out of
        // either lands in the HttpError handler below.
        save.connectTimeout = std::chrono::seconds(5);
        save.receiveTimeout = std::chrono::seconds(5);
        const HttpResponse reply = co_await ApiService::sendToLocalServer(std::move(save));
        co_return http_backend::objectOf(reply).value(QStringLiteral("message")).toString();
    } catch (const HttpError& e) {
        // Only a failure to connect marks the server unhealthy. A receive timeout or a bad
        // response comes from a server that was reached, so its mark is left alone.
        if (e.kind() == HttpErrorKind::ConnectionError || e.kind() == HttpErrorKind::ConnectionTimeout) {
            ApiService::markServerUnhealthy();
        }
        qWarning().noquote() << QStringLiteral("❌ updateProfile HttpError [%1] - %2").arg(QLatin1String(kindLabel(e.kind())), e.cause());
        message = QStringLiteral("Profile saved locally (server error)");
    } catch (...) {
        qWarning().noquote() << QStringLiteral("❌ updateProfile local error: ") + errorText(std::current_exception());
        message = QStringLiteral("Profile saved locally");
    }
    co_return message;
}

QCoro::Task<LibrarySetup> NativeProfileBackend::setup(QString libraryName) {
    std::exception_ptr failure;
    try {
        PreferencesStore& prefs = PreferencesStore::instance();
        // Stored before the request, so the name and type are kept even when setup fails;
        // storedConfig reads these same keys when the server cannot be reached.
        prefs.setString(QStringLiteral("ffi_library_name"), libraryName);
        prefs.setString(QStringLiteral("ffi_profile_type"), QStringLiteral("individual"));
        HttpRequest request = setupRequest(libraryName);
        const HttpResponse reply = co_await ApiService::sendToLocalServer(std::move(request));
        // Awaited inside the try, so an id of the wrong type or a failed id save is logged and
        // rethrown like a failed request.
        co_return co_await storeSetupIds(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    qWarning().noquote() << QStringLiteral("❌ setup error: ") + errorText(failure);
    // Rethrows the captured exception itself, so the caller sees its original type after the log
    // line.
    std::rethrow_exception(failure);
}

QCoro::Task<QString> NativeProfileBackend::getMcpConfig() {
    HttpRequest read = http_backend::request("GET", kMcpConfigPath);
    // No fallback exists for this text, so a failed send goes straight to the caller.
    const HttpResponse reply = co_await ApiService::sendToLocalServer(std::move(read));
    co_return mcpConfigOf(reply);
}

// ---- With a core server -----------------------------------------------------------------------

QCoro::Task<LibraryConfig> HttpProfileBackend::getLibraryConfig() {
    HttpRequest read = http_backend::request("GET", kConfigPath);
    // Copied before the wait so that no member is read after it, when this backend may already be
    // gone.
    const std::function<QString()> serverUrl = _serverUrl;
    const HttpResponse reply = co_await _transport(std::move(read));
    // Starts from the struct's defaults, so a field the server leaves out keeps them:
    // showBorrowedBooks stays true and profileType "individual".
    LibraryConfig config = overlaid(LibraryConfig{}, http_backend::objectOf(reply));
    // Asked after the reply, so it gives the address as it is then. Without a function the URL
    // stays empty.
    if (serverUrl) config.url = serverUrl();
    co_return config;
}

QCoro::Task<QString> HttpProfileBackend::updateProfile(ProfileUpdate update) {
    HttpRequest save = profileRequest(update);
    // Nothing is kept locally here, so a transport error means the caller must treat the save as
    // failed.
    const HttpResponse reply = co_await _transport(std::move(save));
    co_return http_backend::objectOf(reply).value(QStringLiteral("message")).toString();
}

QCoro::Task<LibrarySetup> HttpProfileBackend::setup(QString libraryName) {
    HttpRequest request = setupRequest(libraryName);
    const HttpResponse reply = co_await _transport(std::move(request));
    // The ids are stored on this device in the server case too, through the same AuthService calls
    // as in native mode.
    co_return co_await storeSetupIds(reply);
}

QCoro::Task<QString> HttpProfileBackend::getMcpConfig() {
    HttpRequest read = http_backend::request("GET", kMcpConfigPath);
    const HttpResponse reply = co_await _transport(std::move(read));
    co_return mcpConfigOf(reply);
}
