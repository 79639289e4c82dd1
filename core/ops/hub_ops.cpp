// The directory hub: this library's registration and everything it asks the hub for. The
// network is reached with no database session held; what the hub answers is turned into the
// core's records here. Follow requests, new followers and borrow requests (and their answers)
// become notifications the first time the core sees them.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/db/books_store.h"  // utcNowText
#include "core/db/database.h"
#include "core/db/hub_store.h"
#include "core/db/meta_values.h"
#include "core/db/notification_writer.h"
#include "core/identity/identity_store.h"
#include "core/net/http_fetch.h"  // urlEncode
#include "core/net/hub_client.h"
#include "core/runtime/runtime.h"
#include "corewire/directory_proof.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_hub.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "ops.h"
#include "store_access.h"

namespace core {

namespace fn = corewire::fn;
using nlohmann::json;
using corewire::CoreDirectoryConfig;

namespace {

// Thrown as the error text by HubAccess::registered(), so a handler that needs a registration
// fails with this wording before it sends its request.
constexpr const char* kNotRegistered = "not registered on the hub";

using Registration = HubRegistration;

// What a hub call needs, read in one short session.
struct HubAccess {
    // Empty when no hub_url is stored; it is handed to the hub client as it is.
    std::string url;
    std::optional<Registration> registration;
    // For calls that also work without a registration: an unregistered library gets an empty token
    // here instead of an error.
    std::string token() const { return registration ? registration->writeToken : std::string(); }
    // For calls that need the library's own credential. The reference points into this HubAccess,
    // which must outlive its use.
    const Registration& registered() const {
        if (!registration) throw std::runtime_error(kNotRegistered);
        return *registration;
    }
};

// The result holds its own copies, and the session closes on return, so callers can go on to the
// network without holding the database.
HubAccess hubAccess(OpContext& ctx) {
    auto db = ctx.database();
    DbSession s = db->session();
    return {meta::read(s, "hub_url").value_or(""), HubStore(s, utcNowText).registration()};
}

// Runs work in one transaction on a session of its own. An exception from work skips the commit
// and reaches the caller, so the notifications of one fetched list are committed together.
template <typename Work>
void withSession(OpContext& ctx, Work&& work) {
    auto db = ctx.database();
    DbSession s = db->session();
    Transaction tx(s);
    work(s);
    tx.commit();
}

// The id is URL-encoded because it forms one segment of the path; callers append suffixes such as
// "/catalog" or "/recover" after it.
std::string nodePath(const std::string& nodeId) { return "/directory/v1/nodes/" + net::urlEncode(nodeId); }

// A missing key, a null and a value of another type all give nothing, so an odd field in a reply
// does not throw. An empty string counts as present and is returned as such.
std::optional<std::string> optText(const json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// For fields the records hold as plain strings: absent and empty become the same "". Callers that
// must tell them apart use optText.
std::string text(const json& j, const char* key) { return optText(j, key).value_or(""); }

// Accepts JSON integers alone: 12 gives 12, while 12.0 and "12" give nothing.
std::optional<int64_t> optInt(const json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}

// True for a JSON true and nothing else; a missing key, 1 or "true" reads as false.
bool flag(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

// The values are matched to the record's fields by position, so their order here must follow the
// order of the fields in CoreDirectoryConfig.
CoreDirectoryConfig configOf(const json& j) {
    return {text(j, "node_id"), flag(j, "is_listed"), flag(j, "requires_approval"), text(j, "accept_from"),
            flag(j, "allow_borrowing")};
}

corewire::CoreHubProfile profileOf(const json& j) {
    corewire::CoreHubProfile p;
    p.nodeId = text(j, "node_id");
    p.displayName = text(j, "display_name");
    p.description = optText(j, "description");
    // The wire field has 32 bits while JSON integers may be larger, so the count is clamped before
    // the cast: -3 becomes 0 and 5000000000 becomes 2147483647.
    p.bookCount = static_cast<int32_t>(std::clamp<int64_t>(optInt(j, "book_count").value_or(0), 0, INT32_MAX));
    p.locationCountry = optText(j, "location_country");
    p.locationCityId = optInt(j, "location_city_id");
    p.requiresApproval = flag(j, "requires_approval");
    // Assigned only when the hub sent a real boolean. Otherwise the field keeps its initial value,
    // unlike requires_approval, where a missing key is read as false.
    if (j.contains("allow_borrowing") && j["allow_borrowing"].is_boolean()) p.allowBorrowing = j["allow_borrowing"].get<bool>();
    p.lastSeenAt = optText(j, "last_seen_at");
    p.x25519PublicKey = optText(j, "x25519_public_key");
    p.website = optText(j, "website");
    p.deviceModel = optText(j, "device_model");
    p.deviceFingerprint = optText(j, "device_fingerprint");
    p.appVersion = optText(j, "app_version");
    p.avatarConfig = optText(j, "avatar_config");
    return p;
}

// Used for one follow and for the items of a list alike. The required fields fall back to 0 or "",
// so a partial object still makes a record; the optional ones stay absent.
corewire::CoreHubFollow followOf(const json& j) {
    corewire::CoreHubFollow f;
    f.id = optInt(j, "id").value_or(0);
    f.followerNodeId = text(j, "follower_node_id");
    f.followedNodeId = text(j, "followed_node_id");
    f.status = text(j, "status");
    f.createdAt = text(j, "created_at");
    f.resolvedAt = optText(j, "resolved_at");
    f.followerDisplayName = optText(j, "follower_display_name");
    f.encryptedContact = optText(j, "encrypted_contact");
    f.followerX25519PublicKey = optText(j, "follower_x25519_public_key");
    return f;
}

// The status is copied as the hub wrote it. The incoming and outgoing lists compare it with
// "pending", "accepted" and "rejected" to choose their notifications.
corewire::CoreHubBorrowRequest borrowOf(const json& j) {
    corewire::CoreHubBorrowRequest b;
    b.id = optInt(j, "id").value_or(0);
    b.requesterNodeId = text(j, "requester_node_id");
    b.lenderNodeId = text(j, "lender_node_id");
    b.isbn = text(j, "isbn");
    b.bookTitle = text(j, "book_title");
    b.status = text(j, "status");
    b.createdAt = text(j, "created_at");
    b.resolvedAt = optText(j, "resolved_at");
    b.requesterDisplayName = optText(j, "requester_display_name");
    b.lenderDisplayName = optText(j, "lender_display_name");
    return b;
}

// A reply without an entries array gives an empty list rather than an error.
std::vector<corewire::CoreCatalogEntry> entriesOf(const json& j) {
    std::vector<corewire::CoreCatalogEntry> out;
    const auto it = j.find("entries");
    if (it == j.end() || !it->is_array()) return out;
    for (const json& e : *it) {
        // Items that are not objects are dropped. An object that lacks its isbn or title is kept,
        // with "" in that field.
        if (!e.is_object()) continue;
        out.push_back({text(e, "isbn"), text(e, "title"), optText(e, "author"), optText(e, "cover_url"),
                       optText(e, "added_at")});
    }
    return out;
}

// Lets callers loop without checking the reply first. The result refers either into j, which must
// stay alive during the loop, or to the shared static empty array; returning a local array would
// leave a dangling reference.
const json& arrayAt(const json& j, const char* key) {
    static const json kEmpty = json::array();
    const auto it = j.find(key);
    return it != j.end() && it->is_array() ? *it : kEmpty;
}

// Raises the notification once per hub event, even after the user dismissed it.
void notifyOnce(DbSession& s, const std::string& kind, const std::string& ref, const NotificationDraft& draft) {
    // The mark and the notification are written through the same session, so inside withSession
    // they share one transaction. Kind and ref form the key together: follow 12 can raise one
    // "follow_request" and later one "new_follower".
    if (!HubStore(s, utcNowText).markSeen(kind, ref)) return;
    raiseNotification(s, draft, utcNowText());
}

// Builds the JSON body for hubRegister, which then adds the key proof to it. A negative book count
// is sent as 0.
json registrationBody(const corewire::CoreRegisterParams& p) {
    json body{{"node_id", p.nodeId},
              {"display_name", p.displayName},
              {"book_count", std::max(p.bookCount, 0)},
              {"is_listed", p.isListed},
              {"requires_approval", p.requiresApproval},
              {"accept_from", p.acceptFrom},
              {"allow_borrowing", p.allowBorrowing}};
    // An absent value leaves its key out of the body instead of sending null; a value that is
    // present but empty is still sent.
    auto put = [&body](const char* key, const std::optional<std::string>& v) {
        if (v) body[key] = *v;
    };
    put("description", p.description);
    // Whitespace is removed and letters are put in upper case, so " fr " is sent as "FR". A value
    // of nothing but blanks leaves the key out.
    if (p.locationCountry) {
        std::string country;
        for (const char c : *p.locationCountry) {
            // The casts to unsigned char are required: isspace and toupper have undefined
            // behaviour for negative values, which bytes of non-ASCII text can be where char is
            // signed.
            if (!std::isspace(static_cast<unsigned char>(c))) country += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (!country.empty()) body["location_country"] = country;
    }
    if (p.locationCityId) body["location_city_id"] = *p.locationCityId;
    put("x25519_public_key", p.x25519PublicKey);
    put("website", p.website);
    put("device_model", p.deviceModel);
    put("device_fingerprint", p.deviceFingerprint);
    put("app_version", p.appVersion);
    put("relay_url", p.relayUrl);
    put("relay_mailbox_id", p.relayMailboxId);
    // The mailbox's write token stays with the library: the hub has no use for it.
    put("avatar_config", p.avatarConfig);
    return body;
}

// The library's Ed25519 key, made with its identity when it has none yet (the node id is the
// library UUID the identity is bound to); nothing when the identity cannot be unlocked.
std::optional<std::string> signingKey(OpContext& ctx, const std::string& nodeId) {
    // This session ends when the function returns, so keyProof holds none while it asks the hub
    // for a challenge.
    auto db = ctx.database();
    DbSession s = db->session();
    try {
        // The keys are looked up again after this line because initIdentity may just have made
        // them.
        if (!identity::publicKeys(s)) identity::initIdentity(s, db->path(), nodeId);
        const auto keys = identity::publicKeys(s);
        return keys ? std::optional(keys->ed25519) : std::nullopt;
    } catch (const std::runtime_error&) {
        // A std::runtime_error from reading or making the identity means "cannot sign", and
        // registration goes on without a proof. Other exception types pass through to the caller.
        return std::nullopt;
    }
}

// The proof of the library's key that the hub asks of a registration, signed over a challenge
// of the hub's; nothing when the library cannot sign, which a node with its write token may do
// without.
std::optional<json> keyProof(OpContext& ctx, net::HubClient& hub, const std::string& nodeId) {
    // The key is settled before the hub is contacted, so a library that cannot sign asks for no
    // challenge.
    const auto key = signingKey(ctx, nodeId);
    if (!key) return std::nullopt;
    json issued;
    try {
        issued = hub.post(std::string(corewire::directory::kChallengesPath), json::object());
    } catch (const std::runtime_error&) {
        // A hub that gives out no challenges asks for no proof.
        if (hub.lastStatus() == 404) return std::nullopt;
        // Any other failure stops the registration: going on without a proof is reserved for a hub
        // that answered 404 and a library that cannot sign.
        throw;
    }
    const std::string challenge = text(issued, "challenge");
    if (challenge.empty()) throw std::runtime_error("Hub error 502: no challenge in the reply");
    // A second session, opened only once the challenge has arrived, so that none was held during
    // the request.
    auto db = ctx.database();
    DbSession s = db->session();
    try {
        // The signed text covers the challenge, the node id and the public key together, and the
        // same challenge and key are returned beside the signature for the hub to check it
        // against.
        const std::string signature =
            identity::sign(s, db->path(), corewire::directory::registrationSigningText(challenge, nodeId, *key));
        return json{{"ed25519_public_key", *key}, {"challenge", challenge}, {"signature", signature}};
    } catch (const std::runtime_error&) {
        // The challenge is simply left unused here; the caller sends the registration without the
        // three proof fields.
        return std::nullopt;
    }
}

// The order matters: read the stored registration, get the proof, post, then save what the hub
// returned. Nothing about the registration is stored when the post throws.
void hubRegister(OpContext& ctx) {
    const corewire::CoreRegisterParams params = corewire::sse_decode_core_register_params(ctx.args());
    const HubAccess access = hubAccess(ctx);
    net::HubClient hub(access.url);
    // The stored token belongs to one node. If the library is registered as A and the call
    // registers B, an empty token is sent rather than A's.
    const std::string token =
        access.registration && access.registration->config.nodeId == params.nodeId ? access.token() : std::string();
    json body = registrationBody(params);
    // Merges the key, challenge and signature into the top level of the body, beside the node's
    // own fields.
    if (const auto proof = keyProof(ctx, hub, params.nodeId)) body.update(*proof);
    // A new node's reply carries its write token and recovery code; a known node's carries a
    // new write token when the proof of its key stood in for a lost one.
    const json reply = hub.post("/directory/v1/nodes", body, token);
    // What is saved and returned is the hub's version of the settings, found under "node" in the
    // reply, not the parameters that were sent.
    const CoreDirectoryConfig config = configOf(reply.value("node", json::object()));
    inTransaction<HubStore>(ctx, [&](HubStore& store) {
        store.saveRegistration(config, optText(reply, "write_token"), optText(reply, "recovery_code"));
    });
    corewire::sse_encode_core_directory_config(config, ctx.result());
}

// Trades a recovery code for a new write token. No token goes with the request, since this call is
// for a library that may have lost its own.
void hubRecover(OpContext& ctx) {
    const std::string nodeId = ctx.args().readString();
    const std::string code = ctx.args().readString();
    const HubAccess access = hubAccess(ctx);
    net::HubClient hub(access.url);
    const json reply = hub.post(nodePath(nodeId) + "/recover", json{{"recovery_code", code}});
    const CoreDirectoryConfig config = configOf(reply.value("node", json::object()));
    const auto token = optText(reply, "write_token");
    // Checked before anything is saved, so a reply without a token leaves the stored registration
    // as it was.
    if (!token) throw std::runtime_error("Hub error 502: no write token in the reply");
    // The hub keeps the code; so does this library, for the next time.
    inTransaction<HubStore>(ctx, [&](HubStore& store) {
        store.saveRegistration(config, token, optText(reply, "recovery_code").value_or(code));
    });
    corewire::sse_encode_core_directory_config(config, ctx.result());
}

// Encodes the config part alone, or an absent value when there is no registration; the write token
// and the recovery code are not part of this answer.
void hubGetConfig(OpContext& ctx) {
    std::optional<Registration> r;
    reading<HubStore>(ctx, [&](HubStore& store) { r = store.registration(); });
    corewire::sse_encode_opt_core_directory_config(r ? std::optional(r->config) : std::nullopt, ctx.result());
}

// Works on the local database alone: no request is made, so the hub is not told and keeps its own
// record of the node.
void hubPurgeConfig(OpContext& ctx) {
    inTransaction<HubStore>(ctx, [](HubStore& store) { store.forgetRegistration(); });
}

void hubGetRecoveryCode(OpContext& ctx) {
    std::optional<Registration> r;
    reading<HubStore>(ctx, [&](HubStore& store) { r = store.registration(); });
    std::optional<std::string> code = r ? r->recoveryCode : std::nullopt;
    // An empty stored code is reported as absent, so the caller has one case to handle for "no
    // code".
    if (code && code->empty()) code.reset();
    corewire::writeOptString(ctx.result(), code);
}

// Gives the stored token so that it can be installed elsewhere with hubImportWriteToken. No
// registration and an empty token both come out as absent.
void hubExportWriteToken(OpContext& ctx) {
    std::optional<Registration> r;
    reading<HubStore>(ctx, [&](HubStore& store) { r = store.registration(); });
    corewire::writeOptString(ctx.result(), r && !r->writeToken.empty() ? std::optional(r->writeToken) : std::nullopt);
}

void hubImportWriteToken(OpContext& ctx) {
    const std::string nodeId = ctx.args().readString();
    const std::string token = ctx.args().readString();
    // Rejected before the hub is asked. The check on the node id also matters further down, where
    // an empty id would match a reply that names no node.
    if (nodeId.empty() || token.empty()) throw std::invalid_argument("node id and write token are required");
    std::string url;
    {
        // The inner block ends the session before the request to the hub below.
        auto db = ctx.database();
        DbSession s = db->session();
        url = meta::read(s, "hub_url").value_or("");
    }
    // Only the hub knows whether the credential is one it made for this node and still honours
    // (a recovery revokes the old one): it is installed only once the hub has accepted it, and
    // the registration is the hub's copy. A refusal or an unreachable hub fails with the hub
    // client's text, which never holds the token.
    const CoreDirectoryConfig config = configOf(net::HubClient(url).get(nodePath(nodeId) + "/config", token));
    // configOf gives "" when node_id is missing, and nodeId is not empty here, so a reply that
    // names no node is refused as well. The throw comes before the store is touched.
    if (config.nodeId != nodeId) throw std::runtime_error("Hub error 502: the hub answered for another node");
    inTransaction<HubStore>(ctx, [&](HubStore& store) {
        // Other nodes are forgotten and this one is saved in the same transaction, so the switch
        // is committed as a whole. No recovery code is passed on, because none was read from this
        // reply.
        store.forgetOtherNodes(nodeId);
        store.saveRegistration(config, token, std::nullopt);
    });
}

// Lists nodes of the directory, narrowed by optional filters. The arguments must be read in the
// order they were encoded, and a filter that is not used is still read.
void hubList(OpContext& ctx) {
    const int64_t limit = ctx.args().readI64();
    const int64_t offset = ctx.args().readI64();
    const auto country = corewire::readOptString(ctx.args());
    const auto search = corewire::readOptString(ctx.args());
    const auto cityId = corewire::readOptI64(ctx.args());
    // Negative values are raised to 0 before they go into the query, so a limit of -5 is sent as
    // 0.
    std::multimap<std::string, std::string> query{{"limit", std::to_string(std::max<int64_t>(limit, 0))},
                                                  {"offset", std::to_string(std::max<int64_t>(offset, 0))}};
    // An empty country or search text counts as no filter. A city id is sent whenever it is
    // present, even when it is 0.
    if (country && !country->empty()) query.emplace("country", *country);
    if (search && !search->empty()) query.emplace("search", *search);
    if (cityId) query.emplace("city_id", std::to_string(*cityId));
    const HubAccess access = hubAccess(ctx);
    // No token is passed, so the listing works before the library has registered.
    const json reply = net::HubClient(access.url).get("/directory/v1/nodes", {}, query);
    std::vector<corewire::CoreHubProfile> out;
    for (const json& p : arrayAt(reply, "nodes")) out.push_back(profileOf(p));
    corewire::sse_encode_list_core_hub_profile(out, ctx.result());
}

// Like the listing, this sends no token and needs no registration.
void hubGetProfile(OpContext& ctx) {
    const std::string nodeId = ctx.args().readString();
    const HubAccess access = hubAccess(ctx);
    corewire::sse_encode_core_hub_profile(profileOf(net::HubClient(access.url).get(nodePath(nodeId))), ctx.result());
}

// The token is sent when there is one, but registration is not required. A hub error is thrown to
// the caller, while hubGetCatalogDetailed turns it into part of its result.
std::vector<corewire::CoreCatalogEntry> fetchCatalog(OpContext& ctx, const std::string& nodeId) {
    const HubAccess access = hubAccess(ctx);
    return entriesOf(net::HubClient(access.url).get(nodePath(nodeId) + "/catalog", access.token()));
}

// The display names the hub gives this library for these nodes: those of listed nodes, and of
// unlisted ones only for the libraries they are paired with, which the write token proves. Ids
// it does not know, or does not name to this library, are left out.
corewire::OrderedMap<std::string> fetchNames(net::HubClient& hub, const std::string& token,
                                             const std::vector<std::string>& nodeIds) {
    corewire::OrderedMap<std::string> out;
    // With no ids there is nothing to ask, and the request is skipped.
    if (nodeIds.empty()) return out;
    std::multimap<std::string, std::string> query;
    // One query pair per id under the same key, which is why the query is a multimap: the ids a
    // and b give two node_id pairs.
    for (const std::string& id : nodeIds) query.emplace("node_id", id);
    const json reply = hub.get("/directory/v1/names", token, query);
    const auto names = reply.find("names");
    if (names == reply.end() || !names->is_object()) return out;
    // Walks the ids that were asked for rather than the reply, so the result follows the caller's
    // order and ids the caller did not ask for are ignored.
    for (const std::string& id : nodeIds) {
        const auto name = names->find(id);
        if (name != names->end() && name->is_string()) out.set(id, name->get<std::string>());
    }
    return out;
}

// The hub answers 404 both for a node it does not know and for an unlisted one whose catalogue
// only its active followers may read: the node's name tells the two apart. The hub names an
// unlisted node only to the libraries it is paired with; to any other it is as unknown.
std::string catalogRefusalOf(net::HubClient& hub, const std::string& token, const std::string& nodeId) {
    // This runs inside the catch handler of hubGetCatalogDetailed. An exception let out here would
    // leave that handler and fail the whole call instead of filling its error text.
    try {
        if (!fetchNames(hub, token, {nodeId}).empty()) return "follow_required";
    } catch (const std::exception&) {
        // No answer about the node: nothing says a follow would help.
    }
    return "catalog_unavailable";
}

void hubGetCatalog(OpContext& ctx) {
    const std::string nodeId = ctx.args().readString();
    corewire::sse_encode_list_core_catalog_entry(fetchCatalog(ctx, nodeId), ctx.result());
}

// Unlike hubGetCatalog, a failed fetch still gives a normal answer: an empty entry list with the
// reason in error. Only the fetch is covered; a failure to read the database in hubAccess still
// fails the call.
void hubGetCatalogDetailed(OpContext& ctx) {
    const std::string nodeId = ctx.args().readString();
    corewire::CoreHubCatalogResult result;
    result.source = "hub";
    const HubAccess access = hubAccess(ctx);
    // Optional so that it can be built inside the try yet still be asked for its last status in
    // the catch. It is empty there if building the client itself threw.
    std::optional<net::HubClient> hub;
    try {
        hub.emplace(access.url);
        result.entries = std::make_shared<const std::vector<corewire::CoreCatalogEntry>>(
            entriesOf(hub->get(nodePath(nodeId) + "/catalog", access.token())));
    } catch (const std::exception& e) {
        // The peer book list explains "follow_required" and "catalog_unavailable" when there are
        // no entries; any other failure is only logged.
        result.entries = std::make_shared<const std::vector<corewire::CoreCatalogEntry>>();
        result.error = hub && hub->lastStatus() == 404 ? catalogRefusalOf(*hub, access.token(), nodeId) : std::string(e.what());
    }
    corewire::sse_encode_core_hub_catalog_result(result, ctx.result());
}

// Sends the write token when there is one, because it decides which unlisted nodes the hub will
// name. Ids without a name are missing from the map that is returned.
void hubNames(OpContext& ctx) {
    const std::vector<std::string> nodeIds = corewire::readStringList(ctx.args());
    const HubAccess access = hubAccess(ctx);
    net::HubClient hub(access.url);
    corewire::writeMap(ctx.result(), fetchNames(hub, access.token(), nodeIds), [](corewire::WireWriter& w, const std::string& name) {
        w.writeString(name);
    });
}

// Sends the whole shared catalogue in one PUT and returns the hub's count of entries, or 0 if the
// reply has none.
void hubSyncCatalog(OpContext& ctx) {
    const HubAccess access = hubAccess(ctx);
    // Asked for first, so an unregistered library fails before its catalogue is read. The
    // reference stays valid because access lives to the end of the function.
    const Registration& me = access.registered();
    json entries = json::array();
    std::vector<SharedCatalogEntry> shared;
    reading<HubStore>(ctx, [&](HubStore& store) { shared = store.sharedCatalog(); });
    for (const SharedCatalogEntry& b : shared) {
        // The isbn and title are sent for each book; author and cover are left out when absent
        // rather than sent as null.
        json e{{"isbn", b.isbn}, {"title", b.title}};
        if (b.author) e["author"] = *b.author;
        if (b.coverUrl) e["cover_url"] = *b.coverUrl;
        entries.push_back(std::move(e));
    }
    const json reply =
        net::HubClient(access.url).put(nodePath(me.config.nodeId) + "/catalog", json{{"entries", entries}}, me.writeToken);
    ctx.result().writeI32(static_cast<int32_t>(std::clamp<int64_t>(optInt(reply, "count").value_or(0), 0, INT32_MAX)));
}

void hubFollow(OpContext& ctx) {
    const std::string nodeId = ctx.args().readString();
    const HubAccess access = hubAccess(ctx);
    // access.registered() is evaluated as an argument, so without a registration it throws before
    // the request goes out. The other calls that pass it inline rely on the same thing.
    const json reply =
        net::HubClient(access.url).post("/directory/v1/follows", json{{"node_id", nodeId}}, access.registered().writeToken);
    corewire::sse_encode_core_hub_follow(followOf(reply), ctx.result());
}

// Takes the node id of the followed library, not the id of the follow that hubResolveFollow uses.
// It writes no result.
void hubUnfollow(OpContext& ctx) {
    const std::string nodeId = ctx.args().readString();
    const HubAccess access = hubAccess(ctx);
    net::HubClient(access.url).del("/directory/v1/follows/" + net::urlEncode(nodeId), access.registered().writeToken);
}

// The last path segment is passed in by the callers: "pending", "followers" or "following". It
// goes into the path without encoding, so it must stay a fixed word.
std::vector<corewire::CoreHubFollow> followList(OpContext& ctx, const char* which) {
    const HubAccess access = hubAccess(ctx);
    const json reply = net::HubClient(access.url).get(std::string("/directory/v1/follows/") + which,
                                                      access.registered().writeToken);
    std::vector<corewire::CoreHubFollow> out;
    for (const json& f : arrayAt(reply, "follows")) out.push_back(followOf(f));
    return out;
}

// An empty display name is treated like a missing one, so a notification falls back to the node id
// instead of showing a blank.
std::string nameOf(const std::optional<std::string>& name, const std::string& nodeId) {
    return name && !name->empty() ? *name : nodeId;
}

// Fetch first, then notify, then encode: the session is opened only after the network call has
// ended. The full list is returned each time, including requests already notified.
void hubPendingRequests(OpContext& ctx) {
    const auto follows = followList(ctx, "pending");
    withSession(ctx, [&](DbSession& s) {
        for (const auto& f : follows) {
            notifyOnce(s, "follow_request", std::to_string(f.id),
                       {"follow_request", "connections", nameOf(f.followerDisplayName, f.followerNodeId), std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt});
        }
    });
    corewire::sse_encode_list_core_hub_follow(follows, ctx.result());
}

// The same follow id may have been notified before as a "follow_request"; the different kind lets
// the new follower be announced too.
void hubListFollowers(OpContext& ctx) {
    const auto follows = followList(ctx, "followers");
    withSession(ctx, [&](DbSession& s) {
        for (const auto& f : follows) {
            notifyOnce(s, "new_follower", std::to_string(f.id),
                       {"new_follower", "connections", nameOf(f.followerDisplayName, f.followerNodeId), std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt});
        }
    });
    corewire::sse_encode_list_core_hub_follow(follows, ctx.result());
}

// Raises no notifications, as these are the follows this library started itself.
void hubListFollowing(OpContext& ctx) { corewire::sse_encode_list_core_hub_follow(followList(ctx, "following"), ctx.result()); }

// Sends the action text to the hub unchanged; the record returned is the follow as the hub
// describes it afterwards.
void hubResolveFollow(OpContext& ctx) {
    const int64_t followId = ctx.args().readI64();
    const std::string action = ctx.args().readString();
    const auto card = corewire::readOptString(ctx.args());
    json body{{"action", action}};
    // The contact card is optional: without one, the key is left out of the body.
    if (card) body["encrypted_contact"] = *card;
    const HubAccess access = hubAccess(ctx);
    const json reply = net::HubClient(access.url).post("/directory/v1/follows/" + std::to_string(followId) + "/resolve",
                                                       body, access.registered().writeToken);
    corewire::sse_encode_core_hub_follow(followOf(reply), ctx.result());
}

void hubSyncContacts(OpContext& ctx) {
    const std::vector<int64_t> ids = corewire::readList(ctx.args(), [](corewire::WireReader& r) { return r.readI64(); });
    const std::vector<std::string> cards = corewire::readStringList(ctx.args());
    // The two lists are paired by position, so a difference in length would give cards to the
    // wrong follows or read past the end. It is refused before the hub is contacted.
    if (ids.size() != cards.size()) throw std::invalid_argument("follow ids and contact cards differ in number");
    json list = json::array();
    // For example, ids 4 and 9 with cards x and y become two objects, follow 4 with x and follow 9
    // with y.
    for (size_t i = 0; i < ids.size(); ++i) list.push_back(json{{"follow_id", ids[i]}, {"encrypted_contact", cards[i]}});
    const HubAccess access = hubAccess(ctx);
    const json reply =
        net::HubClient(access.url).post("/directory/v1/contacts", json{{"contacts", list}}, access.registered().writeToken);
    ctx.result().writeI32(static_cast<int32_t>(std::clamp<int64_t>(optInt(reply, "updated").value_or(0), 0, INT32_MAX)));
}

// The body names the lender and the book but not the requester; this library is represented by its
// write token alone.
void hubCreateBorrowRequest(OpContext& ctx) {
    const std::string lender = ctx.args().readString();
    const std::string isbn = ctx.args().readString();
    const std::string title = ctx.args().readString();
    const HubAccess access = hubAccess(ctx);
    const json reply = net::HubClient(access.url).post(
        "/directory/v1/borrow-requests", json{{"lender_node_id", lender}, {"isbn", isbn}, {"book_title", title}},
        access.registered().writeToken);
    corewire::sse_encode_core_hub_borrow_request(borrowOf(reply), ctx.result());
}

std::vector<corewire::CoreHubBorrowRequest> borrowList(OpContext& ctx, bool incoming) {
    const HubAccess access = hubAccess(ctx);
    const std::string path =
        incoming ? "/directory/v1/borrow-requests/incoming" : "/directory/v1/borrow-requests/outgoing";
    // Page by page, newest first; a hub that does not page answers everything at once.
    constexpr size_t kMaxRequests = 5000;
    // The limit is tested before a page is fetched, not within it, so the list may end above it:
    // with 4990 requests held, a page of 100 makes 5090.
    std::vector<corewire::CoreHubBorrowRequest> out;
    std::string query;
    while (out.size() < kMaxRequests) {
        const json reply = net::HubClient(access.url).get(path + query, access.registered().writeToken);
        const size_t before = out.size();
        for (const json& b : arrayAt(reply, "requests")) out.push_back(borrowOf(b));
        // Stops on the last page, or when has_more is missing. The size test also stops a hub that
        // claims more but sends nothing: the next query would repeat the same id, and out.back()
        // needs a list that is not empty.
        if (!reply.value("has_more", false) || out.size() == before) break;
        // The cursor is the id of the last request received. With newest first, that is the oldest
        // one so far, and the next page continues below it.
        query = "?before=" + std::to_string(out.back().id);
    }
    return out;
}

// The title is a required field that falls back to "", so the isbn stands in for it in
// notifications.
std::string titleOf(const corewire::CoreHubBorrowRequest& b) { return b.bookTitle.empty() ? b.isbn : b.bookTitle; }

void hubIncomingBorrowRequests(OpContext& ctx) {
    const auto requests = borrowList(ctx, true);
    withSession(ctx, [&](DbSession& s) {
        for (const auto& b : requests) {
            // Requests that are already settled raise nothing, yet they stay in the list that is
            // returned.
            if (b.status != "pending") continue;
            notifyOnce(s, "borrow_request", std::to_string(b.id),
                       {"borrow_request", "loans", titleOf(b), nameOf(b.requesterDisplayName, b.requesterNodeId),
                        std::nullopt, std::nullopt, std::nullopt});
        }
    });
    corewire::sse_encode_list_core_hub_borrow_request(requests, ctx.result());
}

void hubOutgoingBorrowRequests(OpContext& ctx) {
    const auto requests = borrowList(ctx, false);
    withSession(ctx, [&](DbSession& s) {
        for (const auto& b : requests) {
            // The event serves as both the seen kind and the notification kind. Request 7, once
            // accepted, is marked as "borrow_accepted" with ref "7"; a pending request gives
            // nullptr and is looked at again on the next call.
            const char* event = b.status == "accepted" ? "borrow_accepted" : b.status == "rejected" ? "borrow_rejected" : nullptr;
            if (!event) continue;
            notifyOnce(s, event, std::to_string(b.id),
                       {event, "loans", titleOf(b), nameOf(b.lenderDisplayName, b.lenderNodeId), std::nullopt,
                        std::nullopt, std::nullopt});
        }
    });
    corewire::sse_encode_list_core_hub_borrow_request(requests, ctx.result());
}

// Answers a request by its id. The action is passed on as given, and the reply is returned as the
// updated request.
void hubResolveBorrowRequest(OpContext& ctx) {
    const int64_t id = ctx.args().readI64();
    const std::string action = ctx.args().readString();
    const HubAccess access = hubAccess(ctx);
    const json reply = net::HubClient(access.url).post("/directory/v1/borrow-requests/" + std::to_string(id) + "/resolve",
                                                       json{{"action", action}}, access.registered().writeToken);
    corewire::sse_encode_core_hub_borrow_request(borrowOf(reply), ctx.result());
}

// Deletes the request on the hub under this library's token. No result is written; a failure
// reaches the caller as an exception.
void hubCancelBorrowRequest(OpContext& ctx) {
    const int64_t id = ctx.args().readI64();
    const HubAccess access = hubAccess(ctx);
    net::HubClient(access.url).del("/directory/v1/borrow-requests/" + std::to_string(id), access.registered().writeToken);
}

}  // namespace

// Ties each function id to its handler. The handlers have internal linkage, so one that is missing
// from this table cannot be reached from outside.
void registerHubOps(HandlerTable& table) {
    table.add(fn::hubDirectoryCancelBorrowRequest, hubCancelBorrowRequest);
    table.add(fn::hubDirectoryCreateBorrowRequest, hubCreateBorrowRequest);
    table.add(fn::hubDirectoryExportWriteToken, hubExportWriteToken);
    table.add(fn::hubDirectoryFollow, hubFollow);
    table.add(fn::hubDirectoryGetCatalog, hubGetCatalog);
    table.add(fn::hubDirectoryGetCatalogDetailed, hubGetCatalogDetailed);
    table.add(fn::hubDirectoryGetConfig, hubGetConfig);
    table.add(fn::hubDirectoryGetProfile, hubGetProfile);
    table.add(fn::hubDirectoryGetRecoveryCode, hubGetRecoveryCode);
    table.add(fn::hubDirectoryImportWriteToken, hubImportWriteToken);
    table.add(fn::hubDirectoryIncomingBorrowRequests, hubIncomingBorrowRequests);
    table.add(fn::hubDirectoryList, hubList);
    table.add(fn::hubDirectoryListFollowers, hubListFollowers);
    table.add(fn::hubDirectoryListFollowing, hubListFollowing);
    table.add(fn::hubDirectoryNames, hubNames);
    table.add(fn::hubDirectoryOutgoingBorrowRequests, hubOutgoingBorrowRequests);
    table.add(fn::hubDirectoryPendingRequests, hubPendingRequests);
    table.add(fn::hubDirectoryPurgeConfig, hubPurgeConfig);
    table.add(fn::hubDirectoryRecover, hubRecover);
    table.add(fn::hubDirectoryRegister, hubRegister);
    table.add(fn::hubDirectoryResolveBorrowRequest, hubResolveBorrowRequest);
    table.add(fn::hubDirectoryResolveFollow, hubResolveFollow);
    table.add(fn::hubDirectorySyncCatalog, hubSyncCatalog);
    table.add(fn::hubDirectorySyncContacts, hubSyncContacts);
    table.add(fn::hubDirectoryUnfollow, hubUnfollow);
}

}  // namespace core
