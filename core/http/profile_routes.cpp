// The library's configuration and profile. The name lives in meta "library_name" (shared with
// the core's rename operation and the leaderboard), the module list in "enabled_modules", the
// other profile fields in the JSON object "profile_json". A key that is absent or null leaves
// its stored value as it is, so a caller that sends only what it changes wipes nothing. A
// profile's API keys and source preferences go to the search settings, where keys are sealed.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <string>

#include "account_route_parts.h"
#include "core/auth/auth_store.h"
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/db/books_store.h"  // utcNowText
#include "core/db/peers_store.h"
#include "core/db/search_settings_store.h"
#include "core/identity/identity_store.h"
#include "core/runtime/runtime.h"
#include "json_or_null.h"
#include "json_util.h"
#include "peer_auth.h"
#include "route_table.h"
#include "corewire/bounded_json.h"

namespace core::http {

using nlohmann::json;

namespace {

enum class Kind { Text, Number, Bool, ObjectOrText };

struct ProfileKey {
    const char* key;   // as stored and answered
    const char* alias; // also accepted in requests (nullptr: none)
    Kind kind;
};

// The fields readChange accepts into "profile_json"; a key outside this table is ignored there. A
// new row is enough to have a field checked and stored, but configJson names its keys one by one
// and needs a line of its own to answer it.
constexpr ProfileKey kProfileKeys[] = {
    {"description", "library_description", Kind::Text},
    {"profile_type", nullptr, Kind::Text},
    {"theme", nullptr, Kind::Text},
    {"latitude", nullptr, Kind::Number},
    {"longitude", nullptr, Kind::Number},
    {"share_location", nullptr, Kind::Bool},
    {"show_borrowed_books", nullptr, Kind::Bool},
    {"avatar_config", nullptr, Kind::ObjectOrText},
};

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Text: return "a string";
        case Kind::Number: return "a number";
        case Kind::Bool: return "a boolean";
        case Kind::ObjectOrText: return "an object or a string";
    }
    return "";
}

bool fits(Kind kind, const json& v) {
    switch (kind) {
        case Kind::Text: return v.is_string();
        case Kind::Number: return v.is_number();
        case Kind::Bool: return v.is_boolean();
        case Kind::ObjectOrText: return v.is_object() || v.is_string();
    }
    return false;
}

// The value a request gives for a key (or its alias); nullptr when absent or null.
const json* given(const json& body, const char* key, const char* alias) {
    // The key is tried before the alias, and a null key does not hide the alias: {"description":
    // null, "library_description": "x"} gives "x". The pointer leads into the body, so it is good
    // only while the body lives.
    for (const char* k : {key, alias}) {
        if (!k) continue;
        const auto it = body.find(k);
        if (it != body.end() && !it->is_null()) return &*it;
    }
    return nullptr;
}

// What a request changes, checked whole before anything is written.
struct ProfileChange {
    std::optional<std::string> name;
    // Without a value the stored list stays; an empty list is a value and is written as [].
    std::optional<std::vector<std::string>> modules;
    json fields = json::object();
};

// Reads the request without touching the database, so a field of the wrong kind throws before a
// session is open. The order of nameKeys decides which name wins when a request carries two: the
// profile route puts "library_name" first, the library configuration route "name".
ProfileChange readChange(const json& body, std::initializer_list<const char*> nameKeys) {
    ProfileChange change;
    for (const char* k : nameKeys) {
        const auto name = textField(body, k);
        if (name.value) {
            change.name = name.value;
            break;
        }
    }
    change.modules = textListField(body, "enabled_modules").value;
    for (const ProfileKey& p : kProfileKeys) {
        const json* v = given(body, p.key, p.alias);
        if (!v) continue;
        // The message names the stored key even when the alias was sent: {"library_description":
        // 5} is answered "description must be a string".
        if (!fits(p.kind, *v)) throw badRequest(std::string(p.key) + " must be " + kindName(p.kind));
        change.fields[p.key] = *v;
    }
    return change;
}

// Missing, unreadable or non-object text counts as an empty profile, so reading never fails on it;
// the next write of a field then replaces that text with an object.
json storedProfile(DbSession& s) {
    const auto text = meta::read(s, meta::kProfileJson);
    if (!text) return json::object();
    json parsed = corewire::parseBoundedJson(*text);
    return parsed.is_object() ? parsed : json::object();
}

