// The hub's directory protocol (ours; JSON over HTTP). Libraries register as nodes, are listed
// and found, publish the ISBNs of their catalogue, follow each other, hand their followers
// sealed contact cards and ask each other to lend books.
//
// A node proves who it is with "Authorization: Bearer <write token>". The hub makes the write
// token and a recovery code when the node registers (and anew on recovery), sends them in that
// one reply and keeps only their hashes. Node ids: 1 to 128 of [A-Za-z0-9_-], never starting
// with "peer_" (the libraries' placeholder for peers they know only locally).
//
// A registration also proves the library's Ed25519 key: it names the key and a challenge the
// hub gave out, and signs corewire::directory::registrationSigningText(challenge, node id, key)
// with it (corewire/directory_proof.h). A new node keeps the key it proved; a known node may be
// registered again with its write token (a proof then replaces its key) or, without one, by
// proving the key it keeps, which gives it a new write token, the old one revoked.
//
//   POST   /directory/v1/challenges             201 {"challenge", "expires_in": seconds}: good
//                                               for one registration; 503 while too many are
//                                               out.
//   POST   /directory/v1/nodes                  the node's settings: {"node_id", "display_name",
//                                               "book_count", "is_listed", "requires_approval",
//                                               "accept_from", "allow_borrowing", and optional
//                                               "description", "location_country",
//                                               "location_city_id", "x25519_public_key",
//                                               "website", "device_model",
//                                               "device_fingerprint", "app_version",
//                                               "relay_url", "relay_mailbox_id",
//                                               "avatar_config"}, and the proof:
//                                               "ed25519_public_key" (base64), "challenge",
//                                               "signature" (base64, detached). A new node, with
//                                               the proof only: 201 {"node": CONFIG,
//                                               "write_token", "recovery_code"}. A known node:
//                                               200 {"node": CONFIG} with its write token, 200
//                                               {"node": CONFIG, "write_token"} with the proof
//                                               of its key, 401 otherwise. 401 "key proof
//                                               refused" for a proof that does not hold (an
//                                               unknown, spent or expired challenge included).
//   POST   /directory/v1/nodes/{id}/recover     {"recovery_code"} (blanks, hyphens and case do
//                                               not matter): 200 {"node": CONFIG, "write_token"},
//                                               a new token, the old one revoked and the key
//                                               forgotten until a registration with the new
//                                               token proves one (the code stays); 401 for a
//                                               wrong code or unknown node.
//   GET    /directory/v1/nodes/{id}/config      token of {id}: 200 CONFIG.
//   GET    /directory/v1/nodes                  listed nodes, by name: {"nodes": [PROFILE]}.
//          [?limit=N&offset=N&country=CC&search=TEXT&city_id=N]   limit default 20, cap 100;
//                                               search matches name or description.
//   GET    /directory/v1/nodes/{id}             200 PROFILE of a listed node, else 404.
//   GET    /directory/v1/names?node_id=A&node_id=B   {"names": {id: display name}} of known nodes
//                                               (at most 100 ids): listed ones for everyone; an
//                                               unlisted one only for its token, its active
//                                               followers' and those of the nodes it follows or
//                                               asked to follow. 401 for a token of no node.
//   PUT    /directory/v1/nodes/{id}/catalog     token of {id}; {"entries": [{"isbn", "title",
//                                               "author"?, "cover_url"?}]} (at most 20000)
//                                               replaces the published catalogue: {"count"}.
//   GET    /directory/v1/nodes/{id}/catalog     {"entries": [ENTRY]}: for everyone when the node
//                                               is listed, else for its active followers (their
//                                               token) only; 404 otherwise.
//   POST   /directory/v1/follows                token; {"node_id"}: 201 FOLLOW, "active" at once
//                                               unless the node requires approval ("pending");
//                                               200 with the existing follow; 403 when blocked;
//                                               429 past 120 an hour for the node.
//   DELETE /directory/v1/follows/{node id}      token; ends the caller's follow: {"removed"}.
//   GET    /directory/v1/follows/following      token; {"follows": [FOLLOW]} the caller follows
//                                               (active and pending).
//   GET    /directory/v1/follows/followers      token; active follows of the caller.
//   GET    /directory/v1/follows/pending        token; requests waiting for the caller.
//   POST   /directory/v1/follows/{id}/resolve   token of the followed node; {"action":
//                                               "approve" | "reject" | "block",
//                                               "encrypted_contact"?}: 200 FOLLOW; 404.
//   POST   /directory/v1/contacts               token of the followed node; {"contacts":
//                                               [{"follow_id", "encrypted_contact"}]}, an empty
//                                               text withdraws the card: {"updated"}.
//   POST   /directory/v1/borrow-requests        token; {"lender_node_id", "isbn", "book_title"}:
//                                               201 BORROW; 404 unknown lender; 403 when it
//                                               does not lend through the hub; 429 past 120
//                                               an hour for the node.
//   GET    /directory/v1/borrow-requests/incoming | /outgoing   token; [?before=ID&limit=N]
//                                               {"requests": [BORROW], "has_more"}: newest
//                                               first, at most N (default and cap 100), of ids
//                                               below ID.
//   POST   /directory/v1/borrow-requests/{id}/resolve   token of the lender; {"action": "accept" |
//                                               "reject"}: 200 BORROW; 404; 409 when decided.
//   DELETE /directory/v1/borrow-requests/{id}   token of the requester; withdraws a pending
//                                               request: {"removed": true}; 404; 409.
//
// CONFIG {"node_id", "is_listed", "requires_approval", "accept_from", "allow_borrowing"}.
// PROFILE {"node_id", "display_name", "description", "book_count", "location_country",
//   "location_city_id", "requires_approval", "allow_borrowing", "last_seen_at",
//   "x25519_public_key", "website", "device_model", "device_fingerprint", "app_version",
//   "avatar_config"}. ENTRY {"isbn", "title", "author", "cover_url", "added_at"}.
// FOLLOW {"id", "follower_node_id", "followed_node_id", "status", "created_at", "resolved_at",
//   "follower_display_name", "encrypted_contact", "follower_x25519_public_key"}; status
//   "pending", "active", "rejected" or "blocked".
// BORROW {"id", "requester_node_id", "lender_node_id", "isbn", "book_title", "status",
//   "created_at", "resolved_at", "requester_display_name", "lender_display_name"}; status
//   "pending", "accepted" or "rejected". Times are UTC ISO 8601 texts.
// Errors are {"error": text}; they never repeat a token or code. Every caller address is held
// to its traffic limits besides (traffic_limits.cpp); a 429 comes with "Retry-After".

