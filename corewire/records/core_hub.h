/*
 * Describes what is exchanged about the directory hub as plain value records. Each struct pairs
 * with a wireFields overload that names its members in wire order; encoding, decoding and the text
 * form all walk that one list, so a new member has to be added there too or it is neither sent nor
 * printed. Single records have their own encode and decode pair, and some also have one for an
 * optional or a list. The catalogue result differs from the rest: it holds its entries through a
 * shared pointer and has no text form.
 */
#pragma once

// The directory hub's records: this library's registration, the data it registers with, the
// listed profiles, follows, borrow requests and published catalogues.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../record_fields.h"

namespace corewire {

// Used only by reference below, so this header does not need the full reader and writer types.
class WireReader;
class WireWriter;

// Both the plain and the optional form of this record can be sent; the optional one lets a call
// answer that there is no configuration, instead of sending one with default values.
struct CoreDirectoryConfig {
    std::string nodeId;
    bool isListed = false;
    bool requiresApproval = false;
    std::string acceptFrom;
    bool allowBorrowing = false;

    bool operator==(const CoreDirectoryConfig&) const = default;
    std::string text() const;
};

// `relayWriteToken` is a credential: the text form shows only whether it is there.
struct CoreRegisterParams {
    std::string nodeId;
    std::string displayName;
    int32_t bookCount = 0;
    bool isListed = false;
    bool requiresApproval = false;
    std::string acceptFrom;
    // An absent optional is not the same as an empty string: the two compare unequal, so leave the
    // member unset when there is nothing to say.
    std::optional<std::string> description;
    std::optional<std::string> locationCountry;
    std::optional<int64_t> locationCityId;
    bool allowBorrowing = false;
    std::optional<std::string> x25519PublicKey;
    std::optional<std::string> website;
    std::optional<std::string> deviceModel;
    std::optional<std::string> deviceFingerprint;
    std::optional<std::string> appVersion;
    std::optional<std::string> relayUrl;
    std::optional<std::string> relayMailboxId;
    std::optional<std::string> relayWriteToken;
    std::optional<std::string> avatarConfig;

    // Compares the relay write token by value, although the text form hides it. Two records with
    // tokens "a" and "b" can therefore print the same text and still be unequal.
    bool operator==(const CoreRegisterParams&) const = default;
    std::string text() const;
};

// Overlaps with CoreRegisterParams but is not interchangeable with it: there is no listing flag,
// accept rule or relay data here, and lastSeenAt is added.
struct CoreHubProfile {
    std::string nodeId;
    std::string displayName;
    std::optional<std::string> description;
    int32_t bookCount = 0;
    std::optional<std::string> locationCountry;
    std::optional<int64_t> locationCityId;
    bool requiresApproval = false;
    // Has three states: unknown, false and true. Testing the optional itself only asks whether a
    // value is present, so an optional holding false still passes an if; use value_or(false) or
    // compare with true. In CoreRegisterParams the same name is a plain bool.
    std::optional<bool> allowBorrowing;
    std::optional<std::string> lastSeenAt;
    std::optional<std::string> x25519PublicKey;
    std::optional<std::string> website;
    std::optional<std::string> deviceModel;
    std::optional<std::string> deviceFingerprint;
    std::optional<std::string> appVersion;
    std::optional<std::string> avatarConfig;

    bool operator==(const CoreHubProfile&) const = default;
    std::string text() const;
};

// A follow has a direction: followerNodeId follows followedNodeId, and swapping the two describes
// a different relation. The display name and the public key belong to the follower.
struct CoreHubFollow {
    int64_t id = 0;
    std::string followerNodeId;
    std::string followedNodeId;
    std::string status;
    std::string createdAt;
    std::optional<std::string> resolvedAt;
    std::optional<std::string> followerDisplayName;
    std::optional<std::string> encryptedContact;
    std::optional<std::string> followerX25519PublicKey;

