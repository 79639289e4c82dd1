// Peer connections: the handshake with another library, the relay fallback, and the stored
// peers and requests. Tokens and the peer's handshake reply never reach the log (only their
// presence or size); a write token goes only to the relay it came with.

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "api_request_parts.h"
#include "corewire/relay_protocol.h"
#include "api_service.h"
#include "mdns_service.h"
#include "platform/http_client.h"
#include "platform/lan_address.h"
#include "platform/preferences_store.h"
#include "translation_service.h"

using namespace api_parts;
using namespace std::chrono_literals;

namespace {

// Connects this library to another one and maintains the stored record of it. In native mode
// connectLocalPeer first tries a direct handshake, saves the peer with the identity merged from
// the caller and the reply, and turns to the relay when the direct way is closed or fails and
// relay details were given. The relay way saves the peer first and then deposits a connection
// request in its mailbox. The identity travels as six optional texts, matched by index between
// this table and identitySlot. The later methods are single requests that go to the local server
// or the main client, depending on _useFfi.
constexpr const char* kIdentityKeys[] = {"library_uuid", "ed25519_public_key", "x25519_public_key",
                                         "relay_url",    "mailbox_id",         "relay_write_token"};

// Serves as the target for saving a peer, and also as the path of replies made here without any
// server's answer.
const QString kConnectPath = QStringLiteral("/api/peers/connect");

// A peer's reply or an invitation holds texts where texts belong; anything else is refused.
class PeerFieldError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Missing and null both give nothing, while an empty text is returned as a present value. A number
// such as 7 under mailbox_id throws, which connectLocalPeer turns into a 502 reply.
std::optional<QString> textOf(const QJsonObject& obj, const char* key) {
    const QJsonValue v = obj.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) throw PeerFieldError(std::string("Peer reply field \"") + key + "\" is not a text");
    return v.toString();
}

// The order of this array must match kIdentityKeys: index 1 is ed25519_public_key in both. A new
// field needs a place in both lists and in the loops that run to 6. The pointer leads into the
// given identity, so it is valid only while that object lives, and the index must lie between 0
// and 5.
std::optional<QString>* identitySlot(ApiService::PeerIdentity& id, int index) {
    std::optional<QString>* fields[] = {&id.libraryUuid, &id.ed25519PublicKey, &id.x25519PublicKey,
                                        &id.relayUrl,    &id.mailboxId,        &id.relayWriteToken};
    return fields[index];
}

void putIdentity(QJsonObject& body, const ApiService::PeerIdentity& identity) {
    // identitySlot needs an object it may modify, so the const input is copied first.
    ApiService::PeerIdentity copy = identity;
    for (int i = 0; i < 6; ++i) {
        // An absent field is left out of the body instead of being sent as null. An empty text is
        // present and is sent.
        if (const auto& v = *identitySlot(copy, i)) body.insert(QLatin1String(kIdentityKeys[i]), *v);
    }
}

// JSON text with the keys in the given order (QJsonObject would sort them).
QString orderedJson(const QList<QPair<QString, QString>>& members) {
    // The opening brace makes the size 1, so a comma is added only from the second member on. An
    // empty list gives {}.
    QString out = QStringLiteral("{");
    for (const auto& [key, value] : members) {
        if (out.size() > 1) out += QLatin1Char(',');
        // Qt does the quoting and escaping: the pair goes through a two-element array, whose
        // brackets are then cut off.
        const QByteArray pair = QJsonDocument(QJsonArray{key, value}).toJson(QJsonDocument::Compact);
        const QString inner = QString::fromUtf8(pair.mid(1, pair.size() - 2));  // "key","value"
        // The position of the separating comma is computed, not searched for, since a key or value
        // could hold a comma itself. For the key type, the array ["type"] has 8 bytes, minus 2 for
        // the brackets gives 6, the index of the comma after "type" in its quotes. The count is in
        // UTF-8 bytes but is used as a QString index, so keys must be ASCII, as the ones passed
        // here are.
        const qsizetype comma = QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact).size() - 2;
        out += inner.left(comma) + QLatin1Char(':') + inner.mid(comma + 1);
    }
    return out + QLatin1Char('}');
}

