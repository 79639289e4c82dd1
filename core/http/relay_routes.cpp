// The relay, for the application (loopback only). A library that cannot reach a peer directly
// deposits a request in the peer's mailbox at the peer's relay and waits for the answer in its
// own mailbox. Every payload is sealed to the reader's X25519 key, so the relay carries only
// sealed texts; the mailbox write tokens come from the peers' handshake.
//
//   POST /api/peers/relay/library_request  {"peer_id", "request_type": "page" | "manifest",
//                                          "cursor"?, "limit"?}: the peer's answer (200), 502
//                                          {"error": "peer_unreachable"} when the request
//                                          cannot be deposited, 504 when no answer came in time.
//   POST /api/relay/poll_now               reads this library's mailbox once: answers the
//                                          requests of connected peers, keeps the answers.
//   GET  /api/relay/status                 {"configured", "relay_url", "mailbox_id",
//                                          "reachable", "pending_answers"}.
//
// Inside the seal: {"type": "library_request", "request_id", "from": library UUID,
// "request_type", "cursor", "limit"} or {"type": "library_response", "request_id", "body"}.
// An answer goes only to the mailbox and key stored for the peer whose UUID asked, and only
// to an accepted peer: a forged request can at most make a peer receive what it may read.

#include "relay_link.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "book_json.h"
#include "core/crypto/random_hex.h"
#include "core/db/books_store.h"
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

namespace core::http {

using nlohmann::json;

namespace {

constexpr const char* kMetaReadToken = "relay_read_token";
constexpr size_t kMaxRelayReply = 8 * 1024 * 1024;
constexpr int kDefaultPageSize = 50;
constexpr int kMaxPageSize = 200;

// Answers that arrived for requests of this process, by request id.
std::mutex gAnswersMutex;
std::map<std::string, json> gAnswers;

std::optional<net::OriginClient> hubClient(const std::string& base, int seconds) {
    const auto url = net::parsePeerUrl(base);
    if (!url) return std::nullopt;
    return net::OriginClient(url->origin(), net::ExchangeLimits{.connectTimeout = std::chrono::seconds(5),
                                                                .deadline = std::chrono::seconds(seconds),
                                                                .maxBodyBytes = kMaxRelayReply});
}

struct OwnMailbox {
    RelayConfigRow config;
    std::string readToken;
};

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
            return OwnMailbox{*row, *token};
        });
}

