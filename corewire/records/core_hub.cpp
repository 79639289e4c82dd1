#include "core_hub.h"

#include "../record_text.h"
#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

std::string CoreDirectoryConfig::text() const {
    return RecordText("CoreDirectoryConfig")
        .field("nodeId", nodeId)
        .field("isListed", isListed)
        .field("requiresApproval", requiresApproval)
        .field("acceptFrom", acceptFrom)
        .field("allowBorrowing", allowBorrowing)
        .str();
}

std::string CoreRegisterParams::text() const {
    const std::optional<std::string> token =
        relayWriteToken ? std::optional<std::string>("<hidden>") : std::nullopt;
    return RecordText("CoreRegisterParams")
        .field("nodeId", nodeId)
        .field("displayName", displayName)
        .field("bookCount", bookCount)
        .field("isListed", isListed)
        .field("requiresApproval", requiresApproval)
        .field("acceptFrom", acceptFrom)
        .field("description", description)
        .field("locationCountry", locationCountry)
        .field("locationCityId", locationCityId)
        .field("allowBorrowing", allowBorrowing)
        .field("x25519PublicKey", x25519PublicKey)
        .field("website", website)
        .field("deviceModel", deviceModel)
        .field("deviceFingerprint", deviceFingerprint)
        .field("appVersion", appVersion)
        .field("relayUrl", relayUrl)
        .field("relayMailboxId", relayMailboxId)
        .field("relayWriteToken", token)
        .field("avatarConfig", avatarConfig)
        .str();
}

std::string CoreHubProfile::text() const {
    return RecordText("CoreHubProfile")
        .field("nodeId", nodeId)
        .field("displayName", displayName)
        .field("description", description)
        .field("bookCount", bookCount)
        .field("locationCountry", locationCountry)
        .field("locationCityId", locationCityId)
        .field("requiresApproval", requiresApproval)
        .field("allowBorrowing", allowBorrowing)
        .field("lastSeenAt", lastSeenAt)
        .field("x25519PublicKey", x25519PublicKey)
        .field("website", website)
        .field("deviceModel", deviceModel)
        .field("deviceFingerprint", deviceFingerprint)
        .field("appVersion", appVersion)
        .field("avatarConfig", avatarConfig)
        .str();
}

std::string CoreHubFollow::text() const {
    return RecordText("CoreHubFollow")
        .field("id", id)
        .field("followerNodeId", followerNodeId)
        .field("followedNodeId", followedNodeId)
        .field("status", status)
        .field("createdAt", createdAt)
        .field("resolvedAt", resolvedAt)
        .field("followerDisplayName", followerDisplayName)
        .field("encryptedContact", encryptedContact)
        .field("followerX25519PublicKey", followerX25519PublicKey)
        .str();
}

std::string CoreHubBorrowRequest::text() const {
    return RecordText("CoreHubBorrowRequest")
        .field("id", id)
        .field("requesterNodeId", requesterNodeId)
        .field("lenderNodeId", lenderNodeId)
        .field("isbn", isbn)
        .field("bookTitle", bookTitle)
        .field("status", status)
        .field("createdAt", createdAt)
        .field("resolvedAt", resolvedAt)
        .field("requesterDisplayName", requesterDisplayName)
        .field("lenderDisplayName", lenderDisplayName)
        .str();
}

std::string CoreCatalogEntry::text() const {
    return RecordText("CoreCatalogEntry")
        .field("isbn", isbn)
        .field("title", title)
        .field("author", author)
        .field("coverUrl", coverUrl)
        .field("addedAt", addedAt)
        .str();
}

void sse_encode_core_directory_config(const CoreDirectoryConfig& v, WireWriter& w) {
    w.writeString(v.nodeId);
    w.writeBool(v.isListed);
    w.writeBool(v.requiresApproval);
    w.writeString(v.acceptFrom);
    w.writeBool(v.allowBorrowing);
}

CoreDirectoryConfig sse_decode_core_directory_config(WireReader& r) {
    CoreDirectoryConfig c;
    c.nodeId = r.readString();
    c.isListed = r.readBool();
    c.requiresApproval = r.readBool();
    c.acceptFrom = r.readString();
    c.allowBorrowing = r.readBool();
    return c;
}