#include "directory_routes.h"

#include "hub_http.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "corewire/bounded_json.h"
#include "corewire/directory_proof.h"
#include "key_challenges.h"
#include "traffic_limits.h"

namespace hub {

using nlohmann::json;

namespace {

using http::reply;
using http::error;
using http::bearer;
using http::number;

constexpr int64_t kDefaultPage = 20;
constexpr int64_t kDirectoryPageCap = 100;
constexpr size_t kMaxCatalog = 20000;

// What one node may ask of others in an hour, whatever addresses it calls from.
std::vector<TrafficRule> nodeRules() {
    const std::chrono::seconds hour{3600};
    return {{"follows", "POST", "/directory/v1/follows", 120, 0, hour},
            {"borrow requests", "POST", "/directory/v1/borrow-requests", 120, 0, hour}};
}

std::optional<std::vector<unsigned char>> base64Bytes(const std::string& text, size_t size) {
    std::vector<unsigned char> out(size);
    size_t length = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != size) {
        return std::nullopt;
    }
    return out;
}

// The key a registration proves. `absent` when it carries no proof at all.
struct KeyProof {
    bool absent = true;
    std::optional<std::string> key;  // set when the proof holds
};

KeyProof keyProof(const json& body, const std::string& nodeId, KeyChallenges& challenges) {
    KeyProof out;
    const auto field = [&body](const char* key) -> std::optional<std::string> {
        const auto it = body.find(key);
        if (it == body.end() || !it->is_string() || it->get_ref<const std::string&>().size() > 256) return std::nullopt;
        return it->get<std::string>();
    };
    if (!body.contains("ed25519_public_key") && !body.contains("challenge") && !body.contains("signature")) return out;
    out.absent = false;
    const auto key = field("ed25519_public_key");
    const auto challenge = field("challenge");
    const auto signature = field("signature");
    // A challenge is spent by any attempt that names it.
    if (!challenge || !challenges.redeem(*challenge) || !key || !signature) return out;
    const auto publicKey = base64Bytes(*key, crypto_sign_PUBLICKEYBYTES);
    const auto signed_ = base64Bytes(*signature, crypto_sign_BYTES);
    if (!publicKey || !signed_) return out;
    const std::string message = corewire::directory::registrationSigningText(*challenge, nodeId, *key);
    if (crypto_sign_verify_detached(signed_->data(), reinterpret_cast<const unsigned char*>(message.data()),
                                    message.size(), publicKey->data()) == 0) {
        out.key = key;
    }
    return out;
}

bool validNodeId(const std::string& id) {
    if (id.empty() || id.size() > 128 || id.rfind("peer_", 0) == 0) return false;
    for (const char c : id) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    }
    return true;
}

