/*
 * Keeps loans between connected libraries in step on both sides. A peer_requests row ties a
 * request to the loan and copy on the lending side (incoming) or to the borrowed copy on the other
 * (outgoing); lendToLibrary and recordBorrowedCopy fill it, endLoanOfRequest undoes their effect.
 * News goes out through tellPeerOfRequest and comes in through takeRequestChange and
 * takeLoanOffer. Functions that take a DbSession work in the caller's session and leave the commit
 * to it; those that take the Runtime open their own.
 */
#include "library_loans.h"

#include <stdexcept>
#include <string>

#include "core/db/books_store.h"
#include "core/db/contacts_store.h"
#include "core/db/copies_store.h"
#include "core/db/database.h"
#include "core/db/loans_store.h"
#include "core/db/meta_values.h"
#include "core/db/notification_writer.h"
#include "core/db/peers_store.h"
#include "core/net/http_exchange.h"
#include "core/net/peer_client.h"
#include "core/runtime/runtime.h"
#include "core/runtime/stream_hub.h"
#include "corewire/records/core_events.h"
#include "corewire/bounded_json.h"
#include "json_util.h"
#include "peer_auth.h"
#include "relay_link.h"
#include "route_db.h"

namespace core::http {

using nlohmann::json;

namespace {

constexpr const char* kNoCopy = "No available copies";
// The copies of this library's own books live in its one library.
constexpr int32_t kHomeLibraryId = 1;

// A display name that is set but empty still wins over `name`, which is why libraryContactOf tests
// the label for empty.
std::string peerLabel(const PeerRecord& p) { return p.displayName.value_or(p.name); }

// SQLite does the calendar arithmetic: "2024-01-30" and 3 give "2024-02-02". The plus sign is
// fixed, so `days` must not be negative.
std::string daysAfter(DbSession& s, const std::string& day, int32_t days) {
    Statement st(s, "SELECT date(?1, ?2)");
    st.bindText(1, day).bindText(2, "+" + std::to_string(days) + " days");
    st.step();
    return st.columnText(0);
}

// The contact that stands for a connected library in the loans list, made on its first loan
// and renamed with the library.
std::string libraryContactOf(DbSession& s, const PeerRecord& peer) {
    const std::string name = peerLabel(peer).empty() ? "Library" : peerLabel(peer);
    {
        // The oldest contact wins if several carry the same peer. The inner block ends this SELECT
        // before a new contact is written.
        Statement st(s, "SELECT id, name FROM contacts WHERE peer_id = ?1 ORDER BY created_at LIMIT 1");
        st.bindInt64(1, peer.id);
        if (st.step()) {
            const std::string id = st.columnText(0);
            // Written only when the name differs, so a further loan leaves updated_at alone.
            if (st.columnText(1) != name) {
                Statement rename(s, "UPDATE contacts SET name = ?2, updated_at = ?3 WHERE id = ?1");
                rename.bindText(1, id).bindText(2, name).bindText(3, utcNowText()).run();
            }
            return id;
        }
    }
    corewire::CoreContact c;
    c.contactType = "library";
    c.name = name;
    const corewire::CoreContact made = ContactsStore(s).create(c);
    // The contact is created without its peer, so this link has to follow: without it the next
    // loan would not find the contact and would make another.
    Statement link(s, "UPDATE contacts SET peer_id = ?2 WHERE id = ?1");
    link.bindText(1, *made.id).bindInt64(2, peer.id).run();
    return *made.id;
}

// Lenient where textField is strict: a key of the wrong type gives the fallback, not a 400. An
// empty text that is present comes back as "", not as the fallback, so callers that need a text
// test for empty themselves.
std::string textOr(const json& body, const char* key, const std::string& fallback = "") {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool answered2xx(const net::ExchangeReply& r) { return r.answered && r.status >= 200 && r.status < 300; }

}  // namespace

// Upper-case digits are refused, so one id has one spelling as a database key. An id of this form
// also fits into the URL path built by tellPeerOfRequest without escaping.
bool isRequestId(const std::string& id) {
    if (id.size() != 32) return false;
    for (const char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The last value joins type and request id, so a repeat of the same event on the same request
// carries the same text, while "borrow_accepted" and "book_returned" on one request differ.
void notifyBorrowEvent(DbSession& s, const char* type, const BorrowRequest& r) {
    raiseNotification(s,
                      NotificationDraft{type, "loans", r.title.empty() ? r.isbn : r.title, r.peerName, "peer", r.id,
                                        std::string(type) + ":" + r.id},
                      utcNowText());
}

std::optional<BorrowRequest> findRequest(DbSession& s, const std::string& id, const std::optional<std::string>& direction) {
    // Without a direction the second condition is true for every row and the id alone decides. The
    // column numbers below follow the order of this SELECT, so a new column belongs at its end.
    Statement st(s,
                 "SELECT id, direction, peer_id, peer_name, peer_url, book_id, isbn, book_title, status, loan_id, copy_id"
                 " FROM peer_requests WHERE id = ?1 AND (?2 IS NULL OR direction = ?2)");
    st.bindText(1, id).bindOptText(2, direction);
    if (!st.step()) return std::nullopt;
    BorrowRequest r;
    r.id = st.columnText(0);
    r.direction = st.columnText(1);
    // Stays empty for a NULL column, which SQLite would read as the number 0; callers test peerId
    // to know whether there is a peer at all.
    if (!st.isNull(2)) r.peerId = st.columnInt64(2);
    r.peerName = st.columnOptText(3).value_or("");
    r.peerUrl = st.columnOptText(4).value_or("");
    r.bookId = st.columnOptText(5);
    r.isbn = st.columnOptText(6).value_or("");
    r.title = st.columnOptText(7).value_or("");
    r.status = st.columnText(8);
    r.loanId = st.columnOptText(9);
    r.copyId = st.columnOptText(10);
    return r;
}

// Changes the row only: loans and copies are the work of endLoanOfRequest and recordBorrowedCopy.
// An unknown id updates nothing and raises no error.
void setRequestStatus(DbSession& s, const std::string& id, const std::string& status) {
    Statement st(s, "UPDATE peer_requests SET status = ?2, updated_at = ?3 WHERE id = ?1");
    st.bindText(1, id).bindText(2, status).bindText(3, utcNowText());
    st.run();
}

// Writes up to four things: a copy, a contact, the loan and the link on the request. The caller
// needs a transaction around them, and the request row has to exist, or the final UPDATE links
// nothing.
LibraryLoan lendToLibrary(DbSession& s, const PeerRecord& peer, const std::string& requestId, const std::string& bookId) {
    CopiesStore copies(s);
    const auto list = copies.listForBook(bookId);
    std::optional<std::string> copyId;
    for (const CopyRecord& c : list) {
        // The status alone does not settle it: a copy can read "available" and still be held by a
        // loan.
        if (c.status == "available" && !copies.isLent(c.id)) {
            copyId = c.id;
            break;
        }
    }
    if (!copyId) {
        // A book without copies (an import, an older entry) is its own one copy: it gets a row
        // now, so that the loan has something to hold.
        if (!list.empty()) throw std::runtime_error(kNoCopy);
        CopyRecord c;
        c.bookId = bookId;
        c.libraryId = kHomeLibraryId;
        copyId = copies.create(c).id;
    }
    LoansStore loans(s);
    const std::string today = localDateText();
    NewLoan loan;
    loan.copyId = *copyId;
    loan.contactId = libraryContactOf(s, peer);
    loan.loanDate = today;
    loan.dueDate = daysAfter(s, today, loans.effectiveDuration(bookId));
    LibraryLoan out{loans.create(loan), *copyId, loan.dueDate};
    // markLoanReturned finds the request by this loan_id, and loanTermsOf sends this due_date to
    // the borrower; so the loan has to be linked before the acceptance is told.
    Statement st(s, "UPDATE peer_requests SET loan_id = ?2, copy_id = ?3, due_date = ?4, book_id = ?5 WHERE id = ?1");
    st.bindText(1, requestId).bindText(2, out.loanId).bindText(3, out.copyId).bindText(4, out.dueDate).bindText(5, bookId);
    st.run();
    return out;
}

// Builds the keys that recordBorrowedCopy reads on the other side. An unknown request gives an
// empty object, and due_date is left out when there is none.
json loanTermsOf(DbSession& s, const std::string& requestId) {
    json terms = json::object();
    Statement st(s, "SELECT due_date, book_id, isbn, book_title FROM peer_requests WHERE id = ?1");
    st.bindText(1, requestId);
    if (!st.step()) return terms;
    if (const auto due = st.columnOptText(0)) terms["due_date"] = *due;
    terms["book_isbn"] = st.columnOptText(2).value_or("");
    terms["book_title"] = st.columnOptText(3).value_or("");
    if (const auto bookId = st.columnOptText(1)) {
        if (const auto book = BooksStore(s, utcNowText).find(*bookId)) {
            // The title in the catalogue replaces the one typed in the request, which stands only
            // when the book is not found. The ISBN stays that of the request.
            terms["book_title"] = book->title;
            if (book->author) terms["book_author"] = *book->author;
            // Only a picture on the web means anything to the other library.
            if (book->coverUrl && book->coverUrl->rfind("http", 0) == 0) terms["cover_url"] = *book->coverUrl;
        }
    }
    return terms;
}

void recordBorrowedCopy(DbSession& s, const PeerRecord& peer, const std::string& requestId, const json& terms) {
    const auto r = findRequest(s, requestId, std::string(kOutgoing));
    // A request that already has its copy is left alone, so the same news arriving twice does not
    // make a second copy.
    if (!r || r->copyId) return;
    std::string isbn = normalizeIsbn(textOr(terms, "book_isbn", r->isbn));
    // The ISBN sent by the lender may normalize to nothing; the one on the request then takes its
    // place.
    if (isbn.empty()) isbn = r->isbn;
    std::string title = textOr(terms, "book_title", r->title);
    // The title falls back in steps: the lender's, then the request's, then the ISBN.
    if (title.empty()) title = r->title.empty() ? isbn : r->title;
    BooksStore books(s, utcNowText);
    std::optional<std::string> bookId;
    // Only an ISBN can match a book already in the catalogue, the oldest one first. Without an
    // ISBN a new book is made, even if the title exists.
    if (!isbn.empty()) {
        Statement st(s, "SELECT id FROM books WHERE isbn_norm = ?1 ORDER BY created_at LIMIT 1");
        st.bindText(1, isbn);
        if (st.step()) bookId = st.columnText(0);
    }
    if (!bookId) {
        corewire::CoreBook b = corewire::makeCoreBook(title, false, false);
        if (!isbn.empty()) b.isbn = isbn;
        const std::string author = textOr(terms, "book_author");
        if (!author.empty()) b.author = author;
        const std::string cover = textOr(terms, "cover_url");
        if (cover.rfind("http", 0) == 0) b.coverUrl = cover;
        bookId = books.create(b).id;
    }
    CopyRecord c;
    c.bookId = *bookId;
    c.libraryId = kHomeLibraryId;
    c.status = "borrowed";
    c.acquisitionDate = localDateText();
    c.lenderName = peerLabel(peer);
    c.lenderPeerId = static_cast<int32_t>(peer.id);
    c.source = "peer";
    const std::string due = textOr(terms, "due_date");
    // A due date that is no calendar day is dropped, and the copy is recorded without one.
    if (isCalendarDay(due)) c.dueDate = due;
    const CopyRecord made = CopiesStore(s).create(c);
    // The copy_id written here makes the check at the top stop a second run, and leads
    // endLoanOfRequest to the copy to remove.
    Statement st(s, "UPDATE peer_requests SET copy_id = ?2, book_id = ?3, due_date = ?4, book_title = ?5 WHERE id = ?1");
    st.bindText(1, requestId).bindText(2, made.id).bindText(3, *bookId).bindOptText(4, c.dueDate).bindText(5, title);
    st.run();
}

// Closes whichever side this library is on: the lender's loan is marked returned, the borrower's
// copy is removed while its book stays. Both branches look at the current state first, so a second
// call changes nothing.
void endLoanOfRequest(DbSession& s, const std::string& requestId) {
    const auto r = findRequest(s, requestId);
    if (!r) return;
    if (r->direction == kIncoming && r->loanId) {
        LoansStore loans(s);
        const auto loan = loans.find(*r->loanId);
        if (loan && loan->status == "active") loans.markReturned(*r->loanId, localDateText());
    }
    if (r->direction == kOutgoing && r->copyId) {
        CopiesStore copies(s);
        const auto copy = copies.find(*r->copyId);
        // A copy that no longer reads "borrowed", or that is lent on to someone else, is kept.
        if (copy && copy->status == "borrowed" && !copies.isLent(copy->id)) copies.remove(copy->id);
    }
}

void markLoanReturned(Runtime& rt, const std::string& loanId) {
    std::optional<std::string> requestId;
    {
        auto db = rt.database();
        DbSession s = db->session();
        Transaction tx(s);
        LoansStore(s).markReturned(loanId, localDateText());
        // A loan to an ordinary contact has no such row: requestId stays empty and the function
        // ends after the commit, with no peer to tell.
        Statement st(s,
                     "SELECT id FROM peer_requests WHERE direction = 'incoming' AND loan_id = ?1 AND status = 'accepted'");
        st.bindText(1, loanId);
        if (st.step()) requestId = st.columnText(0);
        if (requestId) setRequestStatus(s, *requestId, "returned");
        tx.commit();
    }
    if (!requestId) return;
    // Comes after the commit and ignores the result: the return stands here even when the peer
    // cannot be reached.
    tellPeerOfRequest(rt, *requestId, "returned");
    rt.streams().emitRelayNudge({"", "http"});
}

// True means the peer answered 2xx or the relay took the message; false also covers a request
// without a known peer. Everything needed is copied out of the block first, so this session is not
// held open during an exchange of up to 15 seconds.
bool tellPeerOfRequest(Runtime& rt, const std::string& requestId, const std::string& status) {
    std::optional<BorrowRequest> r;
    std::optional<PeerRecord> peer;
    json change;
    {
        auto db = rt.database();
        DbSession s = db->session();
        r = findRequest(s, requestId);
        if (!r || !r->peerId) return false;
        peer = PeersStore(s, utcNowText).find(*r->peerId);
        if (!peer) return false;
        // Only an acceptance carries the loan terms, since the borrower needs them to record the
        // copy; other changes send the status and the library's id.
        change = status == "accepted" ? loanTermsOf(s, requestId) : json::object();
        change["library_uuid"] = meta::read(s, meta::kLibraryUuid).value_or("");
    }
    change["status"] = status;
    if (const auto url = net::parsePeerUrl(peer->url)) {
        const net::OriginClient client(url->origin(), net::ExchangeLimits{.connectTimeout = std::chrono::seconds(5),
                                                                          .deadline = std::chrono::seconds(15),
                                                                          .maxBodyBytes = 256 * 1024});
        const std::string target = "/api/peers/borrow_requests/" + requestId + "/status";
        // Serialized once, so that the signed bytes and the sent bytes are the same string.
        const std::string body = change.dump();
        if (answered2xx(client.post(target, signedPeerHeaders(*rt.database(), *peer, "POST", target, body), body,
                                    "application/json"))) {
            return true;
        }
    }
    // Not reached directly: the news waits in the peer's mailbox.
    return reachableThroughRelay(*peer) &&
           depositThroughRelay(rt, *peer, "borrow_status", json{{"borrow_id", requestId}, {"change", change}});
}

// Refusals come back as a status_code and reply, not as exceptions. They all return before the
// first write.
json takeRequestChange(Runtime& rt, const PeerRecord& peer, const std::string& requestId, const json& body) {
    const std::string status = textOr(body, "status");
    if (status != "accepted" && status != "rejected" && status != "returned" && status != "cancelled") {
        return json{{"status_code", 400},
                    {"reply", {{"error", "invalid field \"status\": expected \"accepted\", \"rejected\", \"returned\" or \"cancelled\""}}}};
    }
    bool changed = false;
    {
        auto db = rt.database();
        DbSession s = db->session();
        Transaction tx(s);
        const auto r = findRequest(s, requestId);
        // A request of another peer, or one without a peer, gets the same 404 as an unknown id.
        if (!r || r->peerId != peer.id) return json{{"status_code", 404}, {"reply", {{"error", "request not found"}}}};
        // The lender decides on a request; the borrower may withdraw it; either side may end a loan.
        const bool fromLender = r->direction == kOutgoing;
        if ((status == "accepted" || status == "rejected") && !fromLender) {
            return json{{"status_code", 409}, {"reply", {{"error", "only the lending library answers a request"}}}};
        }
        if (status == "cancelled" && (fromLender || r->status != "pending")) {
            return json{{"status_code", 409}, {"reply", {{"error", "only a waiting request can be withdrawn"}}}};
        }
        // A status the request already has is answered 200 without a second copy or notification.
        // `r` was read before the update, so the notifications use the title as it was then.
        if (r->status != status) {
            setRequestStatus(s, requestId, status);
            if (status == "accepted") {
                recordBorrowedCopy(s, peer, requestId, body);
                notifyBorrowEvent(s, "borrow_accepted", *r);
            }
            if (status == "rejected") notifyBorrowEvent(s, "borrow_rejected", *r);
            if (status == "returned") {
                endLoanOfRequest(s, requestId);
                // Only the lender is notified of a return.
                if (r->direction == kIncoming) notifyBorrowEvent(s, "book_returned", *r);
            }
            changed = true;
        }
        tx.commit();
    }
    if (changed) rt.streams().emitRelayNudge({"", "http"});
    return json{{"status_code", 200}, {"reply", {{"request_id", requestId}, {"status", status}}}};
}

json takeLoanOffer(Runtime& rt, const PeerRecord& peer, const json& body) {
    const std::string id = textOr(body, "request_id");
    if (!isRequestId(id)) {
        return json{{"status_code", 400}, {"reply", {{"error", "invalid field \"request_id\": expected 32 lower-case hex digits"}}}};
    }
    bool created = false;
    {
        auto db = rt.database();
        DbSession s = db->session();
        Transaction tx(s);
        // The lender picks the id and both sides keep it. A repeated offer from the same peer is
        // answered 200 and writes nothing; an id used by another peer or by an incoming request is
        // refused.
        if (const auto known = findRequest(s, id)) {
            if (known->direction != kOutgoing || known->peerId != peer.id) {
                return json{{"status_code", 409}, {"reply", {{"error", "request id taken"}}}};
            }
        } else {
            const std::string now = utcNowText();
            // The row goes in first, already accepted, because recordBorrowedCopy looks it up by
            // id and then adds copy, book and due date to it.
            Statement st(s,
                         "INSERT INTO peer_requests (id, direction, peer_id, peer_name, peer_url, isbn, book_title, status,"
                         " created_at, updated_at) VALUES (?1, 'outgoing', ?2, ?3, ?4, ?5, ?6, 'accepted', ?7, ?7)");
            st.bindText(1, id).bindInt64(2, peer.id).bindText(3, peerLabel(peer)).bindText(4, peer.url);
            st.bindText(5, normalizeIsbn(textOr(body, "book_isbn"))).bindText(6, textOr(body, "book_title")).bindText(7, now);
            st.run();
            recordBorrowedCopy(s, peer, id, body);
            // Read again because recordBorrowedCopy may have filled in the title: an offer with
            // only an ISBN now has that as its title.
            if (const auto r = findRequest(s, id)) notifyBorrowEvent(s, "loan_offered", *r);
            created = true;
        }
        tx.commit();
    }
    if (created) rt.streams().emitRelayNudge({"", "http"});
    return json{{"status_code", 200}, {"reply", {{"request_id", id}, {"status", "accepted"}}}};
}

void forgetRequest(Runtime& rt, const std::string& id, const std::string& direction) {
    std::optional<std::string> news;
    {
        auto db = rt.database();
        DbSession s = db->session();
        const auto r = findRequest(s, id, direction);
        if (!r) throw notFound("Request not found: " + id);
        if (r->status == "accepted") {
            const bool lent = direction == kIncoming && r->loanId && LoansStore(s).find(*r->loanId) &&
                              LoansStore(s).find(*r->loanId)->status == "active";
            const bool held = direction == kOutgoing && r->copyId && CopiesStore(s).find(*r->copyId);
            if (lent) throw HttpError(409, "The book is still lent: mark it returned first");
            if (held) throw HttpError(409, "The book is still borrowed: give it back first");
            // An older loan that no record holds on this side: the other side closes it too.
            news = "returned";
        } else if (r->status == "pending") {
            // Follows the rules takeRequestChange enforces on the other side: a lender may reject,
            // a borrower may withdraw. Other statuses are final and send no news.
            news = direction == kIncoming ? "rejected" : "cancelled";
        }
    }
    // Has to run before the DELETE: tellPeerOfRequest reads the peer from the row and would find
    // nothing afterwards. The row is deleted even if the news could not be delivered.
    if (news) tellPeerOfRequest(rt, id, *news);
    auto db = rt.database();
    DbSession s = db->session();
    Statement st(s, "DELETE FROM peer_requests WHERE id = ?1 AND direction = ?2");
    st.bindText(1, id).bindText(2, direction);
    st.run();
    rt.streams().emitRelayNudge({"", "http"});
}

}  // namespace core::http