    bool operator==(const CoreHubFollow&) const = default;
    std::string text() const;
};

// Both parties are identified by their node ids, which are plain members; the display names are
// optional, so code that shows a request needs a fallback for them.
struct CoreHubBorrowRequest {
    int64_t id = 0;
    std::string requesterNodeId;
    std::string lenderNodeId;
    std::string isbn;
    std::string bookTitle;
    std::string status;
    std::string createdAt;
    std::optional<std::string> resolvedAt;
    std::optional<std::string> requesterDisplayName;
    std::optional<std::string> lenderDisplayName;

    bool operator==(const CoreHubBorrowRequest&) const = default;
    std::string text() const;
};

struct CoreCatalogEntry {
    std::string isbn;
    std::string title;
    std::optional<std::string> author;
    std::optional<std::string> coverUrl;
    std::optional<std::string> addedAt;

    bool operator==(const CoreCatalogEntry&) const = default;
    std::string text() const;
};

// Two results are equal only when they share the very same entry list.
struct CoreHubCatalogResult {
    // Copying a result copies the pointer, not the entries, and the list is const, so holders can
    // share it without one changing it for the others. It is null by default: check it before
    // dereferencing.
    std::shared_ptr<const std::vector<CoreCatalogEntry>> entries;
    std::string source;
    std::optional<std::string> error;