void sse_encode_opt_core_directory_config(const std::optional<CoreDirectoryConfig>& v, WireWriter& w) {
    writeOpt(w, v, [](WireWriter& ww, const CoreDirectoryConfig& c) { sse_encode_core_directory_config(c, ww); });
}

std::optional<CoreDirectoryConfig> sse_decode_opt_core_directory_config(WireReader& r) {
    return readOpt(r, sse_decode_core_directory_config);
}

void sse_encode_core_register_params(const CoreRegisterParams& v, WireWriter& w) {
    w.writeString(v.nodeId);
    w.writeString(v.displayName);
    w.writeI32(v.bookCount);
    w.writeBool(v.isListed);
    w.writeBool(v.requiresApproval);
    w.writeString(v.acceptFrom);
    writeOptString(w, v.description);
    writeOptString(w, v.locationCountry);
    writeOptI64(w, v.locationCityId);
    w.writeBool(v.allowBorrowing);
    writeOptString(w, v.x25519PublicKey);
    writeOptString(w, v.website);
    writeOptString(w, v.deviceModel);
    writeOptString(w, v.deviceFingerprint);
    writeOptString(w, v.appVersion);
    writeOptString(w, v.relayUrl);
    writeOptString(w, v.relayMailboxId);
    writeOptString(w, v.relayWriteToken);
    writeOptString(w, v.avatarConfig);
}

CoreRegisterParams sse_decode_core_register_params(WireReader& r) {
    CoreRegisterParams p;
    p.nodeId = r.readString();
    p.displayName = r.readString();
    p.bookCount = r.readI32();
    p.isListed = r.readBool();
    p.requiresApproval = r.readBool();
    p.acceptFrom = r.readString();
    p.description = readOptString(r);
    p.locationCountry = readOptString(r);
    p.locationCityId = readOptI64(r);
    p.allowBorrowing = r.readBool();
    p.x25519PublicKey = readOptString(r);
    p.website = readOptString(r);
    p.deviceModel = readOptString(r);
    p.deviceFingerprint = readOptString(r);
    p.appVersion = readOptString(r);
    p.relayUrl = readOptString(r);
    p.relayMailboxId = readOptString(r);
    p.relayWriteToken = readOptString(r);
    p.avatarConfig = readOptString(r);
    return p;
}

void sse_encode_core_hub_profile(const CoreHubProfile& v, WireWriter& w) {
    w.writeString(v.nodeId);
    w.writeString(v.displayName);
    writeOptString(w, v.description);
    w.writeI32(v.bookCount);
    writeOptString(w, v.locationCountry);
    writeOptI64(w, v.locationCityId);
    w.writeBool(v.requiresApproval);
    writeOptBool(w, v.allowBorrowing);
    writeOptString(w, v.lastSeenAt);
    writeOptString(w, v.x25519PublicKey);
    writeOptString(w, v.website);
    writeOptString(w, v.deviceModel);
    writeOptString(w, v.deviceFingerprint);
    writeOptString(w, v.appVersion);
    writeOptString(w, v.avatarConfig);
}

CoreHubProfile sse_decode_core_hub_profile(WireReader& r) {
    CoreHubProfile p;
    p.nodeId = r.readString();
    p.displayName = r.readString();
    p.description = readOptString(r);
    p.bookCount = r.readI32();
    p.locationCountry = readOptString(r);
    p.locationCityId = readOptI64(r);
    p.requiresApproval = r.readBool();
    p.allowBorrowing = readOptBool(r);
    p.lastSeenAt = readOptString(r);
    p.x25519PublicKey = readOptString(r);
    p.website = readOptString(r);
    p.deviceModel = readOptString(r);
    p.deviceFingerprint = readOptString(r);
    p.appVersion = readOptString(r);
    p.avatarConfig = readOptString(r);
    return p;
}

void sse_encode_list_core_hub_profile(const std::vector<CoreHubProfile>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreHubProfile& p) { sse_encode_core_hub_profile(p, ww); });
}

std::vector<CoreHubProfile> sse_decode_list_core_hub_profile(WireReader& r) {
    return readList(r, sse_decode_core_hub_profile);
}

