// ApiService: library configuration, profile, first-run setup, login and second factor, reset,
// and backup import and export.

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include "api_request_parts.h"
#include "api_service.h"
#include "backends/http_backend_json.h"
#include "auth_service.h"
#include "core_bridge/core_call.h"
#include "corewire/function_ids.h"
#include "core_session.h"
#include "ffi_failure_rules.h"
#include "models/json_fields.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "translation_service.h"
#include "utils/errors.h"
#include "utils/random_digits.h"
#include "utils/bounded_json.h"

namespace {

using api_parts::jsonRequest;
using api_parts::nullable;

const QString kApiKeys = QStringLiteral("ffi_api_keys");


// A GET of an export through the in-process server; a failure is logged after `logPrefix` and
// answered 500 after `failurePrefix`. Everything is taken by value: the caller awaits this.
QCoro::Task<HttpResponse> localExport(QCoro::Task<std::unique_ptr<HttpClient>> localClient, QString path,
                                      QString logPrefix, QString failurePrefix) {
    std::optional<QString> failure;
    try {
        auto client = co_await std::move(localClient);
        co_return co_await client->get(path);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    qWarning().noquote() << logPrefix + *failure;
    co_return HttpResponse::madeWithMessage(500, path, failurePrefix + *failure);
}

const char* kindLabel(HttpErrorKind kind) {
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

// A JSON value as the text it stands for; null and absent give the empty text.
QString textForm(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::String: return v.toString();
        case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Double: return v.toVariant().toString();
        case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
        default: return {};
    }
}

// The core's wipe of all user data; gives the core's message. Fails at once, before any task
// exists, while the core is not loaded.
QCoro::Task<QString> coreResetApp() {
    return core_bridge::finishCall(core_bridge::startCall(corewire::fn::resetApp, core_bridge::noArgs),
                                   core_bridge::decodeString);
}

std::optional<QJsonObject> parseObject(const QString& text) {
    QJsonParseError err{};
    const QJsonDocument doc = parseBoundedJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

// The stored key set merged with the caller's: a key with a non-empty value is set, any other
// is removed. Refuses a stored set that is no JSON object.
QCoro::Task<> mergeApiKeys(const QJsonObject& given) {
    SecureStorageInterface& secure = AuthService::storage();
    PreferencesStore& prefs = PreferencesStore::instance();
    std::optional<QString> stored = co_await secure.read(kApiKeys);
    bool fromLegacyPreference = false;
    if (!stored) {
        stored = prefs.getString(kApiKeys);
        fromLegacyPreference = stored.has_value();
    }
    QJsonObject keys;
    if (stored) {
        const auto parsed = parseObject(*stored);
        if (!parsed) throw std::invalid_argument("type error: the stored API keys are not a JSON object");
        keys = *parsed;
    }
    for (auto it = given.begin(); it != given.end(); ++it) {
        if (!isAbsent(it.value()) && !textForm(it.value()).isEmpty()) {
            keys.insert(it.key(), it.value());
        } else {
            keys.remove(it.key());
        }
    }
    co_await secure.write(kApiKeys, QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact)));
    // Keys found only in the preferences from an earlier installation leave them now.
    if (fromLegacyPreference) prefs.remove(kApiKeys);
}

}  // namespace

QString ApiService::makeLocalSessionToken() { return QStringLiteral("dsk_offline_tkn") + randomDigits(32); }

void ApiService::_checkCredentialTransport(const HttpRequest& r) const {
    HttpRequest located = r;
    located.baseUrl = _client->baseUrl();
    const QUrl url = located.url();
    if (url.scheme() == QLatin1String("https") || isLoopbackHost(url.host())) return;
    throw HttpError(HttpErrorKind::Unknown, located,
                    QStringLiteral("Refusing to send credentials to %1 without https").arg(url.host()));
}

