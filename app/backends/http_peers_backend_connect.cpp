// Connecting to another library: the handshake over the local network, the relay fallback, and
// the record at home; in HTTP mode the configured core server's connect. Tokens and the peer's
// handshake reply never reach the log (only their presence or size); a write token goes only to
// the relay it came with.

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "backends/backend_error.h"
#include "backends/http_backend_json.h"
#include "backends/http_peers_backend.h"
#include "corewire/relay_protocol.h"
#include "platform/http_client.h"
#include "platform/lan_address.h"
#include "platform/preferences_store.h"
#include "services/api_service.h"
#include "services/mdns_service.h"
#include "services/translation_service.h"

using namespace std::chrono_literals;

namespace {

// The order is shared with peerIdentitySlot: key i belongs to slot i. The loops over 6 entries and
// the test for positions 1 and 2 (the two public keys) in connectLocalPeer rely on it too, so a
// new or moved key means changing all of them together.
constexpr const char* kPeerIdentityKeys[] = {"library_uuid", "ed25519_public_key", "x25519_public_key",
                                             "relay_url",    "mailbox_id",         "relay_write_token"};

// connectPeer posts here to have the server do the connecting; connectLocalPeer posts here to
// record a peer.
const QString kPeerConnectPath = QStringLiteral("/api/peers/connect");

// A peer's reply or an invitation holds texts where texts belong; anything else is refused.
class PeerFieldError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Missing and null both mean "not given", while an empty text is kept as a value. A number or
// object throws, which connectLocalPeer turns into a Refused error.
std::optional<QString> peerReplyText(const QJsonObject& obj, const char* key) {
    const QJsonValue v = obj.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    // The message names the field but not its value, because it is logged and the field may be a
    // token.
    if (!v.isString()) throw PeerFieldError(std::string("Peer reply field \"") + key + "\" is not a text");
    return v.toString();
}

// Returns a pointer into `id`, valid as long as `id` lives. The index is not checked and must be 0
// to 5.
std::optional<QString>* peerIdentitySlot(PeerIdentity& id, int index) {
    std::optional<QString>* fields[] = {&id.libraryUuid, &id.ed25519PublicKey, &id.x25519PublicKey,
                                        &id.relayUrl,    &id.mailboxId,        &id.relayWriteToken};
    return fields[index];
}

void putPeerIdentity(QJsonObject& body, const PeerIdentity& identity) {
    // The slot function needs a non-const identity, so a copy is walked and the caller's stays
    // untouched.
    PeerIdentity copy = identity;
    for (int i = 0; i < 6; ++i) {
        // Unset fields leave no key in the body. The invitation secret is not among the six, so it
        // does not get into a peer record this way.
        if (const auto& v = *peerIdentitySlot(copy, i)) body.insert(QLatin1String(kPeerIdentityKeys[i]), *v);
    }
}

// JSON text with the keys in the given order (QJsonObject would sort them).
QString orderedPeerJson(const QList<QPair<QString, QString>>& members) {
    QString out = QStringLiteral("{");
    for (const auto& [key, value] : members) {
        if (out.size() > 1) out += QLatin1Char(',');
        // Letting Qt write a two-element array gives correct escaping of both texts. For name and
        // Ann it writes ["name","Ann"], and cutting the brackets leaves "name","Ann".
        const QByteArray pair = QJsonDocument(QJsonArray{key, value}).toJson(QJsonDocument::Compact);
        const QString inner = QString::fromUtf8(pair.mid(1, pair.size() - 2));  // "key","value"
        // The separating comma is found from the key's own length, so commas inside the value do
        // no harm: ["name"] is 8 bytes, less the 2 brackets gives 6, the index of the comma. The
        // size is in bytes while `inner` counts characters, so keys must be plain ASCII.
        const qsizetype comma = QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact).size() - 2;
        out += inner.left(comma) + QLatin1Char(':') + inner.mid(comma + 1);
    }
    return out + QLatin1Char('}');
}