// Turns a body or a single field into plain text. No body gives an empty text, a string comes back
// without quotes, and objects and arrays become compact JSON.
QString bodyText(const std::optional<QJsonValue>& body) {
    if (!body) return {};
    if (body->isString()) return body->toString();
    if (body->isObject()) return QString::fromUtf8(QJsonDocument(body->toObject()).toJson(QJsonDocument::Compact));
    if (body->isArray()) return QString::fromUtf8(QJsonDocument(body->toArray()).toJson(QJsonDocument::Compact));
    return body->toVariant().toString();
}

// Turns a failed request into an ordinary reply, so connectLocalPeer can return it instead of
// throwing. With a reply its status is kept; without one the status is 502 and the status field in
// the body is null. A 409 with an error field of "known" gives status 409 and the error text
// "known".
HttpResponse fromRequestError(const HttpError& error) {
    const std::optional<HttpResponse>& reply = error.response();
    const int status = reply ? reply->statusCode : 502;
    QString text;
    if (reply && reply->body) {
        if (reply->body->isObject()) {
            const QJsonObject obj = reply->body->toObject();
            // The error field is preferred over the whole body, so the user sees the message and
            // not the JSON around it.
            text = obj.contains(QStringLiteral("error")) ? bodyText(obj.value(QStringLiteral("error"))) : bodyText(reply->body);
        } else {
            text = bodyText(reply->body);
        }
    } else {
        // Reached without a reply, and also for a reply that had no body, which is why the
        // BadResponse text can still name a status.
        switch (error.kind()) {
            case HttpErrorKind::ConnectionTimeout: text = QStringLiteral("Connection timed out - peer may be offline"); break;
            case HttpErrorKind::ReceiveTimeout: text = QStringLiteral("Peer did not respond in time"); break;
            case HttpErrorKind::BadResponse:
                text = QStringLiteral("Peer responded with error (%1)")
                           .arg(reply ? QString::number(reply->statusCode) : QStringLiteral("unknown"));
                break;
            case HttpErrorKind::ConnectionError: text = QStringLiteral("Could not reach peer - check network and URL"); break;
            default: text = error.cause().isEmpty() ? httpErrorKindName(error.kind()) : error.cause();
        }
    }
    HttpResponse out = HttpResponse::made(
        status, error.request().path,
        QJsonObject{{QStringLiteral("error"), text},
                    {QStringLiteral("status"), reply ? QJsonValue(reply->statusCode) : QJsonValue(QJsonValue::Null)}});
    return out;
}

HttpRequest getRequest(const QString& path) {
    HttpRequest request;
    request.path = path;
    return request;
}

// An error without a response, such as a timeout, is not a 404.
bool is404(const HttpError& e) { return e.response() && e.response()->statusCode == 404; }

QString localName() {
    PreferencesStore& prefs = PreferencesStore::instance();
    // A stored name wins even when it is empty. Only a missing one leads to the translated default
    // title, in English if no language is stored.
    if (const auto name = prefs.getString(QStringLiteral("libraryName"))) return *name;
    const QString language = prefs.getString(QStringLiteral("languageCode")).value_or(QStringLiteral("en"));
    return TranslationService::translateByLocale(language, QStringLiteral("my_library_title"));
}