QCoro::Task<HttpResponse> ApiService::getLibraryConfig() {
    if (!_useFfi) co_return co_await _client->get(QStringLiteral("/api/config"));

    PreferencesStore& prefs = PreferencesStore::instance();
    QJsonObject config;
    config.insert(QStringLiteral("library_uuid"), nullable(prefs.getString(QStringLiteral("library_uuid"))));
    QString defaultName;
    if (const auto chosen = prefs.getString(QStringLiteral("libraryName"))) {
        defaultName = *chosen;
    } else {
        defaultName = TranslationService::translateByLocale(
            prefs.getString(QStringLiteral("languageCode")).value_or(QStringLiteral("en")), QStringLiteral("my_library_title"));
    }

    std::optional<QJsonValue> body;
    bool reached = false;
    try {
        const HttpResponse reply = co_await _sendPlainLocal(jsonRequest("GET", QStringLiteral("/api/config")), true);
        body = reply.body;
        reached = true;
    } catch (...) {
        qInfo().noquote() << QStringLiteral("getLibraryConfig: local server not reached, using stored values: ") +
                                 errorText(std::current_exception());
    }
    if (reached) {
        if (body && body->isObject()) {
            const QJsonObject server = body->toObject();
            const auto valueOr = [&](const char* key, QJsonValue fallback) {
                const QJsonValue v = server.value(QLatin1String(key));
                return isAbsent(v) ? fallback : v;
            };
            const QJsonValue name = valueOr("name", defaultName);
            config.insert(QStringLiteral("library_name"), name);
            config.insert(QStringLiteral("name"), name);
            config.insert(QStringLiteral("description"), valueOr("description", QString()));
            config.insert(QStringLiteral("show_borrowed_books"), valueOr("show_borrowed_books", true));
            config.insert(QStringLiteral("share_location"), valueOr("share_location", false));
            config.insert(QStringLiteral("profile_type"), valueOr("profile_type", QStringLiteral("individual")));
            for (const char* key : {"latitude", "longitude", "relay_url", "mailbox_id", "relay_write_token",
                                    "ed25519_public_key", "x25519_public_key"}) {
                config.insert(QLatin1String(key), valueOr(key, QJsonValue::Null));
            }
            if (!isAbsent(server.value(QStringLiteral("library_uuid")))) {
                config.insert(QStringLiteral("library_uuid"), server.value(QStringLiteral("library_uuid")));
            }
        }
    } else {
        const QString name = prefs.getString(QStringLiteral("ffi_library_name")).value_or(defaultName);
        config.insert(QStringLiteral("library_name"), name);
        config.insert(QStringLiteral("name"), name);
        config.insert(QStringLiteral("description"),
                      prefs.getString(QStringLiteral("ffi_library_description")).value_or(QString()));
        config.insert(QStringLiteral("show_borrowed_books"),
                      prefs.getBool(QStringLiteral("ffi_show_borrowed_books")).value_or(true));
        config.insert(QStringLiteral("share_location"), prefs.getBool(QStringLiteral("ffi_share_location")).value_or(false));
        config.insert(QStringLiteral("profile_type"),
                      prefs.getString(QStringLiteral("ffi_profile_type")).value_or(QStringLiteral("individual")));
        config.insert(QStringLiteral("latitude"), nullable(prefs.getDouble(QStringLiteral("ffi_latitude"))));
        config.insert(QStringLiteral("longitude"), nullable(prefs.getDouble(QStringLiteral("ffi_longitude"))));
    }

    if (isAbsent(config.value(QStringLiteral("ed25519_public_key")))) {
        try {
            const std::optional<QString> keys = co_await ffi_rules::orDefault(
                "getPublicKeys",
                []() -> QCoro::Task<std::optional<QString>> { co_return co_await core_session::getPublicKeysFfi(); },
                std::nullopt);
            if (const auto parsed = keys ? parseObject(*keys) : std::nullopt) {
                config.insert(QStringLiteral("ed25519_public_key"), parsed->value(QStringLiteral("ed25519")));
                config.insert(QStringLiteral("x25519_public_key"), parsed->value(QStringLiteral("x25519")));
            }
        } catch (...) {
            qWarning().noquote() << QStringLiteral("getLibraryConfig: public keys unavailable: ") +
                                        errorText(std::current_exception());
        }
    }
    co_return HttpResponse::made(200, QStringLiteral("/api/config"), config);
}