void sse_encode_core_hub_follow(const CoreHubFollow& v, WireWriter& w) {
    w.writeI64(v.id);
    w.writeString(v.followerNodeId);
    w.writeString(v.followedNodeId);
    w.writeString(v.status);
    w.writeString(v.createdAt);
    writeOptString(w, v.resolvedAt);
    writeOptString(w, v.followerDisplayName);
    writeOptString(w, v.encryptedContact);
    writeOptString(w, v.followerX25519PublicKey);
}

CoreHubFollow sse_decode_core_hub_follow(WireReader& r) {
    CoreHubFollow f;
    f.id = r.readI64();
    f.followerNodeId = r.readString();
    f.followedNodeId = r.readString();
    f.status = r.readString();
    f.createdAt = r.readString();
    f.resolvedAt = readOptString(r);
    f.followerDisplayName = readOptString(r);
    f.encryptedContact = readOptString(r);
    f.followerX25519PublicKey = readOptString(r);
    return f;
}

void sse_encode_list_core_hub_follow(const std::vector<CoreHubFollow>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreHubFollow& f) { sse_encode_core_hub_follow(f, ww); });
}

std::vector<CoreHubFollow> sse_decode_list_core_hub_follow(WireReader& r) {
    return readList(r, sse_decode_core_hub_follow);
}

void sse_encode_core_hub_borrow_request(const CoreHubBorrowRequest& v, WireWriter& w) {
    w.writeI64(v.id);
    w.writeString(v.requesterNodeId);
    w.writeString(v.lenderNodeId);
    w.writeString(v.isbn);
    w.writeString(v.bookTitle);
    w.writeString(v.status);
    w.writeString(v.createdAt);
    writeOptString(w, v.resolvedAt);
    writeOptString(w, v.requesterDisplayName);
    writeOptString(w, v.lenderDisplayName);
}

CoreHubBorrowRequest sse_decode_core_hub_borrow_request(WireReader& r) {
    CoreHubBorrowRequest b;
    b.id = r.readI64();
    b.requesterNodeId = r.readString();
    b.lenderNodeId = r.readString();
    b.isbn = r.readString();
    b.bookTitle = r.readString();
    b.status = r.readString();
    b.createdAt = r.readString();
    b.resolvedAt = readOptString(r);
    b.requesterDisplayName = readOptString(r);
    b.lenderDisplayName = readOptString(r);
    return b;
}

void sse_encode_list_core_hub_borrow_request(const std::vector<CoreHubBorrowRequest>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreHubBorrowRequest& b) { sse_encode_core_hub_borrow_request(b, ww); });
}

std::vector<CoreHubBorrowRequest> sse_decode_list_core_hub_borrow_request(WireReader& r) {
    return readList(r, sse_decode_core_hub_borrow_request);
}

void sse_encode_core_catalog_entry(const CoreCatalogEntry& v, WireWriter& w) {
    w.writeString(v.isbn);
    w.writeString(v.title);
    writeOptString(w, v.author);
    writeOptString(w, v.coverUrl);
    writeOptString(w, v.addedAt);
}

CoreCatalogEntry sse_decode_core_catalog_entry(WireReader& r) {
    CoreCatalogEntry e;
    e.isbn = r.readString();
    e.title = r.readString();
    e.author = readOptString(r);
    e.coverUrl = readOptString(r);
    e.addedAt = readOptString(r);
    return e;
}

void sse_encode_list_core_catalog_entry(const std::vector<CoreCatalogEntry>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreCatalogEntry& e) { sse_encode_core_catalog_entry(e, ww); });
}

std::vector<CoreCatalogEntry> sse_decode_list_core_catalog_entry(WireReader& r) {
    return readList(r, sse_decode_core_catalog_entry);
}

void sse_encode_core_hub_catalog_result(const CoreHubCatalogResult& v, WireWriter& w) {
    sse_encode_list_core_catalog_entry(v.entries ? *v.entries : std::vector<CoreCatalogEntry>{}, w);
    w.writeString(v.source);
    writeOptString(w, v.error);
}

CoreHubCatalogResult sse_decode_core_hub_catalog_result(WireReader& r) {
    CoreHubCatalogResult c;
    c.entries = std::make_shared<const std::vector<CoreCatalogEntry>>(sse_decode_list_core_catalog_entry(r));
    c.source = r.readString();
    c.error = readOptString(r);
    return c;
}

}  // namespace corewire