// Gives readable text for an error message: a string comes without its quotes, an object or list
// as compact JSON, and no body as an empty text.
QString peerBodyText(const std::optional<QJsonValue>& body) {
    if (!body) return {};
    if (body->isString()) return body->toString();
    if (body->isObject()) return QString::fromUtf8(QJsonDocument(body->toObject()).toJson(QJsonDocument::Compact));
    if (body->isArray()) return QString::fromUtf8(QJsonDocument(body->toArray()).toJson(QJsonDocument::Compact));
    return body->toVariant().toString();
}

// A failed handshake, typed: the peer's own text when it answered, else what went wrong.
BackendError handshakeFailure(const HttpError& error) {
    const std::optional<HttpResponse>& reply = error.response();
    // No answer at all counts as 502, which the range test at the end sorts under Unavailable.
    const int status = reply ? reply->statusCode : 502;
    QString text;
    if (reply && reply->body) {
        const QJsonObject obj = reply->body->isObject() ? reply->body->toObject() : QJsonObject();
        // A body of {"error":"busy"} gives just busy; an object without that key, or any other
        // body, is shown whole.
        text = obj.contains(QStringLiteral("error")) ? peerBodyText(obj.value(QStringLiteral("error"))) : peerBodyText(reply->body);
    } else {
        // Also reached when the peer answered without a body that could be read, hence the
        // BadResponse case that reports the status code alone.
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
    // A 403 or 404 becomes Refused, since the peer answered and said no; a 500 or a missing answer
    // becomes Unavailable.
    const BackendError::Kind kind = status >= 400 && status < 500 ? BackendError::Kind::Refused : BackendError::Kind::Unavailable;
    return BackendError(kind, text, status);
}

// The path may be relative, for the transport to the core server, or a complete URL, for an
// HttpClient made for one peer.
HttpRequest peerGetRequest(const QString& path) {
    HttpRequest request;
    request.path = path;
    return request;
}

// Looks at the status alone. That is enough for errors from _depositConnectionRequest, which lets
// an HttpError out just for the unknown mailbox and reports any other 404 as text.
bool isRelay404(const HttpError& e) { return e.response() && e.response()->statusCode == 404; }

// A stored name wins even if it is empty. Without one, the default title is used in the stored
// language, or in English when no language is stored.
QString ownLibraryName() {
    PreferencesStore& prefs = PreferencesStore::instance();
    if (const auto name = prefs.getString(QStringLiteral("libraryName"))) return *name;
    const QString language = prefs.getString(QStringLiteral("languageCode")).value_or(QStringLiteral("en"));
    return TranslationService::translateByLocale(language, QStringLiteral("my_library_title"));
}

// The length is passed along because a string_view need not end in a zero byte.
QString relayProtocolText(std::string_view text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

QString yesNoText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

// An id that is missing or not a number gives nothing, so callers don't mistake it for peer 0.
std::optional<int> recordedPeerId(const HttpResponse& saved) {
    const QJsonValue id = http_backend::objectOf(saved).value(QStringLiteral("id"));
    return id.isDouble() ? std::optional<int>(id.toInt()) : std::nullopt;
}

std::optional<QString> answeredStatus(const HttpResponse& reply) {
    const QJsonValue status = http_backend::objectOf(reply).value(QStringLiteral("status"));
    return status.isString() ? std::optional<QString>(status.toString()) : std::nullopt;
}

// This library's URL on the local network, or nothing.
QCoro::Task<std::optional<QString>> ownLanUrl() {
    std::optional<QString> ip = co_await MdnsService::getValidLanIp();
    // 169.254.x.x is the link-local range a device gives itself when it gets no address from the
    // network. Other machines generally can't be expected to reach it, so it counts as having no
    // address.
    if (ip && ip->startsWith(QLatin1String("169.254."))) ip.reset();
    if (!ip) {
        qWarning().noquote() << QString::fromUtf8("⚠️ P2P: No valid LAN IP found, cannot build peer URL");
        co_return std::nullopt;
    }
    co_return QStringLiteral("http://%1:%2").arg(*ip).arg(ApiService::httpPort());
}

}  // namespace

// Leaves the handshake to the core server: it collects this library's name and address, posts them
// with the peer's details, and reads both status and id from that one reply. Nothing goes through
// the relay here, so the undelivered reason stays empty.
QCoro::Task<PeerConnection> HttpPeersBackend::connectPeer(QString name, QString url, PeerIdentity identity) {
    // Stays null if the config can't be read or holds no text name. That failure is logged and the
    // connect goes ahead anyway.
    QJsonValue myName = QJsonValue::Null;
    try {
        HttpRequest call = http_backend::request("GET", QStringLiteral("/api/config"));
        const HttpResponse config = co_await _transport(std::move(call));
        if (config.statusCode == 200 && config.body && config.body->isObject()) {
            const QJsonValue n = config.body->toObject().value(QStringLiteral("name"));
            if (n.isString()) myName = n;
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error fetching config for handshake: ") + QString::fromUtf8(e.what());
    }
    // Without a LAN address "localhost" is sent, whereas connectLocalPeer in that case takes the
    // relay or gives up.
    const std::optional<QString> ip = LanAddressProvider::current().validLanIp();
    QJsonObject body{{QStringLiteral("name"), name},
                     {QStringLiteral("url"), url},
                     {QStringLiteral("my_name"), myName},
                     {QStringLiteral("my_url"),
                      QStringLiteral("http://%1:%2").arg(ip.value_or(QStringLiteral("localhost"))).arg(ApiService::httpPort())}};
    putPeerIdentity(body, identity);
    const QString what = QStringLiteral("Connecting to the peer");
    HttpRequest call = http_backend::request("POST", kPeerConnectPath, body);
    const HttpResponse reply =
        co_await _send(std::move(call), what);
    co_return PeerConnection{answeredStatus(reply), recordedPeerId(reply), std::nullopt};
}

// There are three ways through: relay only, when either side lacks a network address; the direct
// handshake followed by the record at home; and the relay after the handshake failed with an
// HttpError. Other failures of the direct way end the call without trying the relay.
QCoro::Task<PeerConnection> HttpPeersBackend::connectLocalPeer(QString name, QString url, PeerIdentity identity) {
    qInfo().noquote() << QStringLiteral("P2P connectLocalPeer: name=\"%1\" url=\"%2\" libraryUuid=%3 e2ee=%4 relay=%5 mailbox=%6")
                             .arg(name, url, identity.libraryUuid.value_or(QStringLiteral("null")),
                                  yesNoText(identity.ed25519PublicKey.has_value()), yesNoText(identity.relayUrl.has_value()),
                                  identity.mailboxId.value_or(QStringLiteral("null")));
    const bool hasNetworkUrl = !url.isEmpty() && !url.startsWith(QLatin1String("relay://"));
    // The write token is not required here. Without it viaRelay still records the peer but
    // deposits no request.
    const bool relayGiven = identity.relayUrl.has_value() && identity.mailboxId.has_value();

    // Records the peer and deposits the request; `peerUrl` is "" for the relay-only path. The
    // peer the user saved stays whatever the relay answers: a request that was not delivered is
    // reported, and the user decides.
    const auto viaRelay = [&](QString peerUrl, QString logPrefix) -> QCoro::Task<PeerConnection> {
        // `name` and `identity` are captured by reference. This holds because each call is awaited
        // inside this coroutine, whose frame keeps them; don't start this lambda without awaiting
        // it.
        QJsonObject record{{QStringLiteral("name"), name}, {QStringLiteral("url"), peerUrl}};
        putPeerIdentity(record, identity);
        HttpRequest call = http_backend::request("POST", kPeerConnectPath, record);
        const HttpResponse saved = co_await _transport(std::move(call));
        if (peerUrl.size()) qInfo().noquote() << QStringLiteral("P2P relay fallback: peer saved HTTP %1").arg(saved.statusCode);
        // The record comes before the deposit, so the id is known whatever the relay does, and a
        // failure to save throws before any request is sent.
        PeerConnection out{answeredStatus(saved), recordedPeerId(saved), std::nullopt};
        if (!identity.relayWriteToken) co_return out;
        bool mailboxGone = false;
        try {
            // Both callers have tested relayGiven, which makes the mailbox and relay URL safe to
            // dereference; the token was tested just above.
            out.undelivered = co_await _depositConnectionRequest(*identity.mailboxId, *identity.relayUrl,
                                                                 *identity.relayWriteToken, identity.inviteSecret);
        } catch (const HttpError& e) {
            if (!isRelay404(e)) throw;
            mailboxGone = true;
        }
        if (mailboxGone) {
            qWarning().noquote() << logPrefix + QStringLiteral(": deposit 404 -- peer mailbox not found at the relay, peer kept");
            // A bare code here, while other reasons become a sentence: a reason of HTTP 500 turns
            // into "Connection request not delivered through the relay: HTTP 500".
            out.undelivered = QStringLiteral("peer_relay_mailbox_expired");
        } else if (out.undelivered) {
            qWarning().noquote() << logPrefix + QStringLiteral(": connection request not delivered (") + *out.undelivered +
                                        QStringLiteral("), peer kept");
            out.undelivered = QStringLiteral("Connection request not delivered through the relay: ") + *out.undelivered;
        }
        co_return out;
    };

    // Carries the HttpError out of its handler. C++ forbids co_await inside a catch block, so the
    // relay fallback has to run after the whole try statement.
    std::optional<HttpError> failed;
    try {
        const QString myName = ownLibraryName();
        const std::optional<QString> myUrl = co_await ownLanUrl();
        if (relayGiven && (!myUrl || !hasNetworkUrl)) {
            std::optional<QString> relayFailure;
            try {
                const QString prefix = QStringLiteral("P2P relay-only");
                co_return co_await viaRelay(QString(), prefix);
            } catch (const std::exception& e) {
                // Any failure of the relay-only way is reduced to text and thrown as a
                // BackendError. An HttpError left as it is would land in the handler below and
                // start the relay a second time.
                relayFailure = QString::fromUtf8(e.what());
            }
            throw BackendError(BackendError::Kind::Unavailable, QStringLiteral("Failed to save peer via relay path: ") + *relayFailure, 502);
        }
        // Reached without an address only if no relay was given either, so no way to the peer is
        // left.
        if (!myUrl) {
            throw BackendError(BackendError::Kind::Unavailable, QStringLiteral("No valid LAN IP available for P2P handshake"), 503);
        }

        const QString target = url + QStringLiteral("/api/peers/incoming");
        qInfo().noquote() << QStringLiteral("P2P Handshake: Sending my info (%1, %2) to %3").arg(myName, *myUrl, target);
        QJsonObject hello{{QStringLiteral("name"), myName}, {QStringLiteral("url"), *myUrl}};
        try {
            // Adds this library's own identity fields, including its relay address, mailbox and
            // write token, when the config holds them as texts. If the config can't be read, the
            // hello still goes out with name and URL alone.
            HttpRequest call = peerGetRequest(QStringLiteral("/api/config"));
            const HttpResponse config = co_await _transport(std::move(call));
            if (config.body && config.body->isObject()) {
                const QJsonObject own = config.body->toObject();
                for (const char* key : kPeerIdentityKeys) {
                    const QJsonValue v = own.value(QLatin1String(key));
                    if (v.isString()) hello.insert(QLatin1String(key), v);
                }
            }
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("Could not load own E2EE keys for handshake: ") + QString::fromUtf8(e.what());
        }
        // The invitation's secret goes back only to the library that made it.
        if (identity.inviteSecret) hello.insert(QStringLiteral("invite_secret"), *identity.inviteSecret);

        // A separate client, because `_transport` leads to the core server while this request goes
        // to the peer's own address.
        HttpClient peer(HttpClient::Options{QString(), 10s, 10s});
        HttpRequest call = http_backend::request("POST", target, hello);
        const HttpResponse reply = co_await peer.send(std::move(call));
        // The reply carries the peer's write token: its size only.
        qInfo().noquote() << QStringLiteral("P2P Handshake Success: %1 - (%2 bytes)").arg(reply.statusCode).arg(reply.rawBody.size());

        // Values given by the caller win and the reply fills the gaps: with a given ed25519 key
        // and no mailbox, the key stays and the mailbox comes from the reply.
        PeerIdentity merged = identity;
        const QJsonObject peerFields = http_backend::objectOf(reply);
        for (int i = 0; i < 6; ++i) {
            std::optional<QString>& slot = *peerIdentitySlot(merged, i);
            // Read even when the slot is already filled, so a field of the wrong type ends the
            // connect here. The peer has then seen the hello, but nothing has been recorded at
            // home.
            const std::optional<QString> fromPeer = peerReplyText(peerFields, kPeerIdentityKeys[i]);
            if (!slot) {
                slot = fromPeer;
            } else if (i == 1 || i == 2) {
                // Keys from an invitation outrank a plain-HTTP reply; a different one is suspicious.
                if (fromPeer && !fromPeer->isEmpty() && *fromPeer != *slot) {
                    qWarning().noquote() << QStringLiteral("P2P Handshake: the peer's %1 differs from the one given; keeping the given one")
                                                .arg(QLatin1String(kPeerIdentityKeys[i]));
                }
            }
        }
        QJsonObject record{{QStringLiteral("name"), name}, {QStringLiteral("url"), url}};
        putPeerIdentity(record, merged);
        HttpRequest save = http_backend::request("POST", kPeerConnectPath, record);
        const HttpResponse saved = co_await _transport(std::move(save));
        qInfo().noquote() << QStringLiteral("Peer saved locally: %1 (status=%2)").arg(name).arg(saved.statusCode);
        // The two values come from different replies: the status is what the peer answered, the id
        // is the one the home record got.
        co_return PeerConnection{answeredStatus(reply), recordedPeerId(saved), std::nullopt};
    } catch (const HttpError& error) {
        // A copy is needed, as the caught exception is gone once the handler ends.
        failed = error;
    } catch (const BackendError&) {
        // Passes on the errors thrown above with their own status (502 or 503) before the general
        // handler could rewrap them as 500.
        throw;
    } catch (const PeerFieldError& e) {
        qWarning().noquote() << QStringLiteral("P2P Connect Error: ") + QString::fromUtf8(e.what());
        throw BackendError(BackendError::Kind::Refused, QString::fromUtf8(e.what()), 502);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("P2P Connect Error: ") + QString::fromUtf8(e.what());
        throw BackendError(BackendError::Kind::Unavailable, QString::fromUtf8(e.what()), 500);
    }
    // Only the HttpError handler leads here; the other handlers throw and the successful paths
    // have returned, so `failed` is set.
    const HttpError& error = *failed;
    qWarning().noquote() << QStringLiteral("P2P Connect: request failed (kind=%1, status=%2): %3")
                                .arg(httpErrorKindName(error.kind()),
                                     error.response() ? QString::number(error.response()->statusCode) : QStringLiteral("none"),
                                     error.cause());
    if (relayGiven) {
        qInfo().noquote() << QStringLiteral("P2P Connect: LAN failed (%1), falling back to relay-only (mailbox=%2)")
                                 .arg(httpErrorKindName(error.kind()), *identity.mailboxId);
        std::optional<PeerConnection> fallback;
        std::optional<QString> fallbackError;
        try {
            const QString prefix = QStringLiteral("P2P relay fallback");
            // Passes the real URL, so the record keeps the LAN address for later, where the
            // relay-only way stores an empty one.
            fallback = co_await viaRelay(url, prefix);
        } catch (const std::exception& e) {
            fallbackError = QString::fromUtf8(e.what());
        }
        // A saved peer whose request was not delivered also counts as a result; the reason travels
        // in the returned connection.
        if (fallback) co_return *fallback;
        qWarning().noquote() << QStringLiteral("P2P relay fallback failed: ") + fallbackError.value_or(QString());
    }
    // The caller learns why the direct handshake failed. A failure of the relay fallback appears
    // only in the log.
    throw handshakeFailure(error);
}

// Reads this library's config, has a mailbox set up if it lacks one, builds the message from the
// config and posts it to the peer's mailbox. Apart from the unknown mailbox, failures come back as
// text so that the already saved peer can be kept.
QCoro::Task<std::optional<QString>> HttpPeersBackend::_depositConnectionRequest(QString mailboxId, QString relayUrl,
                                                                                  QString writeToken,
                                                                                  std::optional<QString> inviteSecret) {
    try {
        const QString configPath = QStringLiteral("/api/config");
        HttpRequest call = peerGetRequest(configPath);
        HttpResponse config = co_await _transport(std::move(call));
        if (config.statusCode != 200 || !config.body || !config.body->isObject()) {
            qWarning().noquote() << QStringLiteral("Relay deposit: could not load local config");
            co_return QStringLiteral("could not load local config");
        }
        QJsonObject own = config.body->toObject();
        const auto has = [](const QJsonObject& o, const char* key) {
            // An empty text counts as missing, so blank relay fields also lead to the setup below.
            return o.value(QLatin1String(key)).isString() && !o.value(QLatin1String(key)).toString().isEmpty();
        };
        if (!has(own, "relay_url") || !has(own, "mailbox_id")) {
            // Setup is a best effort: if it or the second read fails, `own` keeps its earlier
            // content and the request is sent without the missing relay fields.
            try {
                const QJsonObject setupBody{{QStringLiteral("relay_url"), ApiService::hubUrl()}};
                HttpRequest setup = http_backend::request("POST", QStringLiteral("/api/peers/relay/setup"), setupBody);
                co_await _transport(std::move(setup));
                // The config is read again because the setup's reply is not used; the new mailbox
                // details are taken from the server's config.
                HttpRequest reread = peerGetRequest(configPath);
                const HttpResponse again = co_await _transport(std::move(reread));
                if (again.statusCode == 200 && again.body && again.body->isObject()) own = again.body->toObject();
            } catch (const std::exception&) {
            }
        }
        const QJsonValue ownName = own.value(QStringLiteral("library_name"));
        // A list instead of a QJsonObject, so that orderedPeerJson writes the type first and the
        // rest in the order added.
        QList<QPair<QString, QString>> message{
            {QStringLiteral("type"), relayProtocolText(corewire::relay::kConnectionRequestType)},
            {QStringLiteral("name"), ownName.isString() ? ownName.toString() : QStringLiteral("Shelvio User")},
            {QStringLiteral("url"), QString()}};
        for (const char* key : kPeerIdentityKeys) {
            const QJsonValue v = own.value(QLatin1String(key));
            if (v.isString()) message.append({QLatin1String(key), v.toString()});
        }
        if (inviteSecret) message.append({QStringLiteral("invite_secret"), *inviteSecret});
        // Trailing slashes are removed one by one, so a relay address given with or without them
        // builds the same path.
        QString base = relayUrl;
        while (base.endsWith(QLatin1Char('/'))) base.chop(1);
        HttpRequest post;
        post.method = "POST";
        post.path = base + relayProtocolText(corewire::relay::kMailboxRoot) + QLatin1Char('/') + http_backend::segment(mailboxId) +
                    relayProtocolText(corewire::relay::kMessagesSuffix);
        post.rawBody = orderedPeerJson(message).toUtf8();
        post.contentType = "application/octet-stream";
        post.setHeader("Authorization", "Bearer " + writeToken.toUtf8());
        // Counted on the UTF-8 bytes, so the body must be set first; a name with an é takes two
        // bytes for that letter.
        post.setHeader("Content-Length", QByteArray::number(post.rawBody.size()));
        HttpClient relay(HttpClient::Options{QString(), 15s, 15s});
        // The reply is not looked at: coming back without an exception means the relay took the
        // message.
        co_await relay.send(std::move(post));
        co_return std::nullopt;
    } catch (const HttpError& e) {
        // Only the relay's own word that the mailbox does not exist means it is gone; a 404 for
        // a path the server does not serve says nothing about the mailbox.
        const std::optional<HttpResponse>& reply = e.response();
        if (reply && reply->statusCode == 404 && reply->body && reply->body->isObject() &&
            reply->body->toObject().value(QStringLiteral("error")).toString() ==
                relayProtocolText(corewire::relay::kUnknownMailbox)) {
            throw;
        }
        // With an answer the reason is its status, such as HTTP 403; without one it is the name of
        // the error kind, such as a timeout.
        co_return reply ? QStringLiteral("HTTP %1").arg(reply->statusCode) : httpErrorKindName(e.kind());
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
}

// Fills just the library id and the two public keys; relay details stay unset. A peer that answers
// 200 with none of them gives an identity with empty slots, while an unreachable peer or an
// unusable reply gives nothing.
QCoro::Task<std::optional<PeerIdentity>> HttpPeersBackend::fetchPeerIdentity(QString peerUrl) {
    if (peerUrl.startsWith(QLatin1String("relay://"))) co_return std::nullopt;
    try {
        // Two seconds, against ten for the handshake, so a peer that is offline holds the caller
        // up only briefly.
        HttpClient peer(HttpClient::Options{QString(), 2s, 2s});
        const QString target = peerUrl + QStringLiteral("/api/config");
        HttpRequest configRequest = peerGetRequest(target);
        const HttpResponse reply = co_await peer.send(std::move(configRequest));
        if (reply.statusCode == 200 && reply.body && reply.body->isObject()) {
            const QJsonObject config = reply.body->toObject();
            // Treats an empty text as missing, unlike peerReplyText, and a wrong type gives
            // nothing instead of throwing.
            const auto text = [&config](const char* key) -> std::optional<QString> {
                const QJsonValue v = config.value(QLatin1String(key));
                if (!v.isString() || v.toString().isEmpty()) return std::nullopt;
                return v.toString();
            };
            PeerIdentity identity;
            identity.libraryUuid = text("library_uuid");
            identity.ed25519PublicKey = text("ed25519_public_key");
            identity.x25519PublicKey = text("x25519_public_key");
            co_return identity;
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("fetchPeerIdentity failed for %1: %2").arg(peerUrl, QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

// Asks the same path as fetchPeerIdentity but returns the id alone. An empty id text is handed
// back as it is, so callers may get a value that is empty.
QCoro::Task<std::optional<QString>> HttpPeersBackend::fetchPeerLibraryUuid(QString peerUrl) {
    if (peerUrl.startsWith(QLatin1String("relay://"))) co_return std::nullopt;
    try {
        HttpClient peer(HttpClient::Options{QString(), 2s, 2s});
        const QString target = peerUrl + QStringLiteral("/api/config");
        HttpRequest call = peerGetRequest(target);
        const HttpResponse reply = co_await peer.send(std::move(call));
        if (reply.statusCode == 200 && reply.body && reply.body->isObject()) {
            const QJsonValue uuid = reply.body->toObject().value(QStringLiteral("library_uuid"));
            if (uuid.isString()) co_return uuid.toString();
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("fetchPeerLibraryUuid failed for %1: %2").arg(peerUrl, QString::fromUtf8(e.what()));
    }
    // Reached after an exception, a status other than 200, or a reply without a text id; only the
    // exception leaves a line in the log.
    co_return std::nullopt;
}