QCoro::Task<HttpResponse> ApiService::updateProfile(QJsonObject profile) {
    const QString path = QStringLiteral("/api/profile");
    if (!_useFfi) co_return co_await _client->put(path, profile);

    const QJsonValue fallback = profile.value(QStringLiteral("fallback_preferences"));
    const QJsonValue apiKeys = profile.value(QStringLiteral("api_keys"));
    if (!isAbsent(fallback)) {
        const QByteArray wrapped = QJsonDocument(QJsonArray{fallback}).toJson(QJsonDocument::Compact);
        PreferencesStore::instance().setString(QStringLiteral("ffi_fallback_preferences"),
                                               QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2)));
    }
    if (!isAbsent(apiKeys)) {
        if (!apiKeys.isObject()) throw std::invalid_argument("type error: \"api_keys\" must be a JSON object");
        co_await mergeApiKeys(apiKeys.toObject());
    }
    if (!isAbsent(fallback) || !isAbsent(apiKeys)) {
        QList<QPair<QString, bool>> sources;
        const QJsonObject given = fallback.toObject();
        for (auto it = given.begin(); it != given.end(); ++it) {
            if (it.value().isBool()) sources.append({it.key(), it.value().toBool()});
        }
        QList<QPair<QString, QString>> keys;
        const QJsonObject keyObject = apiKeys.toObject();
        for (auto it = keyObject.begin(); it != keyObject.end(); ++it) keys.append({it.key(), textForm(it.value())});
        try {
            co_await core_session::setSearchSettings(keys, sources);
        } catch (...) {
            // The error is the core's text; the keys themselves never reach it.
            qWarning().noquote() << QStringLiteral("❌ updateProfile: FFI setSearchSettings failed: ") +
                                        errorText(std::current_exception());
        }
    }

    if (!co_await ensureServerRunning()) {
        qWarning().noquote() << QStringLiteral("❌ updateProfile: embedded HTTP server not available");
        co_return HttpResponse::made(200, path,
                                     QJsonObject{{QStringLiteral("message"), QStringLiteral("Profile saved locally (server unavailable)")}});
    }
    QString message;
    try {
        auto client = _plainLocalClient(false, std::chrono::seconds(5));
        co_return co_await client->put(path, profile);
    } catch (const HttpError& e) {
        if (e.kind() == HttpErrorKind::ConnectionError || e.kind() == HttpErrorKind::ConnectionTimeout) {
            markServerUnhealthy();
        }
        qWarning().noquote() << QStringLiteral("❌ updateProfile HttpError [%1] - %2").arg(QLatin1String(kindLabel(e.kind())), e.cause());
        message = QStringLiteral("Profile saved locally (server error)");
    } catch (...) {
        qWarning().noquote() << QStringLiteral("❌ updateProfile local error: ") + errorText(std::current_exception());
        message = QStringLiteral("Profile saved locally");
    }
    co_return HttpResponse::made(200, path, QJsonObject{{QStringLiteral("message"), message}});
}

QCoro::Task<HttpResponse> ApiService::setup(QString libraryName) {
    const QJsonObject body{{QStringLiteral("library_name"), libraryName},
                           {QStringLiteral("library_description"), QJsonValue::Null},
                           {QStringLiteral("profile_type"), QStringLiteral("individual")},
                           {QStringLiteral("theme"), QJsonValue::Null},
                           {QStringLiteral("latitude"), QJsonValue::Null},
                           {QStringLiteral("longitude"), QJsonValue::Null},
                           {QStringLiteral("share_location"), QJsonValue::Null}};
    const auto storeIds = [](const HttpResponse& reply) -> QCoro::Task<> {
        if (reply.statusCode != 200 || !reply.body || !reply.body->isObject()) co_return;
        const QJsonObject answer = reply.body->toObject();
        if (answer.value(QStringLiteral("success")) != QJsonValue(true)) co_return;
        AuthService auth;
        for (const char* key : {"user_id", "library_id"}) {
            const QJsonValue v = answer.value(QLatin1String(key));
            if (isAbsent(v)) continue;
            if (!v.isDouble() || v.toDouble() != static_cast<double>(v.toInteger())) {
                throw std::invalid_argument(std::string("type error: \"") + key + "\" must be an integer");
            }
            const int id = static_cast<int>(v.toInteger());
            if (QLatin1String(key) == QLatin1String("user_id")) {
                co_await auth.saveUserId(id);
            } else {
                co_await auth.saveLibraryId(id);
            }
        }
    };
    if (!_useFfi) {
        const HttpResponse reply = co_await _client->post(QStringLiteral("/api/setup"), body);
        co_await storeIds(reply);
        co_return reply;
    }
    std::exception_ptr failure;
    try {
        PreferencesStore& prefs = PreferencesStore::instance();
        prefs.setString(QStringLiteral("ffi_library_name"), libraryName);
        prefs.setString(QStringLiteral("ffi_profile_type"), QStringLiteral("individual"));
        const HttpResponse reply = co_await _sendPlainLocal(jsonRequest("POST", QStringLiteral("/api/setup"), body));
        co_await storeIds(reply);
        co_return reply;
    } catch (...) {
        failure = std::current_exception();
    }
    qWarning().noquote() << QStringLiteral("❌ setup error: ") + errorText(failure);
    std::rethrow_exception(failure);
}

