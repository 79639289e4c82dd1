// The local HTTP server, hub address, library name and identity.

#include <nlohmann/json.hpp>

#include <string>

#include "core/db/database.h"
#include "core/db/books_store.h"  // utcNowText
#include "core/db/meta_values.h"
#include "core/http/http_server.h"
#include "core/identity/identity_store.h"
#include "core/runtime/runtime.h"
#include "corewire/function_ids.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "ops.h"

namespace core {

namespace fn = corewire::fn;

namespace {

constexpr const char* kMetaHubUrl = "hub_url";

// The value is read before the database is asked for, so a malformed request fails without
// touching it.
void storeMeta(OpContext& ctx, const char* key) {
    const std::string value = ctx.args().readString();
    auto db = ctx.database();
    // Declared after db, so the session is destroyed first, while the shared pointer still keeps
    // the Database alive.
    DbSession s = db->session();
    meta::write(s, key, value);
}

void startServer(OpContext& ctx) {
    const uint16_t port = ctx.args().readU16();
    // Replies with what start() returns rather than echoing the argument, so the host must go by
    // the reply.
    ctx.result().writeU16(ctx.runtime().httpServer().start(port));
}

// Only the host process calls operations, so the secret goes to the application alone; it is
// made anew whenever the server starts.
void localServerOwnerSecret(OpContext& ctx) {
    const std::string secret = ctx.runtime().httpServer().ownerSecret();
    // An empty secret means no server was started. Throwing turns that into an error reply, so the
    // host never takes an empty string for a secret.
    if (secret.empty()) throw std::runtime_error("the local HTTP server has not been started");
    ctx.result().writeString(secret);
}

// Runs body at once with a session and the path of the same open database. Both end with this
// call, so body must not keep references to them.
template <typename F>
void withIdentity(OpContext& ctx, F&& body) {
    auto db = ctx.database();
    DbSession s = db->session();
    body(s, db->path());
}

void initIdentity(OpContext& ctx) {
    const std::string uuid = ctx.args().readString();
    withIdentity(ctx, [&](DbSession& s, const auto& path) {
        ctx.result().writeString(identity::initIdentity(s, path, uuid));
    });
}

void regenerateIdentity(OpContext& ctx) {
    const std::string uuid = ctx.args().readString();
    withIdentity(ctx, [&](DbSession& s, const auto& path) {
        ctx.result().writeString(identity::regenerateIdentity(s, path, uuid));
    });
}

void getPublicKeys(OpContext& ctx) {
    withIdentity(ctx, [&](DbSession& s, const auto&) {
        const auto keys = identity::publicKeys(s);
        // Missing keys are an error here, whereas getLocalX25519PublicKey answers the same state
        // with an absent value.
        if (!keys) throw std::runtime_error(identity::kNoIdentity);
        // Both keys travel as one String of JSON, and ordered_json keeps them in the order they
        // are inserted.
        nlohmann::ordered_json json;
        json["ed25519"] = keys->ed25519;
        json["x25519"] = keys->x25519;
        ctx.result().writeString(json.dump());
    });
}

void getLocalX25519PublicKey(OpContext& ctx) {
    withIdentity(ctx, [&](DbSession& s, const auto&) {
        const auto keys = identity::publicKeys(s);
        corewire::writeOptString(ctx.result(), keys ? std::optional<std::string>(keys->x25519) : std::nullopt);
    });
}

// Sealing takes only the recipient and the text, so unlike openBlob this handler asks for no
// database. Both arguments are Strings: reading them in the wrong order would decode without
// complaint and swap their roles.
void sealBlob(OpContext& ctx) {
    const std::string recipient = ctx.args().readString();
    const std::string plaintext = ctx.args().readString();
    ctx.result().writeString(identity::seal(recipient, plaintext));
}

void openBlob(OpContext& ctx) {
    const std::string sealed = ctx.args().readString();
    withIdentity(ctx, [&](DbSession& s, const auto& path) {
        ctx.result().writeString(identity::open(s, path, sealed));
    });
}

}  // namespace

void registerServerOps(HandlerTable& table) {
    table.add(fn::startServer, startServer);
    table.add(fn::localServerOwnerSecret, localServerOwnerSecret);
    // A Handler receives only the context, so the lambda supplies the key that storeMeta writes
    // to.
    table.add(fn::setHubUrlFfi, [](OpContext& ctx) { storeMeta(ctx, kMetaHubUrl); });
    table.add(fn::updateLibraryNameFfi, [](OpContext& ctx) {
        const std::string name = ctx.args().readString();
        auto db = ctx.database();
        DbSession s = db->session();
        // The name has its own writer, which also takes the current time, so it does not go
        // through storeMeta.
        meta::writeLibraryName(s, name, utcNowText());
    });
    table.add(fn::initIdentityFfi, initIdentity);
    table.add(fn::confirmRegenerateIdentityFfi, regenerateIdentity);
    table.add(fn::getPublicKeysFfi, getPublicKeys);
    table.add(fn::getLocalX25519PublicKey, getLocalX25519PublicKey);
    table.add(fn::sealBlob, sealBlob);
    table.add(fn::openBlob, openBlob);
}

}  // namespace core