int deposit(const std::string& relayUrl, const std::string& mailboxId, const std::string& writeToken,
            const std::string& payload) {
    auto client = hubClient(relayUrl, 20);
    if (!client) return 0;
    const auto r = client->post("/relay/v1/mailboxes/" + mailboxId + "/messages",
                                {{"Authorization", "Bearer " + writeToken}}, json{{"payload", payload}}.dump(),
                                "application/json");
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
json answerFor(Runtime& rt, const json& request) {
    const std::string type = request.value("request_type", "");
    if (type == "manifest") {
        int64_t total = 0;
        visiblePage(rt, 0, 0, &total);
        auto db = rt.database();
        DbSession s = db->session();
        return json{{"library_uuid", meta::read(s, meta::kLibraryUuid).value_or("")},
                    {"name", meta::read(s, meta::kLibraryName).value_or("")},
                    {"total", total},
                    {"latest_cursor", PeersStore(s, utcNowText).latestChange()},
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

void answerRequest(Runtime& rt, const json& request) {
    const std::string from = request.value("from", "");
    const std::string requestId = request.value("request_id", "");
    if (from.empty() || requestId.empty()) return;
    std::optional<PeerRecord> peer;
    readingStore<PeersStore>(rt, [&](PeersStore& s) {
        for (const PeerRecord& p : s.list()) {
            if (p.libraryUuid == from && p.status == kPeerAccepted) peer = p;
        }
    });
    if (!peer || !peer->x25519PublicKey || !peer->relayUrl || !peer->mailboxId || !peer->relayWriteToken) return;
    const json answer{{"type", "library_response"}, {"request_id", requestId}, {"body", answerFor(rt, request)}};
    deposit(*peer->relayUrl, *peer->mailboxId, *peer->relayWriteToken,
            identity::seal(*peer->x25519PublicKey, answer.dump()));
}

struct PollResult {
    bool reached = false;
    int processed = 0;
    int answered = 0;
};

// Reads and empties this library's mailbox once.
PollResult pollOnce(Runtime& rt) {
    PollResult out;
    const auto own = ownMailbox(rt);
    if (!own) return out;
    auto client = hubClient(own->config.relayUrl, 20);
    if (!client) return out;
    const net::ExchangeHeaders auth{{"Authorization", "Bearer " + own->readToken}};
    const std::string box = "/relay/v1/mailboxes/" + own->config.mailboxId + "/messages";
    for (int round = 0; round < 20; ++round) {
        const auto r = client->get(box + "?limit=100", auth);
        if (!r.answered || r.status != 200) return out;
        out.reached = true;
        const json page = json::parse(r.body, nullptr, false);
        if (!page.is_object() || !page.contains("messages") || !page["messages"].is_array()) return out;
        int64_t last = 0;
        for (const json& m : page["messages"]) {
            if (!m.is_object() || !m.contains("seq") || !m["seq"].is_number_integer()) continue;
            last = std::max(last, m["seq"].get<int64_t>());
            ++out.processed;
            json message;
            try {
                auto db = rt.database();
                DbSession s = db->session();
                message = json::parse(identity::open(s, db->path(), m.value("payload", "")), nullptr, false);
            } catch (const std::exception&) {
                continue;  // not sealed for this library
            }
            if (!message.is_object()) continue;
            const std::string type = message.value("type", "");
            if (type == "library_request") {
                answerRequest(rt, message);
                ++out.answered;
            } else if (type == "library_response" && message.contains("request_id")) {
                std::lock_guard lock(gAnswersMutex);
                gAnswers[message.value("request_id", "")] = message.value("body", json(nullptr));
            }
        }
        if (last > 0) client->del(box + "?through=" + std::to_string(last), auth);
        if (!page.value("has_more", false)) break;
    }
    if (out.processed > 0) rt.streams().emitRelayNudge({own->config.mailboxId, "relay"});
    return out;
}

std::optional<json> takeAnswer(const std::string& requestId) {
    std::lock_guard lock(gAnswersMutex);
    const auto it = gAnswers.find(requestId);
    if (it == gAnswers.end()) return std::nullopt;
    json out = std::move(it->second);
    gAnswers.erase(it);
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
    if (peer->status != kPeerAccepted || !peer->x25519PublicKey || !peer->relayUrl || !peer->mailboxId ||
        !peer->relayWriteToken) {
        sendError(res, 502, "peer_unreachable");
        return;
    }
    const auto own = ownMailbox(rt);
    if (!own) {
        sendError(res, 409, "no relay set up");
        return;
    }
    std::string from;
    {
        auto db = rt.database();
        DbSession s = db->session();
        from = meta::read(s, meta::kLibraryUuid).value_or("");
    }
    const std::string requestId = crypto::randomHex(16);
    json request{{"type", "library_request"}, {"request_id", requestId}, {"from", from}, {"request_type", *type}};
    if (body.contains("cursor")) request["cursor"] = body["cursor"];
    if (body.contains("limit")) request["limit"] = body["limit"];
    const int status = deposit(*peer->relayUrl, *peer->mailboxId, *peer->relayWriteToken,
                               identity::seal(*peer->x25519PublicKey, request.dump()));
    if (status != 201) {
        sendError(res, 502, "peer_unreachable");
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + answerWait();
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto answer = takeAnswer(requestId)) {
            sendJson(res, 200, *answer);
            return;
        }
        pollOnce(rt);
        if (auto answer = takeAnswer(requestId)) {
            sendJson(res, 200, *answer);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    sendError(res, 504, "no answer through the relay");
}

void pollNow(Runtime& rt, const Request&, Response& res) {
    if (!ownMailbox(rt)) {
        sendError(res, 409, "no relay set up");
        return;
    }
    registerRelayMailbox(rt);
    const PollResult r = pollOnce(rt);
    if (!r.reached) {
        sendError(res, 502, "relay unreachable");
        return;
    }
    sendJson(res, 200, json{{"processed", r.processed}, {"answered", r.answered}});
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
        pending = gAnswers.size();
    }
    sendJson(res, 200,
             json{{"configured", own.has_value()},
                  {"relay_url", own ? json(own->config.relayUrl) : json(nullptr)},
                  {"mailbox_id", own ? json(own->config.mailboxId) : json(nullptr)},
                  {"reachable", reachable},
                  {"pending_answers", pending}});
}

}  // namespace

int registerRelayMailbox(Runtime& rt) {
    const auto own = ownMailbox(rt);
    if (!own) return 0;
    auto client = hubClient(own->config.relayUrl, 10);
    if (!client) return 0;
    const auto r = client->post("/relay/v1/mailboxes", {},
                                json{{"mailbox_id", own->config.mailboxId},
                                     {"read_token", own->readToken},
                                     {"write_token", own->config.writeToken}}
                                    .dump(),
                                "application/json");
    return r.answered ? r.status : 0;
}

void registerRelayRoutes(RouteTable& table) {
    table.add(Method::Post, "/api/peers/relay/library_request", Exposure::LoopbackOnly, guarded<libraryRequest>);
    table.add(Method::Post, "/api/relay/poll_now", Exposure::LoopbackOnly, guarded<pollNow>);
    table.add(Method::Get, "/api/relay/status", Exposure::LoopbackOnly, guarded<relayStatus>);
}

}  // namespace core::http