QCoro::Task<HttpResponse> ApiService::updateLibraryConfig(QString name) {
    const QString path = QStringLiteral("/api/library/config");
    if (!_useFfi) {
        const QJsonObject body = co_await _libraryConfigBody(*_client, name);
        co_return co_await _client->post(path, body);
    }
    PreferencesStore::instance().setString(QStringLiteral("ffi_library_name"), name);
    try {
        auto client = co_await _getLocalClient();
        const QJsonObject body = co_await _libraryConfigBody(*client, name);
        co_await client->post(path, body);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("FFI config sync to DB failed: ") + errorText(std::current_exception());
    }
    co_return HttpResponse::made(200, path,
                                 QJsonObject{{QStringLiteral("name"), name},
                                             {QStringLiteral("description"), QJsonValue::Null},
                                             {QStringLiteral("tags"), QJsonArray()},
                                             {QStringLiteral("latitude"), QJsonValue::Null},
                                             {QStringLiteral("longitude"), QJsonValue::Null},
                                             {QStringLiteral("share_location"), false},
                                             {QStringLiteral("show_borrowed_books"), false},
                                             {QStringLiteral("message"), QStringLiteral("Configuration saved locally")}});
}

QCoro::Task<QJsonObject> ApiService::_libraryConfigBody(HttpClient& client, QString name) {
    // A rename carries the other stored fields as they are, so that it never wipes them.
    QJsonObject body{{QStringLiteral("name"), name}};
    try {
        const HttpResponse current = co_await client.get(QStringLiteral("/api/config"));
        if (current.body && current.body->isObject()) {
            const QJsonObject config = current.body->toObject();
            for (const char* key : {"description", "profile_type", "latitude", "longitude", "share_location",
                                    "show_borrowed_books"}) {
                if (config.contains(QLatin1String(key))) body.insert(QLatin1String(key), config.value(QLatin1String(key)));
            }
        }
    } catch (const HttpError&) {
        // Nothing known of the stored fields: the name alone changes.
    }
    co_return body;
}

QCoro::Task<HttpResponse> ApiService::login(QString username, QString password) {
    const QString path = QStringLiteral("/api/auth/login");
    if (_useFfi) {
        co_return HttpResponse::made(200, path,
                                     QJsonObject{{QStringLiteral("token"), makeLocalSessionToken()},
                                                 {QStringLiteral("message"), QStringLiteral("Local mode - no auth needed")}});
    }
    HttpRequest r = jsonRequest("POST", path,
                            QJsonObject{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}});
    _checkCredentialTransport(r);
    r.carriesCredentials = true;
    HttpResponse reply = co_await _client->send(std::move(r));
    co_await _learnBackendLibrary();
    co_return reply;
}

QCoro::Task<HttpResponse> ApiService::loginMfa(QString username, QString password, QString code) {
    HttpRequest r = jsonRequest("POST", QStringLiteral("/api/auth/login-mfa"),
                            QJsonObject{{QStringLiteral("username"), username},
                                        {QStringLiteral("password"), password},
                                        {QStringLiteral("code"), code}});
    _checkCredentialTransport(r);
    r.carriesCredentials = true;
    HttpResponse reply = co_await _client->send(std::move(r));
    co_await _learnBackendLibrary();
    co_return reply;
}

QCoro::Task<HttpResponse> ApiService::getMe() {
    const QString path = QStringLiteral("/api/auth/me");
    if (_useFfi) {
        co_return HttpResponse::made(
            200, path, QJsonObject{{QStringLiteral("username"), QStringLiteral("offline_user")}, {QStringLiteral("role"), QStringLiteral("admin")}});
    }
    co_return co_await _client->get(path);
}

namespace {

HttpError needsServer(const QString& path) {
    HttpRequest r;
    r.method = "POST";
    r.path = path;
    return HttpError(HttpErrorKind::Unknown, r,
                     QStringLiteral("Two-factor authentication requires a server connection. Please configure a backend server."));
}

}  // namespace