// A string_view need not end in a zero byte, so the length is passed along with the pointer.
QString relayProtocolText(std::string_view text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

QString yesNo(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

// Gives the address at which other devices on the network can call the local server, or nothing.
// Callers must handle the empty case: connectLocalPeer takes the relay or answers 503, and
// syncPeer answers 503.
QCoro::Task<std::optional<QString>> ApiService::_getMyUrl() {
    std::optional<QString> ip = co_await MdnsService::getValidLanIp();
    // This prefix marks link-local addresses, which a device assigns itself when it gets none from
    // the network. They are not routed beyond the local link, so they are treated as no address.
    if (ip && ip->startsWith(QLatin1String("169.254."))) ip.reset();
    if (!ip) {
        qWarning().noquote() << QString::fromUtf8("⚠️ P2P: No valid LAN IP found, cannot build peer URL");
        co_return std::nullopt;
    }
    co_return QStringLiteral("http://%1:%2").arg(*ip).arg(_httpPort);
}

// Native mode hands everything over to connectLocalPeer. Otherwise a single request to the hub
// carries both sides: the peer's name, url and identity, and this library's own name and address.
QCoro::Task<HttpResponse> ApiService::connectPeer(QString name, QString url, PeerIdentity identity) {
    if (_useFfi) co_return co_await connectLocalPeer(std::move(name), std::move(url), std::move(identity));
    // The own name is optional: if the config cannot be read or holds no text, null is sent and
    // the connection goes on.
    QJsonValue myName = QJsonValue::Null;
    try {
        const HttpResponse config = co_await getLibraryConfig();
        if (config.statusCode == 200 && config.body && config.body->isObject()) {
            const QJsonValue n = config.body->toObject().value(QStringLiteral("name"));
            if (n.isString()) myName = n;
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error fetching config for handshake: ") + QString::fromUtf8(e.what());
    }
    // Without a LAN address localhost is sent, whereas the native path stops or takes the relay in
    // that case.
    const std::optional<QString> ip = LanAddressProvider::current().validLanIp();
    QJsonObject body{{QStringLiteral("name"), name},
                     {QStringLiteral("url"), url},
                     {QStringLiteral("my_name"), myName},
                     {QStringLiteral("my_url"),
                      QStringLiteral("http://%1:%2").arg(ip.value_or(QStringLiteral("localhost"))).arg(_httpPort)}};
    putIdentity(body, identity);
    HttpRequest request = jsonRequest("POST", hubUrl() + kConnectPath, body);
    co_return co_await _client->send(std::move(request));
}

// Tries the direct handshake first and the relay second, except when a direct try is pointless.
// Success on the direct way returns the peer's reply, while the relay way returns the local save's
// reply. Failed requests come back as replies with an error field, so callers should look at the
// status code and not wait for an exception.
QCoro::Task<HttpResponse> ApiService::connectLocalPeer(QString name, QString url, PeerIdentity identity) {
    qInfo().noquote() << QStringLiteral("P2P connectLocalPeer: name=\"%1\" url=\"%2\" libraryUuid=%3 e2ee=%4 relay=%5 mailbox=%6")
                             .arg(name, url, identity.libraryUuid.value_or(QStringLiteral("null")),
                                  yesNo(identity.ed25519PublicKey.has_value()), yesNo(identity.relayUrl.has_value()),
                                  identity.mailboxId.value_or(QStringLiteral("null")));
    const bool hasNetworkUrl = !url.isEmpty() && !url.startsWith(QLatin1String("relay://"));
    // Both parts are needed to address a mailbox. The write token is not required here: without it
    // viaRelay saves the peer but deposits nothing.
    const bool relayGiven = identity.relayUrl.has_value() && identity.mailboxId.has_value();

    // The body that records the peer at home; `peerUrl` is "" for the relay-only path.
    const auto relayBody = [&](const QString& peerUrl) {
        // The name and identity are the caller's own, since on this path there is no handshake
        // reply to merge.
        QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("url"), peerUrl}};
        PeerIdentity kept = identity;
        putIdentity(body, kept);
        return body;
    };
    // Records the peer and deposits the request. The peer the user saved stays whatever the
    // relay answers: a request that was not delivered is reported, and the user decides.
    const auto viaRelay = [&](QString peerUrl, QString logPrefix) -> QCoro::Task<HttpResponse> {
        // Must only be called when relayGiven holds, because the relay url and mailbox id are
        // dereferenced without a check. The save comes before the deposit, so the peer is already
        // stored when a delivery fails.
        auto local = _plainLocalClient(true);
        HttpRequest save = jsonRequest("POST", kConnectPath, relayBody(peerUrl));
        HttpResponse saved = co_await local->send(std::move(save));
        if (peerUrl.size()) qInfo().noquote() << QStringLiteral("P2P relay fallback: peer saved HTTP %1").arg(saved.statusCode);
        // Without a write token nothing can be put into the peer's mailbox, so the save alone is
        // the result.
        if (!identity.relayWriteToken) co_return saved;
        bool mailboxGone = false;
        std::optional<QString> undelivered;
        try {
            undelivered =
                co_await _depositConnectionRequest(*local, *identity.mailboxId, *identity.relayUrl, *identity.relayWriteToken);
        } catch (const HttpError& e) {
            // _depositConnectionRequest returns most failures as text. The 404 it rethrows is the
            // relay's statement that the mailbox is unknown, which is reported apart from other
            // failures.
            if (!is404(e)) throw;
            mailboxGone = true;
        }
        // The id goes into the error replies below, so the caller can still find the peer that was
        // kept.
        const QJsonValue savedId =
            saved.body && saved.body->isObject() ? saved.body->toObject().value(QStringLiteral("id")) : QJsonValue();
        if (mailboxGone) {
            qWarning().noquote() << logPrefix + QStringLiteral(": deposit 404 -- peer mailbox not found at the relay, peer kept");
            QJsonObject body{{QStringLiteral("error"), QStringLiteral("peer_relay_mailbox_expired")}};
            if (!savedId.isUndefined()) body.insert(QStringLiteral("id"), savedId);
            // The fixed error text lets a caller tell a missing mailbox from an undelivered
            // request, which gets 502 and a readable reason.
            co_return HttpResponse::made(404, kConnectPath, body);
        }
        if (undelivered) {
            qWarning().noquote() << logPrefix + QStringLiteral(": connection request not delivered (") + *undelivered +
                                        QStringLiteral("), peer kept");
            QJsonObject body{{QStringLiteral("error"),
                              QStringLiteral("Connection request not delivered through the relay: ") + *undelivered}};
            if (!savedId.isUndefined()) body.insert(QStringLiteral("id"), savedId);
            co_return HttpResponse::made(502, kConnectPath, body);
        }
        co_return saved;
    };

    // Holds the request error beyond the try block. The relay fallback has to co_await, which C++
    // does not allow inside a catch handler, so it runs after it.
    std::optional<HttpError> failed;
    try {
        const QString myName = localName();
        const std::optional<QString> myUrl = co_await _getMyUrl();
        // A direct handshake needs an address on both sides: one to call and one to give to the
        // peer. If either is missing and relay details exist, the relay is used at once and its
        // result is final.
        if (relayGiven && (!myUrl || !hasNetworkUrl)) {
            try {
                const QString prefix = QStringLiteral("P2P relay-only");
                // The empty url marks the record as having no network address, unlike the fallback
                // below, which stores the given url.
                co_return co_await viaRelay(QString(), prefix);
            } catch (const std::exception& e) {
                co_return HttpResponse::made(
                    502, kConnectPath,
                    QJsonObject{{QStringLiteral("error"),
                                 QStringLiteral("Failed to save peer via relay path: ") + QString::fromUtf8(e.what())}});
            }
        }
        if (!myUrl) {
            co_return HttpResponse::made(503, kConnectPath,
                                         QJsonObject{{QStringLiteral("error"),
                                                      QStringLiteral("No valid LAN IP available for P2P handshake")}});
        }

        const QString target = url + QStringLiteral("/api/peers/incoming");
        qInfo().noquote() << QStringLiteral("P2P Handshake: Sending my info (%1, %2) to %3").arg(myName, *myUrl, target);
        QJsonObject hello{{QStringLiteral("name"), myName}, {QStringLiteral("url"), *myUrl}};
        try {
            // The peer learns this library's keys and relay details from the local config. If
            // reading it fails, the handshake still goes out with the name and url alone.
            auto local = _plainLocalClient(true);
            const QString configPath = QStringLiteral("/api/config");
            const HttpResponse config = co_await local->send(getRequest(configPath));
            if (config.body && config.body->isObject()) {
                const QJsonObject own = config.body->toObject();
                for (const char* key : kIdentityKeys) {
                    const QJsonValue v = own.value(QLatin1String(key));
                    // Only texts are passed on, because the receiving side of this same code
                    // refuses a field of another type.
                    if (v.isString()) hello.insert(QLatin1String(key), v);
                }
            }
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("Could not load own E2EE keys for handshake: ") + QString::fromUtf8(e.what());
        }

        HttpClient peer(HttpClient::Options{QString(), 10s, 10s});
        HttpRequest handshake = jsonRequest("POST", target, hello);
        const HttpResponse reply = co_await peer.send(std::move(handshake));
        // The reply carries the peer's write token: its size only.
        qInfo().noquote() << QStringLiteral("P2P Handshake Success: %1 - (%2 bytes)").arg(reply.statusCode).arg(reply.rawBody.size());

        // Starts from what the caller gave, so the reply only fills gaps. If the caller gave a
        // relay url but no mailbox id, the url stays and the mailbox id is taken from the reply.
        PeerIdentity merged = identity;
        const QJsonObject peerFields = reply.body && reply.body->isObject() ? reply.body->toObject() : QJsonObject();
        for (int i = 0; i < 6; ++i) {
            std::optional<QString>& slot = *identitySlot(merged, i);
            // Read before the slot is checked, so a field of the wrong type is refused even where
            // the caller's value would be kept. The exception leaves before the save, so such a
            // peer is not recorded by this path.
            const std::optional<QString> fromPeer = textOf(peerFields, kIdentityKeys[i]);
            if (!slot) {
                // Filled even if the reply has no such field; the slot then stays empty and
                // putIdentity leaves it out.
                slot = fromPeer;
            } else if (i == 1 || i == 2) {
                // Keys from an invitation outrank a plain-HTTP reply; a different one is suspicious.
                if (fromPeer && !fromPeer->isEmpty() && *fromPeer != *slot) {
                    qWarning().noquote() << QStringLiteral("P2P Handshake: the peer's %1 differs from the one given; keeping the given one")
                                                .arg(QLatin1String(kIdentityKeys[i]));
                }
            }
        }
        auto local = _plainLocalClient(true);
        // The name and url are those passed in, not ones from the reply. An HttpError from this
        // save is handled like one from the handshake, since both lie in the same try block.
        QJsonObject record{{QStringLiteral("name"), name}, {QStringLiteral("url"), url}};
        putIdentity(record, merged);
        HttpRequest saveRequest = jsonRequest("POST", kConnectPath, record);
        const HttpResponse saved = co_await local->send(std::move(saveRequest));
        qInfo().noquote() << QStringLiteral("Peer saved locally: %1 (status=%2)").arg(name).arg(saved.statusCode);
        // The caller gets the peer's answer; the result of the local save is only logged.
        co_return reply;
    } catch (const HttpError& error) {
        failed = error;
    } catch (const PeerFieldError& e) {
        // This handler must stand before the general one, as PeerFieldError is itself a
        // std::exception. A malformed answer from the peer gives 502, other exceptions give 500.
        qWarning().noquote() << QStringLiteral("P2P Connect Error: ") + QString::fromUtf8(e.what());
        co_return HttpResponse::made(502, kConnectPath, QJsonObject{{QStringLiteral("error"), QString::fromUtf8(e.what())}});
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("P2P Connect Error: ") + QString::fromUtf8(e.what());
        co_return HttpResponse::made(500, kConnectPath, QJsonObject{{QStringLiteral("error"), QString::fromUtf8(e.what())}});
    }
    // Only the HttpError handler gets here, because the try block and the other handlers all
    // return. The dereference depends on that.
    const HttpError& error = *failed;
    qWarning().noquote() << QStringLiteral("P2P Connect: request failed (kind=%1, status=%2): %3")
                                .arg(httpErrorKindName(error.kind()),
                                     error.response() ? QString::number(error.response()->statusCode) : QStringLiteral("none"),
                                     error.cause());
    if (relayGiven) {
        qInfo().noquote() << QStringLiteral("P2P Connect: LAN failed (%1), falling back to relay-only (mailbox=%2)")
                                 .arg(httpErrorKindName(error.kind()), *identity.mailboxId);
        std::optional<HttpResponse> fallback;
        std::optional<QString> fallbackError;
        try {
            const QString prefix = QStringLiteral("P2P relay fallback");
            // Keeps the network url in the record, although the direct request has just failed.
            fallback = co_await viaRelay(url, prefix);
        } catch (const std::exception& e) {
            fallbackError = QString::fromUtf8(e.what());
        }
        // A reply from viaRelay is returned even when it reports a 404 or 502. Only if the
        // fallback threw does the first error, from the direct try, become the answer.
        if (fallback) co_return *fallback;
        qWarning().noquote() << QStringLiteral("P2P relay fallback failed: ") + fallbackError.value_or(QString());
    }
    co_return fromRequestError(error);
}

// Has three outcomes: nothing means delivered, a text is the reason for a failure, and an
// HttpError is thrown when the relay says the mailbox is unknown. The caller keeps the local
// client alive until this ends, as it is taken by reference.
QCoro::Task<std::optional<QString>> ApiService::_depositConnectionRequest(HttpClient& local, QString mailboxId,
                                                                          QString relayUrl, QString writeToken) {
    try {
        const QString configPath = QStringLiteral("/api/config");
        HttpResponse config = co_await local.send(getRequest(configPath));
        if (config.statusCode != 200 || !config.body || !config.body->isObject()) {
            qWarning().noquote() << QStringLiteral("Relay deposit: could not load local config");
            co_return QStringLiteral("could not load local config");
        }
        QJsonObject own = config.body->toObject();
        // An empty text counts as missing, so a config with blank relay fields also triggers the
        // setup below.
        const auto has = [](const QJsonObject& o, const char* key) {
            return o.value(QLatin1String(key)).isString() && !o.value(QLatin1String(key)).toString().isEmpty();
        };
        if (!has(own, "relay_url") || !has(own, "mailbox_id")) {
            try {
                // If this library has no mailbox yet, the local server is asked to set one up
                // through the hub. The config must be read again afterwards, since the copy in
                // hand was fetched before the setup.
                const QJsonObject setupBody{{QStringLiteral("relay_url"), hubUrl()}};
                HttpRequest setup = jsonRequest("POST", QStringLiteral("/api/peers/relay/setup"), setupBody);
                co_await local.send(std::move(setup));
                const HttpResponse again = co_await local.send(getRequest(configPath));
                // A failed second read keeps the first config, and a failed setup is ignored. The
                // request then goes out without the missing relay fields.
                if (again.statusCode == 200 && again.body && again.body->isObject()) own = again.body->toObject();
            } catch (const std::exception&) {
            }
        }
        const QJsonValue ownName = own.value(QStringLiteral("library_name"));
        // The member order is fixed: type, name, url, then the identity fields in the order of
        // kIdentityKeys. That is why a list is used and not a QJsonObject. The url is sent empty.
        QList<QPair<QString, QString>> message{
            {QStringLiteral("type"), relayProtocolText(corewire::relay::kConnectionRequestType)},
            {QStringLiteral("name"), ownName.isString() ? ownName.toString() : QStringLiteral("Shelvio User")},
            {QStringLiteral("url"), QString()}};
        for (const char* key : kIdentityKeys) {
            const QJsonValue v = own.value(QLatin1String(key));
            // Fields that are missing or not texts are left out, so the message length varies with
            // the config.
            if (v.isString()) message.append({QLatin1String(key), v.toString()});
        }
        // Trailing slashes are removed, however many there are, before the path parts are joined
        // on.
        QString base = relayUrl;
        while (base.endsWith(QLatin1Char('/'))) base.chop(1);
        HttpRequest post;
        post.method = "POST";
        post.path = base + relayProtocolText(corewire::relay::kMailboxRoot) + QLatin1Char('/') + segment(mailboxId) +
                    relayProtocolText(corewire::relay::kMessagesSuffix);
        // The text is sent as raw bytes, since passing it through a QJsonObject would lose the
        // order built above.
        post.rawBody = orderedJson(message).toUtf8();
        post.contentType = "application/octet-stream";
        // The token belongs to the peer's mailbox and came with the identity; the own token, if
        // there is one, travels inside the message.
        post.setHeader("Authorization", "Bearer " + writeToken.toUtf8());
        // Counts the encoded bytes and not the characters, which differ once a library name has
        // letters outside ASCII.
        post.setHeader("Content-Length", QByteArray::number(post.rawBody.size()));
        HttpClient relay(HttpClient::Options{QString(), 15s, 15s});
        // The reply is not examined: if send does not throw, the request counts as delivered.
        co_await relay.send(std::move(post));
        co_return std::nullopt;
    } catch (const HttpError& e) {
        // Only the relay's own word that the mailbox does not exist means it is gone; a 404 for
        // a path the server does not serve says nothing about the mailbox.
        const std::optional<HttpResponse>& reply = e.response();
        // Status and error text must both match. A 404 with another body is returned as the text
        // HTTP 404, which viaRelay reports as a 502.
        if (reply && reply->statusCode == 404 && reply->body && reply->body->isObject() &&
            reply->body->toObject().value(QStringLiteral("error")).toString() ==
                relayProtocolText(corewire::relay::kUnknownMailbox)) {
            throw;
        }
        // Without a reply there is no status to name, so the kind of error serves as the reason.
        co_return reply ? QStringLiteral("HTTP %1").arg(reply->statusCode) : httpErrorKindName(e.kind());
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
}

// In native mode an exception becomes a 500 reply carrying its text, while in HTTP mode it goes to
// the caller. deletePeer follows the same rule.
QCoro::Task<HttpResponse> ApiService::updatePeerStatus(int peerId, QString status) {
    const QString path = QStringLiteral("/api/peers/%1/status").arg(peerId);
    const QJsonObject body{{QStringLiteral("status"), status}};
    if (!_useFfi) {
        HttpRequest onHub = jsonRequest("PUT", hubUrl() + path, body);
        co_return co_await _client->send(std::move(onHub));
    }
    try {
        HttpClient local(HttpClient::Options{QStringLiteral("http://localhost:%1").arg(_httpPort), 5s, 5s});
        HttpRequest request = jsonRequest("PUT", path, body);
        HttpResponse reply = co_await local.send(std::move(request));
        qInfo().noquote() << QString::fromUtf8("✅ updatePeerStatus: ") + status + QStringLiteral(" for peer ") + QString::number(peerId);
        co_return reply;
    } catch (const std::exception& e) {
        qWarning().noquote() << QString::fromUtf8("❌ updatePeerStatus error: ") + QString::fromUtf8(e.what());
        co_return HttpResponse::made(500, path, QJsonObject{{QStringLiteral("error"), QString::fromUtf8(e.what())}});
    }
}

// The path names the peer by its numeric id, the same one that updatePeerStatus takes, and needs
// no escaping, unlike the text ids of requests.
QCoro::Task<HttpResponse> ApiService::deletePeer(int peerId) {
    const QString path = QStringLiteral("/api/peers/%1").arg(peerId);
    if (!_useFfi) {
        const QString onHub = hubUrl() + path;
        co_return co_await _client->del(onHub);
    }
    try {
        HttpClient local(HttpClient::Options{QStringLiteral("http://localhost:%1").arg(_httpPort), 5s, 5s});
        HttpResponse reply = co_await local.del(path);
        qInfo().noquote() << QString::fromUtf8("🗑️ deletePeer: peer ") + QString::number(peerId) + QStringLiteral(" deleted");
        co_return reply;
    } catch (const std::exception& e) {
        qWarning().noquote() << QString::fromUtf8("❌ deletePeer error: ") + QString::fromUtf8(e.what());
        co_return HttpResponse::made(500, path, QJsonObject{{QStringLiteral("error"), QString::fromUtf8(e.what())}});
    }
}

// Errors are rethrown in native mode too, so a caller cannot rely on a 500 reply here as it can
// with updatePeerStatus.
QCoro::Task<HttpResponse> ApiService::updatePeerUrl(int peerId, QString url, std::optional<QString> libraryUuid) {
    const QString path = QStringLiteral("/api/peers/%1/url").arg(peerId);
    QJsonObject body{{QStringLiteral("url"), url}};
    // The key is sent only when a uuid is given, so a caller without one does not send a null in
    // its place.
    if (libraryUuid) body.insert(QStringLiteral("library_uuid"), *libraryUuid);
    HttpRequest request = jsonRequest("PUT", path, body);
    if (!_useFfi) co_return co_await _client->send(std::move(request));
    try {
        HttpClient local(HttpClient::Options{QStringLiteral("http://localhost:%1").arg(_httpPort), 5s, std::nullopt});
        co_return co_await local.send(std::move(request));
    } catch (const std::exception& e) {
        qWarning().noquote() << QString::fromUtf8("❌ updatePeerUrl error: ") + QString::fromUtf8(e.what());
        throw;
    }
}

// Sends only the display name by PATCH. A native failure comes back as a 500 reply, in contrast to
// updatePeerUrl just above.
QCoro::Task<HttpResponse> ApiService::updatePeerDisplayName(int peerId, QString displayName) {
    const QString path = QStringLiteral("/api/peers/%1/display-name").arg(peerId);
    const QJsonObject body{{QStringLiteral("display_name"), displayName}};
    HttpRequest request = jsonRequest("PATCH", path, body);
    if (!_useFfi) co_return co_await _client->send(std::move(request));
    try {
        HttpClient local(HttpClient::Options{QStringLiteral("http://localhost:%1").arg(_httpPort), 5s, 5s});
        co_return co_await local.send(std::move(request));
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("updatePeerDisplayName error: ") + QString::fromUtf8(e.what());
        co_return HttpResponse::made(500, path, QJsonObject{{QStringLiteral("error"), QString::fromUtf8(e.what())}});
    }
}

// The id is a text, so it goes through segment before it becomes part of the path. Failures are
// logged and rethrown in native mode.
QCoro::Task<HttpResponse> ApiService::deleteRequest(QString requestId) {
    const QString path = QStringLiteral("/api/peers/requests/") + segment(requestId);
    if (!_useFfi) co_return co_await _client->del(path);
    try {
        auto local = _plainLocalClient(false, std::nullopt);
        co_return co_await local->del(path);
    } catch (const std::exception& e) {
        qWarning().noquote() << QString::fromUtf8("❌ deleteRequest error: ") + QString::fromUtf8(e.what());
        throw;
    }
}

// Works like deleteRequest but on the outgoing list. The two paths differ by one part, so an id
// must be passed to the method for its own list.
QCoro::Task<HttpResponse> ApiService::deleteOutgoingRequest(QString requestId) {
    const QString path = QStringLiteral("/api/peers/requests/outgoing/") + segment(requestId);
    if (!_useFfi) co_return co_await _client->del(path);
    try {
        auto local = _plainLocalClient(false, std::nullopt);
        co_return co_await local->del(path);
    } catch (const std::exception& e) {
        qWarning().noquote() << QString::fromUtf8("❌ deleteOutgoingRequest error: ") + QString::fromUtf8(e.what());
        throw;
    }
}

// The request has no body. The version with the hub address is built apart, because the local
// client already has its base address and takes the bare path.
QCoro::Task<HttpResponse> ApiService::autoApproveAllPeers() {
    const QString path = QStringLiteral("/api/peers/auto_approve_all");
    HttpRequest request = jsonRequest("POST", path, std::nullopt);
    if (!_useFfi) {
        HttpRequest onHub = jsonRequest("POST", hubUrl() + path, std::nullopt);
        co_return co_await _client->send(std::move(onHub));
    }
    try {
        HttpClient local(HttpClient::Options{QStringLiteral("http://localhost:%1").arg(_httpPort), 5s, 5s});
        HttpResponse reply = co_await local.send(std::move(request));
        qInfo().noquote() << QString::fromUtf8("✅ autoApproveAllPeers: ") + bodyText(reply.body);
        co_return reply;
    } catch (const std::exception& e) {
        qWarning().noquote() << QString::fromUtf8("❌ autoApproveAllPeers error: ") + QString::fromUtf8(e.what());
        co_return HttpResponse::made(500, path, QJsonObject{{QStringLiteral("error"), QString::fromUtf8(e.what())}});
    }
}

// Native mode has no search to ask, so it answers with an empty array and status 200 without using
// the network.
QCoro::Task<HttpResponse> ApiService::searchPeers(QString query) {
    const QString path = QStringLiteral("/api/peers/search");
    if (_useFfi) co_return HttpResponse::made(200, path, QJsonArray());
    const QList<QPair<QString, QString>> params{{QStringLiteral("q"), query}};
    const QString target = hubUrl() + path;
    co_return co_await _client->get(target, params);
}

// Asks the peer for its public config and takes out the uuid. Nothing is returned for a relay
// address, a failed request, another status or a uuid that is not a text, so the caller cannot
// tell these apart. Both limits are 2 s, so an absent peer holds the caller up only briefly.
QCoro::Task<std::optional<QString>> ApiService::fetchPeerLibraryUuid(QString peerUrl) {
    if (peerUrl.startsWith(QLatin1String("relay://"))) co_return std::nullopt;
    try {
        HttpClient peer(HttpClient::Options{QString(), 2s, 2s});
        const QString target = peerUrl + QStringLiteral("/api/config");
        const HttpResponse reply = co_await peer.send(getRequest(target));
        if (reply.statusCode == 200 && reply.body && reply.body->isObject()) {
            const QJsonValue uuid = reply.body->toObject().value(QStringLiteral("library_uuid"));
            if (uuid.isString()) co_return uuid.toString();
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("fetchPeerLibraryUuid failed for %1: %2").arg(peerUrl, QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}