std::optional<int64_t> pathId(const std::string& text) {
    int64_t out = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return out;
}

std::optional<std::string> param(const http::Request& req, const char* key) {
    if (!req.hasParam(key)) return std::nullopt;
    std::string v = req.param(key);
    if (v.empty()) return std::nullopt;
    return v;
}

// The registration body checked field by field; the text of the first fault otherwise.
std::optional<std::string> checkSettings(const json& body) {
    struct Text {
        const char* key;
        size_t max;
        bool required;
    };
    static constexpr Text kTexts[] = {
        {"display_name", 200, true},      {"accept_from", 32, true},       {"description", 2000, false},
        {"location_country", 8, false},   {"x25519_public_key", 200, false}, {"website", 500, false},
        {"device_model", 200, false},     {"device_fingerprint", 200, false}, {"app_version", 64, false},
        {"relay_url", 500, false},        {"relay_mailbox_id", 128, false}, {"avatar_config", 8000, false}};
    for (const Text& t : kTexts) {
        const auto it = body.find(t.key);
        if (it == body.end() || it->is_null()) {
            if (t.required) return std::string("invalid field \"") + t.key + "\"";
            continue;
        }
        if (!it->is_string() || it->get_ref<const std::string&>().size() > t.max ||
            (t.required && it->get_ref<const std::string&>().empty())) {
            return std::string("invalid field \"") + t.key + "\"";
        }
    }
    for (const char* key : {"is_listed", "requires_approval", "allow_borrowing"}) {
        const auto it = body.find(key);
        if (it == body.end() || !it->is_boolean()) return std::string("invalid field \"") + key + "\"";
    }
    const auto count = body.find("book_count");
    if (count == body.end() || !count->is_number_integer() || count->get<int64_t>() < 0) {
        return std::string("invalid field \"book_count\"");
    }
    const auto city = body.find("location_city_id");
    if (city != body.end() && !city->is_null() && !city->is_number_integer()) {
        return std::string("invalid field \"location_city_id\"");
    }
    return std::nullopt;
}

// The body when it is a JSON object, null when it is not. A body past the JSON bounds answers
// 400 here and gives nothing.
std::optional<json> parseObject(const http::Request& req, http::Response& res) {
    std::string refusal;
    json body = corewire::parseBoundedJson(req.body, &refusal);
    if (!refusal.empty()) {
        error(res, 400, refusal);
        return std::nullopt;
    }
    return body.is_object() ? body : json();
}

}  // namespace

