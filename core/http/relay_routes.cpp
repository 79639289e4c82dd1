// The relay, for the application (loopback only). A library that cannot reach a peer directly
// deposits a request in the peer's mailbox at the peer's relay and waits for the answer in its
// own mailbox. Every request and answer is sealed to the reader's X25519 key; the one message
// in the clear is a connection request, which is stored like one that came over the network
// without a signature (it may carry an invitation's secret; it never changes a known library).
// The mailbox write tokens come from the peers' handshake and invitations; the paths and the
// envelope are in corewire/relay_protocol.h.
//
//   POST /api/peers/relay/library_request  {"peer_id", "request_type": "page" | "manifest",
//                                          "cursor"?, "limit"?}: the peer's answer (200), 502
//                                          {"error": "peer_unreachable"} when the request
//                                          cannot be deposited, 504 when no answer came in time.
//   POST /api/relay/poll_now               reads this library's mailbox once: answers the
//                                          requests of connected peers, keeps the answers,
//                                          stores connection requests. {"processed",
//                                          "answered", "connection_requests"}; 502 when the
//                                          relay cannot be reached or has no mailbox for it.
//                                          The mailbox is created at the first poll the relay
//                                          has not confirmed it, and again when the relay
//                                          answers "mailbox_not_found"; never at every poll.
//   GET  /api/relay/status                 {"configured", "relay_url", "mailbox_id",
//                                          "reachable", "pending_answers"}.
//
// Inside the seal: {"type": "library_request", "request_id", "from": library UUID, "to": the
// reader's library UUID, "request_type", "cursor", "limit", "signature"} or {"type":
// "library_response", "request_id", "body"}. A "borrow_request" carries in "borrow" what the
// network route of borrow requests takes, and is answered {"status_code", "reply"} as that
// route would answer (borrow_routes.cpp asks this way for a peer without a direct address).
// The later news of a request travels the same way when the other side is not reached
// directly: a "borrow_status" carries the request's id in "borrow_id" and in "change" what the
// network route of status changes takes; a "loan_offer" carries in "offer" what the route of
// loan offers takes. Their answers are not waited for.
// The seal is anonymous, so a request carries the asker's Ed25519 signature over the rest of it
// (relayRequestSigningText). It is answered only when it is addressed to this library and the
// signature verifies with the key stored for the accepted peer it names, and only into that
// peer's own mailbox: no peer can make this library write to a third library's mailbox.
//
// The poller removes from the mailbox whatever it has read, including what is too large or
// cannot be opened, so junk never stands in front of real mail; the answers it keeps are
// bounded (kMaxKeptAnswers, kMaxKeptAnswerBytes, oldest dropped).

#include "relay_link.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "book_json.h"
#include "library_loans.h"
#include "core/crypto/random_hex.h"
#include "core/db/books_store.h"
#include "core/db/catalog_epoch.h"
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/db/peers_store.h"
#include "core/identity/identity_store.h"
#include "core/net/http_exchange.h"
#include "core/net/peer_client.h"
#include "core/runtime/runtime.h"
#include "core/runtime/stream_hub.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_events.h"
#include "json_util.h"
#include "route_db.h"
#include "route_table.h"
#include "corewire/bounded_json.h"
#include "corewire/relay_protocol.h"

