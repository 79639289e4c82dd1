#pragma once

// This library's registration on the directory hub, the hub events already turned into
// notifications, and the part of the catalogue it shares there.
//
// The write token and the recovery code are the user's credentials: the table keeps them only
// sealed under the key the library's identity keys are sealed with (the file beside the
// database), each bound to its column. A database that travels without that key loses them (they
// read as absent) rather than handing them out.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corewire/records/core_hub.h"

namespace core {

class DbSession;

// Declared with BooksStore; the stores' default clock.
std::string utcNowText();

struct HubRegistration {
    corewire::CoreDirectoryConfig config;
    std::string writeToken;  // a credential; "" when none is stored or it cannot be opened
    std::optional<std::string> recoveryCode;  // a credential
};

struct SharedCatalogEntry {
    std::string isbn;
    std::string title;
    std::optional<std::string> author;
    std::optional<std::string> coverUrl;
};

// Inside the caller's session; writes belong in the caller's transaction.
class HubStore final {
public:
    using Clock = std::function<std::string()>;

    explicit HubStore(DbSession& session, Clock now = utcNowText);

    std::optional<HubRegistration> registration();
    // Stores the registration; a token or code left absent keeps the stored one.
    void saveRegistration(const corewire::CoreDirectoryConfig& config, const std::optional<std::string>& token,
                          const std::optional<std::string>& code);
    void forgetRegistration();
    // Seals the credentials an earlier version stored in clear; whether there were any.
    bool sealPlainCredentials();
    // Drops a registration of any node but `nodeId`.
    void forgetOtherNodes(const std::string& nodeId);
    // True only the first time the event (kind, ref) is seen, even after its notification went.
    bool markSeen(const std::string& kind, const std::string& ref);
    // What others may see: owned books with an ISBN, never the private ones; one entry per ISBN,
    // the earliest added first.
    std::vector<SharedCatalogEntry> sharedCatalog();

private:
    DbSession& _session;
    Clock _now;
};

}  // namespace core