void apply(DbSession& s, const ProfileChange& change) {
    if (change.name) meta::writeLibraryName(s, *change.name, utcNowText());
    if (change.modules) meta::write(s, meta::kEnabledModules, json(*change.modules).dump());
    if (!change.fields.empty()) {
        json profile = storedProfile(s);
        // Merges at the top level only. With {"theme": "a", "latitude": 1} stored, a change
        // {"theme": "b"} keeps the latitude, but an "avatar_config" object replaces the stored one
        // whole, with no merging of its inner keys.
        profile.update(change.fields);
        meta::write(s, meta::kProfileJson, profile.dump());
    }
}

// Runs work on one session and passes it the database's path, which the stores that handle secrets
// ask for. With write set, everything work does is in one transaction, and an exception from it
// skips the commit. The database handle is declared before the session so that it is released
// after it.
template <typename Work>
void inSession(Runtime& rt, bool write, Work&& work) {
    auto db = rt.database();
    DbSession session = db->session();
    if (!write) {
        work(session, db->path());
        return;
    }
    Transaction tx(session);
    work(session, db->path());
    tx.commit();
}

// Reads through the caller's session, so within a write transaction it already sees what apply()
// has just written.
json configJson(DbSession& s) {
    const json profile = storedProfile(s);
    // The fallback stands in for an absent key and for a stored null alike; a stored false is
    // kept, so "show_borrowed_books" is true only until someone turns it off.
    const auto value = [&](const char* key, json fallback) {
        const auto it = profile.find(key);
        return it != profile.end() && !it->is_null() ? *it : fallback;
    };
    const auto name = meta::read(s, meta::kLibraryName);
    json out;
    out["name"] = orNull(name);
    out["library_name"] = orNull(name);
    out["description"] = value("description", "");
    out["show_borrowed_books"] = value("show_borrowed_books", true);
    out["share_location"] = value("share_location", false);
    out["profile_type"] = value("profile_type", "individual");
    out["latitude"] = value("latitude", nullptr);
    out["longitude"] = value("longitude", nullptr);
    out["theme"] = value("theme", nullptr);
    out["avatar_config"] = value("avatar_config", nullptr);
    const auto modules = meta::read(s, meta::kEnabledModules);
    out["enabled_modules"] = modules ? corewire::parseBoundedJson(*modules) : json(nullptr);
    // Text that does not parse gives a discarded value, which is no valid JSON to send; it is
    // answered as null, like a list never stored.
    if (out["enabled_modules"].is_discarded()) out["enabled_modules"] = nullptr;
    const auto relay = PeersStore(s, utcNowText).relayConfig();
    out["relay_url"] = relay ? json(relay->relayUrl) : json(nullptr);
    out["mailbox_id"] = relay ? json(relay->mailboxId) : json(nullptr);
    out["relay_write_token"] = relay ? json(relay->writeToken) : json(nullptr);
    const auto keys = identity::publicKeys(s);
    out["ed25519_public_key"] = keys ? json(keys->ed25519) : json(nullptr);
    out["x25519_public_key"] = keys ? json(keys->x25519) : json(nullptr);
    out["library_uuid"] = orNull(meta::read(s, meta::kLibraryUuid));
    return out;
}

// The owner's configuration, with the secret the invitations it makes now carry.
void getConfig(Runtime& rt, const Request&, Response& res) {
    // Asks for the write transaction although the route is a GET, so the configuration and the
    // invite secret come from the same transaction, and anything stored on the way is committed.
    inSession(rt, true, [&](DbSession& s, const std::filesystem::path& dbPath) {
        json config = configJson(s);
        config["invite_secret"] = orNull(currentInviteSecret(s, dbPath));
        sendJson(res, 200, config);
    });
}

// A profile's "api_keys" and "fallback_preferences", as changes to the search settings: a key
// with a non-empty text is set, a null or empty one removed; only boolean preferences count.
struct SearchChange {
    // A name without a value means that this key is to be removed; a key the request does not
    // mention is not listed at all.
    std::vector<std::pair<std::string, std::optional<std::string>>> keys;
    std::vector<std::pair<std::string, bool>> preferences;
    bool empty() const { return keys.empty() && preferences.empty(); }
};