    // The shared pointer is compared by address. Two separately built lists with the same single
    // entry make the results unequal, while two null lists count as the same; source and error
    // must match as well.
    bool operator==(const CoreHubCatalogResult&) const = default;
};

void sse_encode_core_directory_config(const CoreDirectoryConfig& v, WireWriter& w);
CoreDirectoryConfig sse_decode_core_directory_config(WireReader& r);
// Takes the optional as a whole, so that absence itself can be written.
void sse_encode_opt_core_directory_config(const std::optional<CoreDirectoryConfig>& v, WireWriter& w);
std::optional<CoreDirectoryConfig> sse_decode_opt_core_directory_config(WireReader& r);

void sse_encode_core_register_params(const CoreRegisterParams& v, WireWriter& w);
CoreRegisterParams sse_decode_core_register_params(WireReader& r);

void sse_encode_core_hub_profile(const CoreHubProfile& v, WireWriter& w);
CoreHubProfile sse_decode_core_hub_profile(WireReader& r);
void sse_encode_list_core_hub_profile(const std::vector<CoreHubProfile>& v, WireWriter& w);
std::vector<CoreHubProfile> sse_decode_list_core_hub_profile(WireReader& r);

void sse_encode_core_hub_follow(const CoreHubFollow& v, WireWriter& w);
CoreHubFollow sse_decode_core_hub_follow(WireReader& r);
void sse_encode_list_core_hub_follow(const std::vector<CoreHubFollow>& v, WireWriter& w);
std::vector<CoreHubFollow> sse_decode_list_core_hub_follow(WireReader& r);

void sse_encode_core_hub_borrow_request(const CoreHubBorrowRequest& v, WireWriter& w);
CoreHubBorrowRequest sse_decode_core_hub_borrow_request(WireReader& r);
void sse_encode_list_core_hub_borrow_request(const std::vector<CoreHubBorrowRequest>& v, WireWriter& w);
std::vector<CoreHubBorrowRequest> sse_decode_list_core_hub_borrow_request(WireReader& r);

void sse_encode_core_catalog_entry(const CoreCatalogEntry& v, WireWriter& w);
CoreCatalogEntry sse_decode_core_catalog_entry(WireReader& r);
void sse_encode_list_core_catalog_entry(const std::vector<CoreCatalogEntry>& v, WireWriter& w);
std::vector<CoreCatalogEntry> sse_decode_list_core_catalog_entry(WireReader& r);

// An absent entry list encodes an empty one.
void sse_encode_core_hub_catalog_result(const CoreHubCatalogResult& v, WireWriter& w);
// Since a null list is written as an empty one, the reading side cannot tell the two apart from
// the data.
CoreHubCatalogResult sse_decode_core_hub_catalog_result(WireReader& r);

// Wire order, and the names of the text form.
template <FieldsOf<CoreDirectoryConfig> R, class F>
void wireFields(R& v, F&& f) {
    f("nodeId", v.nodeId);
    f("isListed", v.isListed);
    f("requiresApproval", v.requiresApproval);
    f("acceptFrom", v.acceptFrom);
    f("allowBorrowing", v.allowBorrowing);
}

// The order is part of the wire format. Many neighbours share one type, such as relayUrl and
// relayMailboxId, so swapping them still compiles but would exchange their values with a peer that
// keeps the old order.
template <FieldsOf<CoreRegisterParams> R, class F>
void wireFields(R& v, F&& f) {
    f("nodeId", v.nodeId);
    f("displayName", v.displayName);
    f("bookCount", v.bookCount);
    f("isListed", v.isListed);
    f("requiresApproval", v.requiresApproval);
    f("acceptFrom", v.acceptFrom);
    f("description", v.description);
    f("locationCountry", v.locationCountry);
    f("locationCityId", v.locationCityId);
    f("allowBorrowing", v.allowBorrowing);
    f("x25519PublicKey", v.x25519PublicKey);
    f("website", v.website);
    f("deviceModel", v.deviceModel);
    f("deviceFingerprint", v.deviceFingerprint);
    f("appVersion", v.appVersion);
    f("relayUrl", v.relayUrl);
    f("relayMailboxId", v.relayMailboxId);
    // Wrapped instead of passed as the bare member, so that the text form can treat it differently
    // from the other optional strings. Without the wrapper the token itself would be printed.
    f("relayWriteToken", credential(v.relayWriteToken));
    f("avatarConfig", v.avatarConfig);
}

// Not the order of CoreRegisterParams: here description comes before bookCount, for example, so
// the bytes of one record cannot be read as the other.
template <FieldsOf<CoreHubProfile> R, class F>
void wireFields(R& v, F&& f) {
    f("nodeId", v.nodeId);
    f("displayName", v.displayName);
    f("description", v.description);
    f("bookCount", v.bookCount);
    f("locationCountry", v.locationCountry);
    f("locationCityId", v.locationCityId);
    f("requiresApproval", v.requiresApproval);
    f("allowBorrowing", v.allowBorrowing);
    f("lastSeenAt", v.lastSeenAt);
    f("x25519PublicKey", v.x25519PublicKey);
    f("website", v.website);
    f("deviceModel", v.deviceModel);
    f("deviceFingerprint", v.deviceFingerprint);
    f("appVersion", v.appVersion);
    f("avatarConfig", v.avatarConfig);
}

// The integer id goes first, followed by the four plain strings and then the four optional ones.
template <FieldsOf<CoreHubFollow> R, class F>
void wireFields(R& v, F&& f) {
    f("id", v.id);
    f("followerNodeId", v.followerNodeId);
    f("followedNodeId", v.followedNodeId);
    f("status", v.status);
    f("createdAt", v.createdAt);
    f("resolvedAt", v.resolvedAt);
    f("followerDisplayName", v.followerDisplayName);
    f("encryptedContact", v.encryptedContact);
    f("followerX25519PublicKey", v.followerX25519PublicKey);
}

template <FieldsOf<CoreHubBorrowRequest> R, class F>
void wireFields(R& v, F&& f) {
    f("id", v.id);
    f("requesterNodeId", v.requesterNodeId);
    f("lenderNodeId", v.lenderNodeId);
    f("isbn", v.isbn);
    f("bookTitle", v.bookTitle);
    f("status", v.status);
    f("createdAt", v.createdAt);
    f("resolvedAt", v.resolvedAt);
    f("requesterDisplayName", v.requesterDisplayName);
    f("lenderDisplayName", v.lenderDisplayName);
}

template <FieldsOf<CoreCatalogEntry> R, class F>
void wireFields(R& v, F&& f) {
    f("isbn", v.isbn);
    f("title", v.title);
    f("author", v.author);
    f("coverUrl", v.coverUrl);
    f("addedAt", v.addedAt);
}

// The callable receives the shared pointer itself, so it must handle a pointer to a const list,
// including a null one when writing.
template <FieldsOf<CoreHubCatalogResult> R, class F>
void wireFields(R& v, F&& f) {
    f("entries", v.entries);
    f("source", v.source);
    f("error", v.error);
}

}  // namespace corewire
