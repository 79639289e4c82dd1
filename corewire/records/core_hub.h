#pragma once

// The directory hub's records: this library's registration, the data it registers with, the
// listed profiles, follows, borrow requests and published catalogues.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corewire {

class WireReader;
class WireWriter;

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

    bool operator==(const CoreRegisterParams&) const = default;
    std::string text() const;
};

struct CoreHubProfile {
    std::string nodeId;
    std::string displayName;
    std::optional<std::string> description;
    int32_t bookCount = 0;
    std::optional<std::string> locationCountry;
    std::optional<int64_t> locationCityId;
    bool requiresApproval = false;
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
    std::shared_ptr<const std::vector<CoreCatalogEntry>> entries;
    std::string source;
    std::optional<std::string> error;

    bool operator==(const CoreHubCatalogResult&) const = default;
};

void sse_encode_core_directory_config(const CoreDirectoryConfig& v, WireWriter& w);
CoreDirectoryConfig sse_decode_core_directory_config(WireReader& r);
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
CoreHubCatalogResult sse_decode_core_hub_catalog_result(WireReader& r);

}  // namespace corewire