QCoro::Task<HttpResponse> ApiService::setup2Fa() {
    const QString path = QStringLiteral("/api/auth/2fa/setup");
    if (_useFfi) throw needsServer(path);
    HttpRequest r = jsonRequest("POST", path);
    _checkCredentialTransport(r);
    r.carriesCredentials = true;
    co_return co_await _client->send(std::move(r));
}

QCoro::Task<HttpResponse> ApiService::verify2Fa(QString secret, QString code) {
    const QString path = QStringLiteral("/api/auth/2fa/verify");
    if (_useFfi) throw needsServer(path);
    HttpRequest r = jsonRequest("POST", path, QJsonObject{{QStringLiteral("secret"), secret}, {QStringLiteral("code"), code}});
    _checkCredentialTransport(r);
    r.carriesCredentials = true;
    co_return co_await _client->send(std::move(r));
}

QCoro::Task<HttpResponse> ApiService::resetApp() {
    const QString path = QStringLiteral("/api/reset");
    if (!_useFfi) co_return co_await _client->post(path);
    std::optional<QString> failure;
    try {
        const QString message = co_await coreResetApp();
        co_return HttpResponse::made(200, path, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("message"), message}});
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    co_return HttpResponse::made(500, path, QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), *failure}});
}

QString ApiService::redactImportDetail(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("[\\r\\n]"));
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\""));
    static const QRegularExpression ticked(QStringLiteral("`[^`]*`"));
    QString line = text.section(lineBreak, 0, 0);
    line.replace(quoted, QStringLiteral("\"...\""));
    line.replace(ticked, QStringLiteral("`...`"));
    if (line.size() > 300) line = line.left(300) + QStringLiteral("...");
    return line;
}

QCoro::Task<HttpResponse> ApiService::importBackup(QByteArray bytes) {
    const QString path = QStringLiteral("/api/import");
    const auto failed = [&](int status, const char* code, const QString& detail) {
        return HttpResponse::made(status, path,
                                  QJsonObject{{QStringLiteral("error"), QLatin1String(code)},
                                              {QStringLiteral("detail"), redactImportDetail(detail)}});
    };

    const http_backend::ImportFile file = http_backend::readImportFile(bytes);
    if (!file.value) co_return failed(400, "unreadable_file", file.why);

    HttpRequest upload = jsonRequest("POST", path, *file.value);
    try {
        if (_useFfi) co_return co_await _sendPlainLocal(std::move(upload), true);
        co_return co_await _client->send(std::move(upload));
    } catch (const HttpError& e) {
        const std::optional<HttpResponse>& reply = e.response();
        qWarning().noquote() << QStringLiteral("Import backup failed (status: %1): ")
                                        .arg(reply ? QString::number(reply->statusCode) : QStringLiteral("null")) +
                                    QString::fromUtf8(e.what());
        const QString message = e.cause().isEmpty() ? QString::fromUtf8(e.what()) : e.cause();
        if (!reply) co_return failed(503, "network_error", message);
        const QString detail = reply->rawBody.isEmpty() ? message : QString::fromUtf8(reply->rawBody);
        co_return failed(reply->statusCode, reply->statusCode == 422 ? "incompatible_backup" : "server_error", detail);
    } catch (...) {
        const QString why = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("Import backup error: ") + why;
        co_return failed(500, "server_error", why);
    }
}

QCoro::Task<HttpResponse> ApiService::exportCsv() {
    const QString path = QStringLiteral("/api/export/csv");
    if (!_useFfi) co_return co_await _client->get(path);
    co_return co_await localExport(_getLocalClient(), path, QStringLiteral("FFI CSV export error: "),
                                   QStringLiteral("CSV export failed: "));
}

QCoro::Task<HttpResponse> ApiService::exportData() {
    const QString path = QStringLiteral("/api/export");
    if (!_useFfi) co_return co_await _client->get(path);
    co_return co_await localExport(_getLocalClient(), path, QStringLiteral("FFI export error: "),
                                   QStringLiteral("Export failed: "));
}

QCoro::Task<HttpResponse> ApiService::getMcpConfig() {
    co_return co_await _sendLocalOrMain(jsonRequest("GET", QStringLiteral("/api/integrations/mcp-config")));
}