void registerDirectoryRoutes(http::Server& server, DirectoryStore& directory) {
    // The node the request's write token belongs to; answers 401 and gives nothing otherwise.
    auto caller = [&directory](const http::Request& req, http::Response& res) -> std::optional<std::string> {
        auto node = directory.nodeForToken(bearer(req));
        if (!node) error(res, 401, "write token refused");
        return node;
    };
    // The bodies of a node's routes are read only for the holder of a write token (of the
    // node named in the path, where there is one).
    const http::Admission known = [caller](const http::Request& req, http::Response& res) {
        return caller(req, res).has_value();
    };
    const http::Admission owner = [caller](const http::Request& req, http::Response& res) {
        const auto me = caller(req, res);
        if (me && *me != req.matches[1]) error(res, 401, "write token refused");
        return me && *me == req.matches[1];
    };

    auto challenges = std::make_shared<KeyChallenges>();
    server.Post(std::string(corewire::directory::kChallengesPath),
                [challenges](const http::Request&, http::Response& res) {
                    const auto challenge = challenges->issue();
                    if (!challenge) return error(res, 503, "too many registrations under way, try again later");
                    reply(res, 201, json{{"challenge", *challenge},
                                         {"expires_in", std::chrono::seconds(KeyChallenges::kLifetime).count()}});
                });

    server.Post("/directory/v1/nodes", [&directory, challenges](const http::Request& req, http::Response& res) {
        const auto parsed = parseObject(req, res);
        if (!parsed) return;
        const json& body = *parsed;
        if (!body.is_object()) return error(res, 400, "expected a JSON object");
        const auto id = body.find("node_id");
        if (id == body.end() || !id->is_string() || !validNodeId(id->get<std::string>())) {
            return error(res, 400, "invalid field \"node_id\"");
        }
        if (const auto fault = checkSettings(body)) return error(res, 400, *fault);
        const std::string nodeId = id->get<std::string>();
        const KeyProof proof = keyProof(body, nodeId, *challenges);
        if (!proof.absent && !proof.key) return error(res, 401, "key proof refused");
        if (directory.exists(nodeId)) {
            if (directory.nodeForToken(bearer(req)) == nodeId) {
                directory.update(nodeId, body);
                if (proof.key) directory.setNodeKey(nodeId, *proof.key);
                return reply(res, 200, json{{"node", directory.config(nodeId)}});
            }
            // A library that lost its write token shows the key it registered with instead.
            if (proof.key && directory.nodeKey(nodeId) == proof.key) {
                directory.update(nodeId, body);
                const auto made = directory.reissueToken(nodeId);
                return reply(res, 200, json{{"node", directory.config(nodeId)}, {"write_token", made.writeToken}});
            }
            return error(res, 401, "write token refused");
        }
        if (!proof.key) return error(res, 400, "invalid field \"ed25519_public_key\"");
        const auto made = directory.create(nodeId, body, *proof.key);
        reply(res, 201, json{{"node", directory.config(nodeId)}, {"write_token", made.writeToken},
                             {"recovery_code", made.recoveryCode}});
    });

    server.Post(R"(/directory/v1/nodes/([A-Za-z0-9_-]+)/recover)",
                [&directory](const http::Request& req, http::Response& res) {
                    const std::string nodeId = req.matches[1];
                    const auto parsed = parseObject(req, res);
                    if (!parsed) return;
                    const json& body = *parsed;
                    const auto code = body.is_object() ? body.find("recovery_code") : body.end();
                    if (!body.is_object() || code == body.end() || !code->is_string() ||
                        code->get_ref<const std::string&>().size() > 64) {
                        return error(res, 400, "invalid field \"recovery_code\"");
                    }
                    const auto made = directory.recover(nodeId, code->get<std::string>());
                    if (!made) return error(res, 401, "recovery code refused");
                    reply(res, 200, json{{"node", directory.config(nodeId)}, {"write_token", made->writeToken}});
                });

    server.Get(R"(/directory/v1/nodes/([A-Za-z0-9_-]+)/config)",
               [&directory, caller](const http::Request& req, http::Response& res) {
                   const auto me = caller(req, res);
                   if (!me) return;
                   if (*me != req.matches[1]) return error(res, 401, "write token refused");
                   reply(res, 200, directory.config(*me));
               });

    server.Get("/directory/v1/nodes", [&directory](const http::Request& req, http::Response& res) {
        const int64_t limit = std::clamp<int64_t>(number(req, "limit").value_or(kDefaultPage), 0, kDirectoryPageCap);
        const int64_t offset = number(req, "offset").value_or(0);
        const auto search = param(req, "search");
        if (search && search->size() > 200) return error(res, 400, "invalid query value \"search\"");
        const auto country = param(req, "country");
        if (country && country->size() > 8) return error(res, 400, "invalid query value \"country\"");
        const auto city = req.hasParam("city_id") ? number(req, "city_id") : std::nullopt;
        if (req.hasParam("city_id") && !city) return error(res, 400, "invalid query value \"city_id\"");
        reply(res, 200, json{{"nodes", directory.list(limit, offset, country, search, city)}});
    });

    server.Get(R"(/directory/v1/nodes/([A-Za-z0-9_-]+))",
               [&directory](const http::Request& req, http::Response& res) {
                   const auto profile = directory.listedProfile(req.matches[1]);
                   if (!profile) return error(res, 404, "node not found");
                   reply(res, 200, *profile);
               });

    server.Get("/directory/v1/names", [&directory, caller](const http::Request& req, http::Response& res) {
        const size_t count = req.paramCount("node_id");
        if (count > kDirectoryPageCap) return error(res, 400, "too many node ids");
        std::optional<std::string> reader;
        if (!bearer(req).empty()) {
            reader = caller(req, res);
            if (!reader) return;
        }
        std::vector<std::string> ids;
        for (size_t i = 0; i < count; ++i) ids.push_back(req.param("node_id", i));
        reply(res, 200, json{{"names", directory.names(ids, reader)}});
    });

    server.Put(R"(/directory/v1/nodes/([A-Za-z0-9_-]+)/catalog)",
               [&directory, caller](const http::Request& req, http::Response& res) {
                   const auto me = caller(req, res);
                   if (!me) return;
                   if (*me != req.matches[1]) return error(res, 401, "write token refused");
                   const auto parsed = parseObject(req, res);
                   if (!parsed) return;
                   const json& body = *parsed;
                   const auto entries = body.is_object() ? body.find("entries") : body.end();
                   if (!body.is_object() || entries == body.end() || !entries->is_array() ||
                       entries->size() > kMaxCatalog) {
                       return error(res, 400, "invalid field \"entries\"");
                   }
                   for (const json& e : *entries) {
                       const bool ok = e.is_object() && e.contains("isbn") && e["isbn"].is_string() &&
                                       e["isbn"].get_ref<const std::string&>().size() <= 32 && e.contains("title") &&
                                       e["title"].is_string() && e["title"].get_ref<const std::string&>().size() <= 1000 &&
                                       (!e.contains("author") || e["author"].is_null() || e["author"].is_string()) &&
                                       (!e.contains("cover_url") || e["cover_url"].is_null() || e["cover_url"].is_string());
                       if (!ok) return error(res, 400, "invalid catalogue entry");
                   }
                   reply(res, 200, json{{"count", directory.replaceCatalog(*me, *entries)}});
               }, owner);

    server.Get(R"(/directory/v1/nodes/([A-Za-z0-9_-]+)/catalog)",
               [&directory](const http::Request& req, http::Response& res) {
                   const auto reader = directory.nodeForToken(bearer(req));
                   const auto entries = directory.catalog(req.matches[1], reader);
                   if (!entries) return error(res, 404, "catalogue not found");
                   reply(res, 200, json{{"entries", *entries}});
               });

    auto perNode = std::make_shared<TrafficLimits>(nodeRules());
    // Answers 429 and gives false when the node is past its limit for the request.
    auto admitted = [perNode](const std::string& node, const http::Request& req, http::Response& res) {
        const auto wait = perNode->admitKey(req.method, req.path, node, 0);
        if (wait) http::tooMany(res, *wait);
        return !wait;
    };

    server.Post("/directory/v1/follows", [&directory, caller, admitted](const http::Request& req, http::Response& res) {
        const auto me = caller(req, res);
        if (!me || !admitted(*me, req, res)) return;
        const auto parsed = parseObject(req, res);
        if (!parsed) return;
        const json& body = *parsed;
        const auto id = body.is_object() ? body.find("node_id") : body.end();
        if (!body.is_object() || id == body.end() || !id->is_string() || !validNodeId(id->get<std::string>())) {
            return error(res, 400, "invalid field \"node_id\"");
        }
        json follow;
        switch (directory.follow(*me, id->get<std::string>(), &follow)) {
            case DirectoryStore::FollowOutcome::UnknownNode: return error(res, 404, "node not found");
            case DirectoryStore::FollowOutcome::Refused: return error(res, 403, "follow refused");
            case DirectoryStore::FollowOutcome::Ok: return reply(res, 201, follow);
        }
    }, known);

    server.Delete(R"(/directory/v1/follows/([A-Za-z0-9_-]+))",
                  [&directory, caller](const http::Request& req, http::Response& res) {
                      const auto me = caller(req, res);
                      if (!me) return;
                      reply(res, 200, json{{"removed", directory.unfollow(*me, req.matches[1])}});
                  });

    struct FollowRoute {
        const char* path;
        DirectoryStore::FollowList which;
    };
    for (const FollowRoute route : {FollowRoute{"/directory/v1/follows/following", DirectoryStore::FollowList::Following},
                                    FollowRoute{"/directory/v1/follows/followers", DirectoryStore::FollowList::Followers},
                                    FollowRoute{"/directory/v1/follows/pending", DirectoryStore::FollowList::Pending}}) {
        server.Get(route.path, [&directory, caller, which = route.which](const http::Request& req,
                                                                          http::Response& res) {
            const auto me = caller(req, res);
            if (!me) return;
            reply(res, 200, json{{"follows", directory.follows(*me, which)}});
        });
    }

    server.Post(R"(/directory/v1/follows/(-?[0-9]+)/resolve)",
                [&directory, caller](const http::Request& req, http::Response& res) {
                    const auto me = caller(req, res);
                    if (!me) return;
                    const auto id = pathId(req.matches[1]);
                    const auto parsed = parseObject(req, res);
                    if (!parsed) return;
                    const json& body = *parsed;
                    const std::string action = body.is_object() && body.contains("action") && body["action"].is_string()
                                                   ? body["action"].get<std::string>()
                                                   : "";
                    if (action != "approve" && action != "reject" && action != "block") {
                        return error(res, 400, "invalid field \"action\"");
                    }
                    std::optional<std::string> card;
                    if (body.contains("encrypted_contact") && body["encrypted_contact"].is_string()) {
                        card = body["encrypted_contact"].get<std::string>();
                        if (card->size() > 64 * 1024) return error(res, 400, "invalid field \"encrypted_contact\"");
                    }
                    const auto follow = id ? directory.resolveFollow(*me, *id, action, card) : std::nullopt;
                    if (!follow) return error(res, 404, "follow not found");
                    reply(res, 200, *follow);
                }, known);

    server.Post("/directory/v1/contacts", [&directory, caller](const http::Request& req, http::Response& res) {
        const auto me = caller(req, res);
        if (!me) return;
        const auto parsed = parseObject(req, res);
        if (!parsed) return;
        const json& body = *parsed;
        const auto list = body.is_object() ? body.find("contacts") : body.end();
        if (!body.is_object() || list == body.end() || !list->is_array() || list->size() > 10000) {
            return error(res, 400, "invalid field \"contacts\"");
        }
        std::vector<std::pair<int64_t, std::string>> cards;
        for (const json& c : *list) {
            if (!c.is_object() || !c.contains("follow_id") || !c["follow_id"].is_number_integer() ||
                !c.contains("encrypted_contact") || !c["encrypted_contact"].is_string() ||
                c["encrypted_contact"].get_ref<const std::string&>().size() > 64 * 1024) {
                return error(res, 400, "invalid contact entry");
            }
            cards.emplace_back(c["follow_id"].get<int64_t>(), c["encrypted_contact"].get<std::string>());
        }
        reply(res, 200, json{{"updated", directory.syncContacts(*me, cards)}});
    }, known);

    server.Post("/directory/v1/borrow-requests",
                [&directory, caller, admitted](const http::Request& req, http::Response& res) {
                    const auto me = caller(req, res);
                    if (!me || !admitted(*me, req, res)) return;
                    const auto parsed = parseObject(req, res);
                    if (!parsed) return;
                    const json& body = *parsed;
                    auto textOf = [&body](const char* key, size_t max) -> std::optional<std::string> {
                        if (!body.is_object() || !body.contains(key) || !body[key].is_string())
                            return std::nullopt;
                        std::string v = body[key].get<std::string>();
                        if (v.size() > max) return std::nullopt;
                        return v;
                    };
                    const auto lender = textOf("lender_node_id", 128);
                    const auto isbn = textOf("isbn", 32);
                    const auto title = textOf("book_title", 1000);
                    if (!lender || !validNodeId(*lender))
                        return error(res, 400, "invalid field \"lender_node_id\"");
                    if (!isbn || isbn->empty()) return error(res, 400, "invalid field \"isbn\"");
                    if (!title) return error(res, 400, "invalid field \"book_title\"");
                    json out;
                    switch (directory.createBorrow(*me, *lender, *isbn, *title, &out)) {
                        case DirectoryStore::BorrowOutcome::Ok: return reply(res, 201, out);
                        case DirectoryStore::BorrowOutcome::Refused:
                            return error(res, 403, "this library does not lend through the hub");
                        default: return error(res, 404, "node not found");
                    }
                }, known);

    for (const bool incoming : {true, false}) {
        server.Get(incoming ? "/directory/v1/borrow-requests/incoming" : "/directory/v1/borrow-requests/outgoing",
                   [&directory, caller, incoming](const http::Request& req, http::Response& res) {
                       const auto me = caller(req, res);
                       if (!me) return;
                       const auto before = number(req, "before");
                       const auto limit = number(req, "limit");
                       if ((req.hasParam("before") && !before) || (req.hasParam("limit") && (!limit || *limit == 0)))
                           return error(res, 400, "invalid paging");
                       bool hasMore = false;
                       json page = directory.borrows(*me, incoming, before.value_or(0),
                                                     static_cast<int>(std::min<int64_t>(limit.value_or(100), 100)),
                                                     &hasMore);
                       reply(res, 200, json{{"requests", std::move(page)}, {"has_more", hasMore}});
                   });
    }

    auto borrowOutcome = [](DirectoryStore::BorrowOutcome outcome, http::Response& res) {
        if (outcome == DirectoryStore::BorrowOutcome::NotFound) error(res, 404, "request not found");
        else if (outcome == DirectoryStore::BorrowOutcome::Conflict) error(res, 409, "request already decided");
        return outcome == DirectoryStore::BorrowOutcome::Ok;
    };

    server.Post(R"(/directory/v1/borrow-requests/(-?[0-9]+)/resolve)",
                [&directory, caller, borrowOutcome](const http::Request& req, http::Response& res) {
                    const auto me = caller(req, res);
                    if (!me) return;
                    const auto parsed = parseObject(req, res);
                    if (!parsed) return;
                    const json& body = *parsed;
                    const std::string action = body.is_object() && body.contains("action") && body["action"].is_string()
                                                   ? body["action"].get<std::string>()
                                                   : "";
                    if (action != "accept" && action != "reject") return error(res, 400, "invalid field \"action\"");
                    const auto id = pathId(req.matches[1]);
                    if (!id) return error(res, 404, "request not found");
                    json out;
                    if (borrowOutcome(directory.resolveBorrow(*me, *id, action, &out), res)) reply(res, 200, out);
                }, known);

    server.Delete(R"(/directory/v1/borrow-requests/(-?[0-9]+))",
                  [&directory, caller, borrowOutcome](const http::Request& req, http::Response& res) {
                      const auto me = caller(req, res);
                      if (!me) return;
                      const auto id = pathId(req.matches[1]);
                      if (!id) return error(res, 404, "request not found");
                      if (borrowOutcome(directory.cancelBorrow(*me, *id), res)) reply(res, 200, json{{"removed", true}});
                  });
}

}  // namespace hub