SearchChange readSearchChange(const json& body) {
    SearchChange change;
    if (const json* keys = given(body, "api_keys", nullptr)) {
        if (!keys->is_object()) throw badRequest("api_keys must be an object");
        for (const auto& [name, value] : keys->items()) {
            // Stricter than the preferences below: a number as a key's value refuses the whole
            // request, while a preference that is not a boolean is passed over. {"a": "k", "b":
            // "", "c": null} sets a and removes b and c.
            if (!value.is_null() && !value.is_string()) throw badRequest("api_keys values must be strings");
            const bool set = value.is_string() && !value.get<std::string>().empty();
            change.keys.emplace_back(name, set ? std::optional<std::string>(value.get<std::string>()) : std::nullopt);
        }
    }
    if (const json* prefs = given(body, "fallback_preferences", nullptr)) {
        if (!prefs->is_object()) throw badRequest("fallback_preferences must be an object");
        for (const auto& [name, value] : prefs->items()) {
            if (value.is_boolean()) change.preferences.emplace_back(name, value.get<bool>());
        }
    }
    return change;
}

// Builds the next settings from the stored ones instead of editing them in place: a key is removed
// by not being carried over. With a and b stored, a change that removes a and sets c leaves b and
// c. Preferences start as a copy of the stored ones, so those not mentioned stay.
void applySearchChange(DbSession& s, const std::filesystem::path& dbPath, const SearchChange& change) {
    SearchSettingsStore store(s, dbPath);
    const corewire::CoreSearchSettings stored = store.get();
    corewire::CoreSearchSettings next;
    next.fallbackPreferences = stored.fallbackPreferences;
    for (const auto& [name, enabled] : change.preferences) next.fallbackPreferences.set(name, enabled);
    for (const auto& [name, key] : stored.apiKeys) {
        const bool removed = std::any_of(change.keys.begin(), change.keys.end(),
                                         [&](const auto& c) { return c.first == name && !c.second; });
        if (!removed) next.apiKeys.set(name, key);
    }
    // Sent keys go in after the stored ones, so for a name in both the sent value is set last.
    for (const auto& [name, key] : change.keys) {
        if (key) next.apiKeys.set(name, *key);
    }
    store.set(next);
}

void putProfile(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const ProfileChange change = readChange(body, {"library_name", "name"});
    // API keys are secrets: they go only to the sealed search settings, never into the profile,
    // and are never answered back.
    const SearchChange search = readSearchChange(body);
    // The profile and the search settings are written in one transaction, so a failure in the
    // second does not leave the first committed alone.
    inSession(rt, true, [&](DbSession& s, const std::filesystem::path& dbPath) {
        apply(s, change);
        if (!search.empty()) applySearchChange(s, dbPath, search);
    });
    sendJson(res, 200, {{"message", "Profile updated successfully"}});
}

void postLibraryConfig(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const ProfileChange change = readChange(body, {"name", "library_name"});
    if (!change.name || change.name->empty()) throw badRequest("name is required");
    json config;
    // The configuration is built inside the transaction but sent after it, so success is answered
    // only once the commit has gone through.
    inSession(rt, true, [&](DbSession& s, const auto&) {
        apply(s, change);
        config = configJson(s);
    });
    config["message"] = "Configuration saved";
    sendJson(res, 200, config);
}

void postSetup(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const ProfileChange change = readChange(body, {"library_name"});
    if (!change.name || change.name->empty()) throw badRequest("library_name is required");
    // The id answered when no bearer token is sent or the token belongs to no user; the set-up
    // itself goes ahead either way.
    int64_t userId = 1;
    inSession(rt, true, [&](DbSession& s, const std::filesystem::path& dbPath) {
        apply(s, change);
        // On the standalone server the library belongs to whoever set it up.
        if (const auto header = req.header("authorization")) {
            if (const auto token = auth::bearerToken(*header)) {
                if (const auto user = auth::AuthStore(s, dbPath).userForToken(*token)) userId = user->id;
            }
        }
    });
    sendJson(res, 200, {{"success", true}, {"message", "Library set up"}, {"user_id", userId}, {"library_id", 1}});
}

}  // namespace

void registerProfileRoutes(RouteTable& table) {
    // The answer carries the invite secret and the relay's write token, so the exposure of this
    // route must not be widened without taking them out.
    table.add(Method::Get, "/api/config", Exposure::LoopbackOnly, guarded<getConfig>);
    table.add(Method::Put, "/api/profile", Exposure::LoopbackOnly, guarded<putProfile>);
    table.add(Method::Post, "/api/library/config", Exposure::LoopbackOnly, guarded<postLibraryConfig>);
    table.add(Method::Post, "/api/setup", Exposure::LoopbackOnly, guarded<postSetup>);
}

}  // namespace core::http
