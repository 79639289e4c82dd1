#pragma once

// The loan behind a borrow request between two libraries. The lender's side is an ordinary
// loan of one of its copies to a contact that stands for the borrowing library; the borrower's
// side is a copy with the status "borrowed" that names the lender. The request row
// (peer_requests) keeps the ids of both, so that either end closes what the other opened.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace core {
class DbSession;
class Runtime;
struct PeerRecord;
}

namespace core::http {

inline constexpr const char* kIncoming = "incoming";
inline constexpr const char* kOutgoing = "outgoing";

// One borrow request as this library holds it: "incoming" at the lender, "outgoing" at the
// borrower, under the same id on both sides.
struct BorrowRequest {
    std::string id;
    std::string direction;
    std::optional<int64_t> peerId;
    std::string peerName;
    std::string peerUrl;
    std::optional<std::string> bookId;
    std::string isbn;
    std::string title;
    std::string status;
    std::optional<std::string> loanId;
    std::optional<std::string> copyId;
};

std::optional<BorrowRequest> findRequest(DbSession& s, const std::string& id,
                                         const std::optional<std::string>& direction = std::nullopt);
void setRequestStatus(DbSession& s, const std::string& id, const std::string& status);
// Request ids are 32 lower-case hex digits, as this library makes them.
bool isRequestId(const std::string& id);
// A notification of the request's news (its type: "borrow_request", "borrow_accepted"…).
void notifyBorrowEvent(DbSession& s, const char* type, const BorrowRequest& r);

struct LibraryLoan {
    std::string loanId;
    std::string copyId;
    std::string dueDate;  // "YYYY-MM-DD"
};

// Lends a copy of `bookId` to `peer` for the request `requestId`, inside the caller's
// transaction: an available copy (a book without copies gets its one copy now), a loan to the
// peer's library contact due after the book's loan duration. Throws "No available copies".
LibraryLoan lendToLibrary(DbSession& s, const PeerRecord& peer, const std::string& requestId, const std::string& bookId);

// What the borrower needs to record a loan: the lender's terms and the book, sent with the
// acceptance.
nlohmann::json loanTermsOf(DbSession& s, const std::string& requestId);

// The borrower's side of an accepted request: the book (made, not owned, when the library has
// none with that ISBN) and a borrowed copy naming the lender, recorded once per request.
void recordBorrowedCopy(DbSession& s, const PeerRecord& peer, const std::string& requestId, const nlohmann::json& terms);

// Ends what the request holds on this side, inside the caller's transaction: the lender's loan
// is marked returned (its copy available again), the borrower's copy removed.
void endLoanOfRequest(DbSession& s, const std::string& requestId);

// Marks a loan returned (as the loans list does); a loan made for another library closes its
// request and the borrowing library is told.
void markLoanReturned(Runtime& rt, const std::string& loanId);

// Tells the other side of a request that its status changed (with the loan's terms when it is
// "accepted"): over the network, else through the peer's relay mailbox. Whether it heard or the
// news was left in its mailbox.
bool tellPeerOfRequest(Runtime& rt, const std::string& requestId, const std::string& status);

// The change of a request that `peer` tells this library of, over the network or through the
// relay: {"status_code", "reply"} as the network route answers.
nlohmann::json takeRequestChange(Runtime& rt, const PeerRecord& peer, const std::string& requestId,
                                 const nlohmann::json& body);

// A book that `peer` lent this library of its own accord: {"request_id", "book_isbn",
// "book_title"?, and the loan's terms}. Answered {"status_code", "reply"} as the network route.
nlohmann::json takeLoanOffer(Runtime& rt, const PeerRecord& peer, const nlohmann::json& body);

// Deletes a request this library holds and tells the other side what that means for it: a
// waiting request withdrawn ("cancelled") or refused ("rejected"). A request whose loan still
// runs is not deleted (409): the book is given back first.
void forgetRequest(Runtime& rt, const std::string& id, const std::string& direction);

}  // namespace core::http
