#pragma once

// Sales of the own library's copies. Like every store it works inside the caller's session and,
// for changes, inside the caller's transaction.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace core {

class DbSession;

struct SaleRecord {
    std::string id;
    std::string copyId;
    std::string bookId;
    std::optional<std::string> contactId;
    double price = 0;
    std::optional<std::string> notes;
    std::string soldAt;
};

struct SalesTotals {
    int64_t count = 0;
    double revenue = 0;
};

class SalesStore final {
public:
    using Clock = std::function<std::string()>;

    explicit SalesStore(DbSession& session, Clock now);

    // Writes the sale under a new id, sold now; the stored record. The copy's own state is the
    // caller's (CopiesStore).
    SaleRecord record(const std::string& copyId, const std::string& bookId, const std::optional<std::string>& contactId,
                      double price, const std::optional<std::string>& notes);
    SalesTotals totals();

private:
    DbSession& _session;
    Clock _now;
};

}  // namespace core