namespace core::http {

using nlohmann::json;

namespace {

constexpr const char* kMetaReadToken = "relay_read_token";
// The relay and mailbox id of the mailbox the relay last said it has. The relay limits how
// often one address creates mailboxes (libraries behind one router share it), so a mailbox is
// created once and reused until the relay answers that it does not know it.
constexpr const char* kMetaCreatedMailbox = "relay_mailbox_created";
constexpr const char* kSigningContext = "shelvio-relay-request-v1\n";
// The largest sealed text a mailbox accepts; anything larger is not from a library.
constexpr size_t kMaxSealedText = 4 * 1024 * 1024;
// A page of mail is read whole up to this size; past it the poller reads one message at a time.
constexpr size_t kMaxRelayPage = 1024 * 1024;
// One message of the largest size, every byte escaped in the reply's JSON.
constexpr size_t kMaxRelaySingleReply = 6 * kMaxSealedText + 64 * 1024;
constexpr int kMailPageLimit = 100;
constexpr int kMaxPollRounds = 40;
constexpr int kDefaultPageSize = 50;
constexpr int kMaxPageSize = 200;

// Answers that arrived. Those for a request this process still waits for are kept apart (one
// per waiting request); any other (late or unsolicited) goes into a bounded queue.
struct KeptAnswer {
    json body;
    size_t bytes = 0;
};
std::mutex gAnswersMutex;
std::set<std::string> gWaiting;
std::map<std::string, json> gAwaited;
std::map<std::string, KeptAnswer> gUnsolicited;
std::deque<std::string> gUnsolicitedOrder;  // oldest first
size_t gUnsolicitedBytes = 0;

// One poll at a time, so that no message is handled twice; the mailbox is created under it too,
// so that a set-up and a poll at once do not both create it.
std::mutex gPollMutex;

void dropUnsolicitedLocked(const std::string& requestId) {
    const auto it = gUnsolicited.find(requestId);
    if (it == gUnsolicited.end()) return;
    gUnsolicitedBytes -= it->second.bytes;
    gUnsolicited.erase(it);
    std::erase(gUnsolicitedOrder, requestId);
}

void keepAnswer(const std::string& requestId, json body, size_t bytes) {
    std::lock_guard lock(gAnswersMutex);
    if (gWaiting.count(requestId)) {
        gAwaited[requestId] = std::move(body);
        return;
    }
    dropUnsolicitedLocked(requestId);
    if (bytes > kMaxKeptAnswerBytes) return;
    while (!gUnsolicitedOrder.empty() &&
           (gUnsolicited.size() >= kMaxKeptAnswers || gUnsolicitedBytes + bytes > kMaxKeptAnswerBytes)) {
        dropUnsolicitedLocked(gUnsolicitedOrder.front());
    }
    gUnsolicited[requestId] = KeptAnswer{std::move(body), bytes};
    gUnsolicitedOrder.push_back(requestId);
    gUnsolicitedBytes += bytes;
}

// Marks a request of this process as waiting for its answer for the scope's lifetime.
class WaitingRequest final {
public:
    explicit WaitingRequest(std::string requestId) : _id(std::move(requestId)) {
        std::lock_guard lock(gAnswersMutex);
        gWaiting.insert(_id);
    }
    ~WaitingRequest() {
        std::lock_guard lock(gAnswersMutex);
        gWaiting.erase(_id);
        gAwaited.erase(_id);
    }
    WaitingRequest(const WaitingRequest&) = delete;
    WaitingRequest& operator=(const WaitingRequest&) = delete;

private:
    std::string _id;
};

std::string relayText(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<net::OriginClient> hubClient(const std::string& base, int seconds) {
    const auto url = net::parsePeerUrl(base);
    if (!url) return std::nullopt;
    return net::OriginClient(url->origin(), net::ExchangeLimits{.connectTimeout = std::chrono::seconds(5),
                                                                .deadline = std::chrono::seconds(seconds),
                                                                .maxBodyBytes = kMaxRelaySingleReply});
}

struct OwnMailbox {
    RelayConfigRow config;
    std::string readToken;
    bool created = false;  // the relay said it has this mailbox
};

std::string createdMark(const RelayConfigRow& config) { return config.relayUrl + "\n" + config.mailboxId; }

std::optional<OwnMailbox> ownMailbox(Runtime& rt) {
    return inTransaction(
        rt, [](DbSession& s, Database&) { return PeersStore(s, utcNowText); },
        [](PeersStore& s) -> std::optional<OwnMailbox> {
            const auto row = s.relayConfig();
            if (!row) return std::nullopt;
            auto token = meta::read(s.session(), kMetaReadToken);
            if (!token) {
                token = crypto::randomHex(32);
                meta::write(s.session(), kMetaReadToken, *token);
            }
            const bool created = meta::read(s.session(), kMetaCreatedMailbox) == createdMark(*row);
            return OwnMailbox{*row, *token, created};
        });
}

void markCreated(Runtime& rt, const RelayConfigRow& config, bool created) {
    auto db = rt.database();
    DbSession s = db->session();
    meta::write(s, kMetaCreatedMailbox, created ? createdMark(config) : std::string());
}

bool mailboxThere(int status) { return status == 200 || status == 201; }

// Asks the relay to create the mailbox (or set it up again): the relay's status, 0 when it
// could not be reached.
int createMailbox(Runtime& rt, const OwnMailbox& own) {
    auto client = hubClient(own.config.relayUrl, 10);
    if (!client) return 0;
    const auto r = client->post(std::string(corewire::relay::kMailboxRoot), {},
                                json{{"mailbox_id", own.config.mailboxId},
                                     {"read_token", own.readToken},
                                     {"write_token", own.config.writeToken}}
                                    .dump(),
                                "application/json");
    const int status = r.answered ? r.status : 0;
    if (mailboxThere(status)) markCreated(rt, own.config, true);
    return status;
}

// A 404 of the relay that means the mailbox itself is gone (not merely an unknown path).
bool unknownMailbox(const net::ExchangeReply& r) {
    if (!r.answered || r.status != 404) return false;
    const json body = corewire::parseBoundedJson(r.body);
    return body.is_object() && relayText(body, "error") == corewire::relay::kUnknownMailbox;
}

int deposit(const std::string& relayUrl, const std::string& mailboxId, const std::string& writeToken,
            const std::string& payload) {
    auto client = hubClient(relayUrl, 20);
    if (!client) return 0;
    const auto r = client->post(corewire::relay::messagesPath(mailboxId), {{"Authorization", "Bearer " + writeToken}},
                                payload, "application/octet-stream");
    return r.answered ? r.status : 0;
}

json visiblePage(Runtime& rt, int64_t first, int64_t limit, int64_t* total) {
    json list = json::array();
    *total = 0;
    auto db = rt.database();
    DbSession s = db->session();
    BooksStore(s, utcNowText).forEach(std::nullopt, std::nullopt, [&](const corewire::CoreBook& b) {
        if (!b.owned || b.isPrivate || b.wanted.value_or(false)) return;
        const int64_t index = (*total)++;
        if (index >= first && index < first + limit) list.push_back(bookToJson(b));
    });
    return list;
}

// The answer to a peer's request, by its type.
json answerFor(Runtime& rt, const PeerRecord& peer, const json& request) {
    const std::string type = request.value("request_type", "");
    if (type == "borrow_request") return answerRelayedBorrowRequest(rt, peer, request.value("borrow", json::object()));
    if (type == "borrow_status") {
        const json change = request.value("change", json::object());
        return takeRequestChange(rt, peer, relayText(request, "borrow_id"), change.is_object() ? change : json::object());
    }
    if (type == "loan_offer") {
        const json offer = request.value("offer", json::object());
        return takeLoanOffer(rt, peer, offer.is_object() ? offer : json::object());
    }
    if (type == "manifest") {
        int64_t total = 0;
        visiblePage(rt, 0, 0, &total);
        auto db = rt.database();
        DbSession s = db->session();
        return json{{"library_uuid", meta::read(s, meta::kLibraryUuid).value_or("")},
                    {"name", meta::read(s, meta::kLibraryName).value_or("")},
                    {"total", total},
                    {"latest_cursor", catalog_epoch::cursorOf(catalog_epoch::current(s), PeersStore(s, utcNowText).latestChange())},
                    {"page_size", kDefaultPageSize}};
    }
    if (type == "page") {
        const int64_t first = request.contains("cursor") && request["cursor"].is_number_integer()
                                  ? std::max<int64_t>(0, request["cursor"].get<int64_t>())
                                  : 0;
        const int64_t limit = request.contains("limit") && request["limit"].is_number_integer()
                                  ? std::clamp<int64_t>(request["limit"].get<int64_t>(), 1, kMaxPageSize)
                                  : kDefaultPageSize;
        int64_t total = 0;
        json books = visiblePage(rt, first, limit, &total);
        const int64_t next = first + static_cast<int64_t>(books.size());
        return json{{"books", std::move(books)}, {"total", total}, {"next_cursor", next < total ? json(next) : json(nullptr)}};
    }
    return json{{"error", "unknown request type"}};
}

// Answers a request addressed to this library and signed by the accepted peer it names; whether
// it was answered.
bool answerRequest(Runtime& rt, const json& request) {
    const std::string from = relayText(request, "from");
    const std::string to = relayText(request, "to");
    const std::string requestId = relayText(request, "request_id");
    const std::string signature = relayText(request, "signature");
    if (from.empty() || to.empty() || requestId.empty() || signature.empty()) return false;
    std::string self;
    {
        auto db = rt.database();
        DbSession s = db->session();
        self = meta::read(s, meta::kLibraryUuid).value_or("");
    }
    if (self.empty() || to != self) return false;
    std::optional<PeerRecord> peer;
    readingStore<PeersStore>(rt, [&](PeersStore& s) {
        for (const PeerRecord& p : s.list()) {
            if (p.libraryUuid == from && p.status == kPeerAccepted) peer = p;
        }
    });
    if (!peer || !peer->ed25519PublicKey || !peer->x25519PublicKey || !peer->relayUrl || !peer->mailboxId ||
        !peer->relayWriteToken) {
        return false;
    }
    if (!identity::verify(*peer->ed25519PublicKey, relayRequestSigningText(request), signature)) return false;
    const json answer{{"type", "library_response"}, {"request_id", requestId}, {"body", answerFor(rt, *peer, request)}};
    deposit(*peer->relayUrl, *peer->mailboxId, *peer->relayWriteToken,
            identity::seal(*peer->x25519PublicKey, answer.dump()));
    return true;
}

struct PollResult {
    bool reached = false;
    int processed = 0;
    int answered = 0;
    int connectionRequests = 0;
};

// Opens one message of the mailbox and acts on it. What is too large or cannot be opened is
// only counted: the caller removes it from the mailbox with the rest.
void handleMail(Runtime& rt, const json& mail, PollResult& out) {
    const auto payload = mail.find("payload");
    if (payload == mail.end() || !payload->is_string()) return;
    const std::string& sealed = payload->get_ref<const std::string&>();
    if (sealed.empty() || sealed.size() > kMaxSealedText) return;
    std::string plain;
    try {
        auto db = rt.database();
        DbSession s = db->session();
        plain = identity::open(s, db->path(), sealed);
    } catch (const std::exception&) {
        // Not sealed for this library: only a connection request travels in the clear.
        const json clear = corewire::parseBoundedJson(sealed);
        if (clear.is_object() && relayText(clear, "type") == corewire::relay::kConnectionRequestType) {
            try {
                if (takeConnectionRequest(rt, clear)) ++out.connectionRequests;
            } catch (const std::exception&) {
            }
        }
        return;
    }
    json message = corewire::parseBoundedJson(plain);
    if (!message.is_object()) return;
    const std::string type = relayText(message, "type");
    if (type == "library_request") {
        try {
            if (answerRequest(rt, message)) ++out.answered;
        } catch (const std::exception&) {
        }
    } else if (type == "library_response") {
        const std::string requestId = relayText(message, "request_id");
        if (requestId.empty()) return;
        keepAnswer(requestId, message.value("body", json(nullptr)), plain.size());
    }
}

// Reads and empties this library's mailbox once. With `mayCreate`, creates it first when the
// relay is not known to have it, and again when the relay answers that it lost it; a wait for an
// answer only reads, or it would ask the relay for a mailbox five times a second.
PollResult pollOnce(Runtime& rt, bool mayCreate) {
    PollResult out;
    std::lock_guard pollLock(gPollMutex);
    const auto own = ownMailbox(rt);
    if (!own) return out;
    auto client = hubClient(own->config.relayUrl, 20);
    if (!client) return out;
    if (!own->created && mayCreate && !mailboxThere(createMailbox(rt, *own))) return out;
    bool recreated = false;
    const net::ExchangeHeaders auth{{"Authorization", "Bearer " + own->readToken}};
    const std::string box = corewire::relay::messagesPath(own->config.mailboxId);
    int64_t after = 0;
    int limit = kMailPageLimit;
    for (int round = 0; round < kMaxPollRounds; ++round) {
        // A page too large to read whole is read again one message at a time; a single message
        // is allowed the largest size a mailbox can hand out.
        const size_t cap = limit == 1 ? kMaxRelaySingleReply : kMaxRelayPage;
        net::ExchangeReply r =
            client->withMaxBody(cap).get(box + "?after=" + std::to_string(after) + "&limit=" + std::to_string(limit), auth);
        const bool tooLarge = r.failure == net::ExchangeFailure::TooLarge;
        if (tooLarge && limit > 1) {
            limit = 1;
            continue;
        }
        if (unknownMailbox(r) && !recreated) {
            markCreated(rt, own->config, false);
            if (!mayCreate) break;
            recreated = true;
            if (mailboxThere(createMailbox(rt, *own))) continue;
            break;
        }
        if (!r.answered || r.status != 200) break;
        out.reached = true;
        const json page = corewire::parseBoundedJson(r.body);
        r.body.clear();
        if (!page.is_object() || !page.contains("messages") || !page["messages"].is_array()) break;
        int64_t last = after;
        for (const json& m : page["messages"]) {
            if (!m.is_object() || !m.contains("seq") || !m["seq"].is_number_integer()) continue;
            last = std::max(last, m["seq"].get<int64_t>());
            ++out.processed;
            handleMail(rt, m, out);
        }
        if (last > after) {
            client->del(box + "?through=" + std::to_string(last), auth);
            after = last;
        } else if (!page["messages"].empty()) {
            break;  // nothing with a usable number: reading on would only repeat the page
        }
        limit = kMailPageLimit;
        if (!page.value("has_more", false)) break;
    }
    if (out.processed > 0) rt.streams().emitRelayNudge({own->config.mailboxId, "relay"});
    return out;
}

std::optional<json> takeAnswer(const std::string& requestId) {
    std::lock_guard lock(gAnswersMutex);
    const auto it = gAwaited.find(requestId);
    if (it == gAwaited.end()) return std::nullopt;
    json out = std::move(it->second);
    gAwaited.erase(it);
    return out;
}

std::chrono::milliseconds answerWait() {
    if (const char* text = std::getenv("SHELVIO_RELAY_WAIT_MS")) {
        const long v = std::strtol(text, nullptr, 10);
        if (v > 0) return std::chrono::milliseconds(v);
    }
    return std::chrono::seconds(110);
}

void libraryRequest(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const auto peerId = integerField(body, "peer_id").value;
    if (!peerId) throw badRequest("invalid field \"peer_id\": expected an integer");
    const auto type = textField(body, "request_type").value;
    if (!type || (*type != "page" && *type != "manifest")) {
        throw badRequest("invalid field \"request_type\": expected \"page\" or \"manifest\"");
    }
    const auto peer = readingStore<PeersStore>(rt, [&](PeersStore& s) { return s.find(*peerId); });
    if (!peer) throw notFound("peer not found: " + std::to_string(*peerId));
    if (!reachableThroughRelay(*peer)) {
        sendError(res, 502, "peer_unreachable");
        return;
    }
    if (!ownMailbox(rt)) {
        sendError(res, 409, "no relay set up");
        return;
    }
    // Only integers travel: they are all the reader reads, and they keep the signed text exact.
    json fields = json::object();
    for (const char* key : {"cursor", "limit"}) {
        if (body.contains(key) && body[key].is_number_integer()) fields[key] = body[key];
    }
    const RelayAnswer answer = askThroughRelay(rt, *peer, *type, fields);
    if (!answer.deposited) {
        sendError(res, 502, "peer_unreachable");
        return;
    }
    if (!answer.answered) {
        sendError(res, 504, "no answer through the relay");
        return;
    }
    sendJson(res, 200, answer.body);
}

void pollNow(Runtime& rt, const Request&, Response& res) {
    if (!ownMailbox(rt)) {
        sendError(res, 409, "no relay set up");
        return;
    }
    const PollResult r = pollOnce(rt, true);
    if (!r.reached) {
        sendError(res, 502, "relay unreachable");
        return;
    }
    sendJson(res, 200,
             json{{"processed", r.processed}, {"answered", r.answered}, {"connection_requests", r.connectionRequests}});
}

void relayStatus(Runtime& rt, const Request&, Response& res) {
    const auto own = ownMailbox(rt);
    bool reachable = false;
    if (own) {
        if (auto client = hubClient(own->config.relayUrl, 5)) {
            const auto r = client->get("/api/health");
            reachable = r.answered && r.status == 200;
        }
    }
    size_t pending = 0;
    {
        std::lock_guard lock(gAnswersMutex);
        pending = gAwaited.size() + gUnsolicited.size();
    }
    sendJson(res, 200,
             json{{"configured", own.has_value()},
                  {"relay_url", own ? json(own->config.relayUrl) : json(nullptr)},
                  {"mailbox_id", own ? json(own->config.mailboxId) : json(nullptr)},
                  {"reachable", reachable},
                  {"pending_answers", pending}});
}

}  // namespace

std::string relayRequestSigningText(const json& request) {
    json unsigned_ = request;
    if (unsigned_.is_object()) unsigned_.erase("signature");
    return std::string(kSigningContext) + unsigned_.dump();
}

bool reachableThroughRelay(const PeerRecord& peer) {
    return peer.status == kPeerAccepted && peer.libraryUuid && peer.x25519PublicKey && peer.relayUrl && peer.mailboxId &&
           peer.relayWriteToken;
}

namespace {

// The signed request of this library to `peer`, sealed to the peer's key.
std::string sealedRequest(Runtime& rt, const PeerRecord& peer, const std::string& requestId,
                          const std::string& requestType, const json& fields) {
    json request = fields.is_object() ? fields : json::object();
    request["type"] = "library_request";
    request["request_id"] = requestId;
    request["to"] = *peer.libraryUuid;
    request["request_type"] = requestType;
    request.erase("signature");
    {
        auto db = rt.database();
        DbSession s = db->session();
        request["from"] = meta::read(s, meta::kLibraryUuid).value_or("");
        request["signature"] = identity::sign(s, db->path(), relayRequestSigningText(request));
    }
    return identity::seal(*peer.x25519PublicKey, request.dump());
}

}  // namespace

bool depositThroughRelay(Runtime& rt, const PeerRecord& peer, const std::string& requestType, const json& fields) {
    if (!reachableThroughRelay(peer) || !ownMailbox(rt)) return false;
    const std::string sealed = sealedRequest(rt, peer, crypto::randomHex(16), requestType, fields);
    return deposit(*peer.relayUrl, *peer.mailboxId, *peer.relayWriteToken, sealed) == 201;
}

RelayAnswer askThroughRelay(Runtime& rt, const PeerRecord& peer, const std::string& requestType, const json& fields) {
    RelayAnswer out;
    if (!reachableThroughRelay(peer) || !ownMailbox(rt)) return out;
    const std::string requestId = crypto::randomHex(16);
    const std::string sealed = sealedRequest(rt, peer, requestId, requestType, fields);
    const WaitingRequest waiting(requestId);
    const int status = deposit(*peer.relayUrl, *peer.mailboxId, *peer.relayWriteToken, sealed);
    if (status != 201) return out;
    out.deposited = true;
    const auto deadline = std::chrono::steady_clock::now() + answerWait();
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto answer = takeAnswer(requestId)) {
            out.answered = true;
            out.body = std::move(*answer);
            return out;
        }
        pollOnce(rt, false);
        if (auto answer = takeAnswer(requestId)) {
            out.answered = true;
            out.body = std::move(*answer);
            return out;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return out;
}

int registerRelayMailbox(Runtime& rt) {
    std::lock_guard pollLock(gPollMutex);
    const auto own = ownMailbox(rt);
    if (!own) return 0;
    return own->created ? 200 : createMailbox(rt, *own);
}

void registerRelayRoutes(RouteTable& table) {
    table.add(Method::Post, "/api/peers/relay/library_request", Exposure::LoopbackOnly, guarded<libraryRequest>);
    table.add(Method::Post, "/api/relay/poll_now", Exposure::LoopbackOnly, guarded<pollNow>);
    table.add(Method::Get, "/api/relay/status", Exposure::LoopbackOnly, guarded<relayStatus>);
}

}  // namespace core::http
