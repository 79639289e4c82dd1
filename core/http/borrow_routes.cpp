// Borrowing between connected libraries: a library asks another to lend it a book, the lender
// answers, offers loans of its own accord, and hears when a book comes back. Each side keeps
// the request in peer_requests under the same id ("outgoing" at the borrower, "incoming" at
// the lender) and tells the other side of every change it makes; a side that was not reached
// catches up when the borrower syncs its outgoing requests.
//
// For the application (loopback only):
//
//   POST /api/peers/request_by_url  {"peer_url", "book_isbn", "book_title"?}: asks the peer at
//                                   that address. 200 {"status": the lender's answer
//                                   ("pending" or "rejected"), "message", "request_id"}; 409
//                                   {"error": "already_requested"} while one for the same book
//                                   waits; 404 unknown peer; 502 when the peer was not reached.
//                                   A peer without a direct address is asked through its
//                                   relay (relay_routes.cpp), with the same answers; 504 when
//                                   the request was left there and no answer came in time.
//   POST /api/peers/request         the same with {"peer_id"} in place of the address.
//   PUT  /api/peers/requests/{id}   {"status": "accepted" | "rejected" | "returned"} of a
//                                   request this library holds; accepting needs an available
//                                   copy when the book has copies (409 {"error": "No available
//                                   copies"}). {"message", "status", "peer_notified"}.
//   POST /api/peers/requests/outgoing/sync   asks each lender the state of the open outgoing
//                                   requests: {"checked", "updated"}.
//   POST /api/peers/{id}/offer-loan {"book_id"?, "book_isbn"?}: lends that book to the peer,
//                                   kept as an accepted incoming request; 409 as above.
//                                   {"message", "request_id", "notification_sent"}.
//   POST /api/peers/return_book     {"copy_id"} of a copy borrowed from a peer: tells the
//                                   lender and closes the request. {"lender_notified", "message"}.
//
// Between libraries (the peer protocol; no login): each request carries the calling library's
// signature (peer_routes.cpp), which must verify with the key stored for a connected library,
// whatever the caller's address; a "library_uuid" it names must be the signer's:
//
//   POST /api/peers/borrow_requests           {"request_id", "library_uuid", "book_isbn",
//                                             "book_title"?}: a request to this library.
//                                             {"status", "request_id", "message"?}; 403 for
//                                             a library that is not connected; 409 as above.
//   GET  /api/peers/borrow_requests/{id}?library_uuid=U   {"request_id", "status"} of a
//                                             request the caller holds with this library.
//   POST /api/peers/borrow_requests/{id}/status   {"library_uuid", "status"}: the other
//                                             side changed a request both hold.
//   POST /api/peers/loan_offers               {"request_id", "library_uuid", "book_isbn",
//                                             "book_title"?}: the caller lends this library a
//                                             book (an accepted outgoing request here).
//   GET  /api/peers/wishlist?library_uuid=U   {"books": [{"isbn", "title"}]}: the books this
//                                             library wants and does not own, for a connected
//                                             library to offer; 403 for any other caller.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "caller_rule.h"
#include "core/crypto/random_hex.h"
#include "core/db/books_store.h"
#include "core/db/copies_store.h"
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/db/notification_writer.h"
#include "core/db/peers_store.h"
#include "core/db/wishlists_store.h"
#include "core/net/http_exchange.h"
#include "core/net/peer_client.h"
#include "core/runtime/runtime.h"
#include "core/runtime/stream_hub.h"
#include "corewire/records/core_events.h"
#include "corewire/bounded_json.h"
#include "json_util.h"
#include "http_server.h"
#include "library_loans.h"
#include "peer_auth.h"
#include "relay_link.h"
#include "route_db.h"
#include "route_table.h"

namespace core::http {

using nlohmann::json;

namespace {

constexpr const char* kNoCopy = "No available copies";

void insertRequest(DbSession& s, const BorrowRequest& r) {
    const std::string now = utcNowText();
    Statement st(s,
                 "INSERT INTO peer_requests (id, direction, peer_id, peer_name, peer_url, book_id, isbn, book_title,"
                 " status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)");
    st.bindText(1, r.id).bindText(2, r.direction).bindOptInt64(3, r.peerId).bindText(4, r.peerName);
    st.bindText(5, r.peerUrl).bindOptText(6, r.bookId).bindText(7, r.isbn).bindText(8, r.title);
    st.bindText(9, r.status).bindText(10, now);
    st.run();
}

// A pending request of `direction` with this peer for the same book, other than `exceptId`.
bool pendingFor(DbSession& s, const char* direction, int64_t peerId, const std::string& isbn,
                const std::string& exceptId = "") {
    Statement st(s,
                 "SELECT 1 FROM peer_requests WHERE direction = ?1 AND peer_id = ?2 AND isbn = ?3 AND status = 'pending'"
                 " AND id <> ?4");
    st.bindText(1, direction).bindInt64(2, peerId).bindText(3, isbn).bindText(4, exceptId);
    return st.step();
}

std::string peerLabel(const PeerRecord& p) { return p.displayName.value_or(p.name); }

std::string ownUuid(Runtime& rt) {
    auto db = rt.database();
    DbSession s = db->session();
    return meta::read(s, meta::kLibraryUuid).value_or("");
}

bool lendableToPeers(const corewire::CoreBook& b) { return b.owned && !b.isPrivate && !b.wanted.value_or(false); }

// This library's book with that ISBN that peers may see.
std::optional<corewire::CoreBook> lendableBook(DbSession& s, const std::string& isbn) {
    if (isbn.empty()) return std::nullopt;
    std::vector<std::string> ids;
    {
        Statement st(s, "SELECT id FROM books WHERE isbn_norm = ?1 ORDER BY created_at");
        st.bindText(1, normalizeIsbn(isbn));
        while (st.step()) ids.push_back(st.columnText(0));
    }
    BooksStore books(s, utcNowText);
    for (const std::string& id : ids) {
        auto b = books.find(id);
        if (b && lendableToPeers(*b)) return b;
    }
    return std::nullopt;
}

// A book without copies is its own one copy; with copies, one must be available. An accepted
// request of before loans were recorded keeps a copy out without a loan of its own.
bool hasAvailableCopy(DbSession& s, const std::optional<std::string>& bookId) {
    if (!bookId) return true;
    CopiesStore store(s);
    const auto copies = store.listForBook(*bookId);
    int64_t available = copies.empty() ? 1 : 0;
    for (const CopyRecord& c : copies) {
        if (c.status == "available" && !store.isLent(c.id)) ++available;
    }
    Statement lent(s,
                   "SELECT count(*) FROM peer_requests WHERE direction = 'incoming' AND book_id = ?1 AND status = 'accepted'"
                   " AND loan_id IS NULL");
    lent.bindText(1, *bookId);
    lent.step();
    return available > lent.columnInt64(0);
}

// The connected library that calls: the one whose signature the request carries (the UUID the
// request names, when it names one, must be its own), whatever the caller's address; the owner
// may act for any connected library it names.
std::optional<PeerRecord> callingPeer(Runtime& rt, const Request& req, const std::string& uuid) {
    if (rt.httpServer().callerIsOwner(req)) {
        if (uuid.empty()) return std::nullopt;
        std::optional<PeerRecord> found;
        readingStore<PeersStore>(rt, [&](PeersStore& s) {
            for (const PeerRecord& p : s.withUuid(uuid)) {
                if (p.status == kPeerAccepted) found = p;
            }
        });
        return found;
    }
    auto signer = signingPeer(rt, req);
    if (!signer || (!uuid.empty() && signer->libraryUuid != uuid)) return std::nullopt;
    return signer;
}

struct PeerAnswer {
    bool reached = false;
    int status = 0;
    json body;
};

// A signed request of this library to `peer`.
PeerAnswer callPeer(Runtime& rt, const PeerRecord& peer, const char* method, const std::string& target,
                    const json& body = nullptr) {
    PeerAnswer out;
    const auto url = net::parsePeerUrl(peer.url);
    if (!url) return out;
    const net::OriginClient client(url->origin(), net::ExchangeLimits{.connectTimeout = std::chrono::seconds(5),
                                                                      .deadline = std::chrono::seconds(15),
                                                                      .maxBodyBytes = 256 * 1024});
    const std::string text = body.is_null() ? "" : body.dump();
    const net::ExchangeHeaders headers = signedPeerHeaders(*rt.database(), peer, method, target, text);
    const net::ExchangeReply r = std::string(method) == "GET" ? client.get(target, headers)
                                                              : client.post(target, headers, text, "application/json");
    if (!r.answered) return out;
    out.reached = true;
    out.status = r.status;
    out.body = corewire::parseBoundedJson(r.body);
    return out;
}

// The lender's answer carried back through the relay, read as if it had come over the network.
PeerAnswer answerOfRelay(const RelayAnswer& relayed) {
    PeerAnswer out;
    if (!relayed.answered) return out;
    out.reached = true;
    const json& b = relayed.body;
    if (b.is_object() && b.contains("status_code") && b["status_code"].is_number_integer()) {
        out.status = b["status_code"].get<int>();
        out.body = b.value("reply", json(nullptr));
    }
    return out;
}

bool answeredOk(const PeerAnswer& a) { return a.reached && a.status >= 200 && a.status < 300; }

bool validRequestId(const std::optional<std::string>& id) { return id && isRequestId(*id); }

void announceRequests(Runtime& rt) { rt.streams().emitRelayNudge({"", "http"}); }

// The status code and body of a change answered as the relay carries it.
void sendRelayShaped(Response& res, const json& answer) {
    sendJson(res, answer.value("status_code", 500), answer.value("reply", json::object()));
}

// ---- for the application ----

void askPeer(Runtime& rt, const PeerRecord& peer, const json& body, Response& res) {
    const auto isbn = textField(body, "book_isbn").value;
    if (!isbn || isbn->empty()) throw badRequest("invalid field \"book_isbn\": expected a non-empty string");
    const std::string title = textField(body, "book_title").value.value_or("");
    const std::string normalized = normalizeIsbn(*isbn);
    if (peer.status != kPeerAccepted) throw HttpError(409, "peer is not connected");
    {
        auto db = rt.database();
        DbSession s = db->session();
        if (pendingFor(s, kOutgoing, peer.id, normalized)) {
            sendJson(res, 409, json{{"error", "already_requested"}, {"message", "A request for this book is waiting"}});
            return;
        }
    }
    const std::string id = crypto::randomHex(16);
    const json ask{{"request_id", id}, {"library_uuid", ownUuid(rt)}, {"book_isbn", normalized}, {"book_title", title}};
    PeerAnswer answer;
    if (net::parsePeerUrl(peer.url)) answer = callPeer(rt, peer, "POST", "/api/peers/borrow_requests", ask);
    // A library without an address, or whose address did not answer, is asked at its mailbox.
    if (!answer.reached && reachableThroughRelay(peer)) {
        const RelayAnswer relayed = askThroughRelay(rt, peer, "borrow_request", json{{"borrow", ask}});
        if (relayed.deposited && !relayed.answered) {
            sendError(res, 504, "no answer through the relay");
            return;
        }
        answer = answerOfRelay(relayed);
    }
    if (answer.reached && answer.status == 409) {
        sendJson(res, 409, answer.body.is_object() ? answer.body : json{{"error", "already_requested"}});
        return;
    }
    if (!answeredOk(answer) || !answer.body.is_object()) {
        sendError(res, 502, answer.reached ? "peer refused the request (" + std::to_string(answer.status) + ")"
                                           : "peer unreachable");
        return;
    }
    std::string status = answer.body.value("status", "pending");
    if (status != "pending" && status != "rejected" && status != "accepted") status = "pending";
    {
        auto db = rt.database();
        DbSession s = db->session();
        Transaction tx(s);
        insertRequest(s, BorrowRequest{id, kOutgoing, peer.id, peerLabel(peer), peer.url, std::nullopt, normalized, title,
                                       status});
        if (status == "accepted") recordBorrowedCopy(s, peer, id, answer.body);
        tx.commit();
    }
    announceRequests(rt);
    const std::string message = answer.body.contains("message") && answer.body["message"].is_string()
                                    ? answer.body["message"].get<std::string>()
                                    : std::string(status == "rejected" ? "Request refused" : "Request sent");
    sendJson(res, 200, json{{"status", status}, {"message", message}, {"request_id", id}});
}

void requestByUrl(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const auto url = textField(body, "peer_url").value;
    // A library known only through the relay has no address to be found by.
    if (!url || url->empty()) throw badRequest("invalid field \"peer_url\": expected a non-empty string");
    // The application names a library by its address, or by its library id where it has none.
    const auto peer = readingStore<PeersStore>(rt, [&](PeersStore& s) -> std::optional<PeerRecord> {
        if (auto byUrl = s.findByUrl(*url)) return byUrl;
        for (const PeerRecord& p : s.list()) {
            if (p.libraryUuid == *url) return p;
        }
        return std::nullopt;
    });
    if (!peer) throw notFound("peer not found: " + *url);
    askPeer(rt, *peer, body, res);
}

void requestByPeerId(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const auto peerId = integerField(body, "peer_id").value;
    if (!peerId) throw badRequest("invalid field \"peer_id\": expected an integer");
    const auto peer = readingStore<PeersStore>(rt, [&](PeersStore& s) { return s.find(*peerId); });
    if (!peer) throw notFound("peer not found: " + std::to_string(*peerId));
    askPeer(rt, *peer, body, res);
}

std::optional<PeerRecord> peerOf(Runtime& rt, const BorrowRequest& r) {
    if (!r.peerId) return std::nullopt;
    return readingStore<PeersStore>(rt, [&](PeersStore& s) { return s.find(*r.peerId); });
}

void updateRequest(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    const json body = parseObjectBody(req.body);
    const auto status = textField(body, "status").value;
    if (!status || (*status != "accepted" && *status != "rejected" && *status != "returned")) {
        throw badRequest("invalid field \"status\": expected \"accepted\", \"rejected\" or \"returned\"");
    }
    bool changed = false;
    {
        auto db = rt.database();
        DbSession s = db->session();
        Transaction tx(s);
        auto found = findRequest(s, id);
        if (!found) throw notFound("Request not found: " + id);
        // The lender answers a request; the borrower may only close its own.
        if (found->direction == kOutgoing && *status != "returned") {
            throw HttpError(409, "only the lending library answers a request");
        }
        if (*status == "accepted" && found->status != "pending") {
            throw HttpError(409, "only a waiting request can be accepted");
        }
        if (*status == "returned" && found->status != "accepted") {
            throw HttpError(409, "only a lent book can be returned");
        }
        if (*status == "accepted") {
            if (!found->bookId || !hasAvailableCopy(s, found->bookId)) throw HttpError(409, kNoCopy);
            const auto peer = found->peerId ? PeersStore(s, utcNowText).find(*found->peerId) : std::nullopt;
            if (!peer) throw HttpError(409, "peer is not connected");
            try {
                lendToLibrary(s, *peer, id, *found->bookId);
            } catch (const DbError&) {
                throw;
            } catch (const std::runtime_error&) {
                throw HttpError(409, kNoCopy);
            }
        }
        if (*status == "returned") endLoanOfRequest(s, id);
        changed = found->status != *status;
        setRequestStatus(s, id, *status);
        tx.commit();
    }
    const bool heard = changed && tellPeerOfRequest(rt, id, *status);
    announceRequests(rt);
    sendJson(res, 200, json{{"message", "Request updated"}, {"status", *status}, {"peer_notified", heard}});
}

void syncOutgoing(Runtime& rt, const Request&, Response& res) {
    std::vector<BorrowRequest> open;
    {
        auto db = rt.database();
        DbSession s = db->session();
        std::vector<std::string> ids;
        Statement st(s, "SELECT id FROM peer_requests WHERE direction = 'outgoing' AND status IN ('pending', 'accepted')");
        while (st.step()) ids.push_back(st.columnText(0));
        for (const std::string& id : ids) {
            if (auto r = findRequest(s, id)) open.push_back(*r);
        }
    }
    const std::string self = ownUuid(rt);
    int checked = 0;
    int updated = 0;
    for (const BorrowRequest& r : open) {
        const auto peer = peerOf(rt, r);
        if (!peer || !net::parsePeerUrl(peer->url)) continue;
        const PeerAnswer a = callPeer(rt, *peer, "GET", "/api/peers/borrow_requests/" + r.id + "?library_uuid=" + self);
        if (!answeredOk(a) || !a.body.is_object() || !a.body.contains("status") || !a.body["status"].is_string()) continue;
        ++checked;
        const std::string status = a.body["status"].get<std::string>();
        if (status == r.status) continue;
        // The lender's state read as if the lender had told it.
        json change = a.body;
        change["status"] = status;
        const json answer = takeRequestChange(rt, *peer, r.id, change);
        if (answer.value("status_code", 0) == 200) ++updated;
    }
    if (updated > 0) announceRequests(rt);
    sendJson(res, 200, json{{"checked", checked}, {"updated", updated}});
}

void offerLoan(Runtime& rt, const Request& req, Response& res) {
    const int64_t peerId = std::stoll(req.matches.at(1));
    const json body = parseObjectBody(req.body);
    const auto bookId = textField(body, "book_id").value;
    const auto isbn = textField(body, "book_isbn").value;
    const auto peer = readingStore<PeersStore>(rt, [&](PeersStore& s) { return s.find(peerId); });
    if (!peer) throw notFound("peer not found: " + std::to_string(peerId));
    if (peer->status != kPeerAccepted) throw HttpError(409, "peer is not connected");
    json offer;
    {
        auto db = rt.database();
        DbSession s = db->session();
        Transaction tx(s);
        std::optional<corewire::CoreBook> book;
        if (bookId) book = BooksStore(s, utcNowText).find(*bookId);
        if (!book && isbn) book = lendableBook(s, *isbn);
        if (!book) throw notFound("book not found");
        if (!hasAvailableCopy(s, book->id)) throw HttpError(409, kNoCopy);
        const BorrowRequest r{crypto::randomHex(16), kIncoming, peer->id, peerLabel(*peer), peer->url, book->id,
                              normalizeIsbn(book->isbn.value_or(isbn.value_or(""))), book->title, "accepted"};
        insertRequest(s, r);
        try {
            lendToLibrary(s, *peer, r.id, *book->id);
        } catch (const DbError&) {
            throw;
        } catch (const std::runtime_error&) {
            throw HttpError(409, kNoCopy);
        }
        offer = loanTermsOf(s, r.id);
        offer["request_id"] = r.id;
        offer["library_uuid"] = meta::read(s, meta::kLibraryUuid).value_or("");
        tx.commit();
    }
    bool sent = net::parsePeerUrl(peer->url) && answeredOk(callPeer(rt, *peer, "POST", "/api/peers/loan_offers", offer));
    if (!sent) sent = depositThroughRelay(rt, *peer, "loan_offer", json{{"offer", offer}});
    announceRequests(rt);
    sendJson(res, 200, json{{"message", "Loan offered"}, {"request_id", offer["request_id"]}, {"notification_sent", sent}});
}

// A borrowed copy given back: a library's loan ends on both sides; a copy borrowed from a
// person or a place simply leaves the library.
void returnBook(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const auto copyId = textField(body, "copy_id").value;
    if (!copyId) throw badRequest("invalid field \"copy_id\": expected a string");
    std::optional<std::string> requestId;
    {
        auto db = rt.database();
        DbSession s = db->session();
        Transaction tx(s);
        CopiesStore copies(s);
        const auto copy = copies.find(*copyId);
        if (!copy) throw notFound("copy not found: " + *copyId);
        if (copy->status != "borrowed" && !copy->isTemporary) throw HttpError(409, "No copy found: not a borrowed copy");
        {
            Statement st(s,
                         "SELECT id FROM peer_requests WHERE direction = 'outgoing' AND copy_id = ?1 AND status = 'accepted'");
            st.bindText(1, *copyId);
            if (st.step()) requestId = st.columnText(0);
        }
        const auto book = BooksStore(s, utcNowText).find(copy->bookId);
        const std::string isbn = book && book->isbn ? normalizeIsbn(*book->isbn) : "";
        if (!requestId && copy->lenderPeerId && !isbn.empty()) {
            // Borrowed before the request kept its copy.
            Statement st(s,
                         "SELECT id FROM peer_requests WHERE direction = 'outgoing' AND peer_id = ?1 AND isbn = ?2"
                         " AND status = 'accepted' ORDER BY updated_at DESC LIMIT 1");
            st.bindInt64(1, *copy->lenderPeerId).bindText(2, isbn);
            if (st.step()) requestId = st.columnText(0);
        }
        if (requestId) setRequestStatus(s, *requestId, "returned");
        if (!copies.isLent(*copyId)) copies.remove(*copyId);
        tx.commit();
    }
    if (!requestId) {
        sendJson(res, 200, json{{"lender_notified", false}, {"message", "No lending library to tell"}});
        return;
    }
    const bool heard = tellPeerOfRequest(rt, *requestId, "returned");
    announceRequests(rt);
    sendJson(res, 200, json{{"lender_notified", heard}, {"message", heard ? "Lender notified" : "Lender not reached"}});
}

// ---- between libraries ----

// A borrow request from `peer` (none: the caller is no connected library), over the network or
// through the relay: stored and answered the same way either road.
void takeBorrowRequest(Runtime& rt, const std::optional<PeerRecord>& peer, const json& body, Response& res) {
    const auto id = textField(body, "request_id").value;
    if (!validRequestId(id)) throw badRequest("invalid field \"request_id\": expected 32 lower-case hex digits");
    const auto isbn = textField(body, "book_isbn").value;
    if (!isbn || isbn->empty()) throw badRequest("invalid field \"book_isbn\": expected a non-empty string");
    if (!peer) {
        sendError(res, 403, "not a connected library");
        return;
    }
    const std::string normalized = normalizeIsbn(*isbn);
    json reply;
    bool created = false;
    {
        auto db = rt.database();
        DbSession s = db->session();
        Transaction tx(s);
        if (const auto known = findRequest(s, *id)) {
            // Asked again (a retry): the same answer.
            if (known->direction != kIncoming || known->peerId != peer->id) throw HttpError(409, "request id taken");
            reply = json{{"status", known->status}, {"request_id", *id}};
        } else if (pendingFor(s, kIncoming, peer->id, normalized)) {
            tx.commit();
            sendJson(res, 409, json{{"error", "already_requested"}, {"message", "A request for this book is waiting"}});
            return;
        } else {
            const auto book = lendableBook(s, normalized);
            BorrowRequest r{*id, kIncoming, peer->id, peerLabel(*peer), peer->url,
                            book ? std::optional<std::string>(book->id) : std::nullopt, normalized,
                            book ? book->title : textField(body, "book_title").value.value_or(""),
                            book ? "pending" : "rejected"};
            insertRequest(s, r);
            if (book) notifyBorrowEvent(s, "borrow_request", r);
            created = true;
            reply = json{{"status", r.status}, {"request_id", *id}};
            if (!book) reply["message"] = "This library has no such book to lend";
        }
        tx.commit();
    }
    if (created) announceRequests(rt);
    sendJson(res, 200, reply);
}

void incomingBorrowRequest(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    takeBorrowRequest(rt, callingPeer(rt, req, textField(body, "library_uuid").value.value_or("")), body, res);
}

void borrowRequestState(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    const auto peer = callingPeer(rt, req, req.param("library_uuid").value_or(""));
    std::optional<BorrowRequest> r;
    json state;
    if (peer) {
        auto db = rt.database();
        DbSession s = db->session();
        r = findRequest(s, id);
        // A borrower that missed the acceptance learns the loan's terms here.
        if (r && r->status == "accepted") state = loanTermsOf(s, id);
    }
    if (!r || r->peerId != peer->id) {
        sendError(res, 404, "request not found");
        return;
    }
    if (!state.is_object()) state = json::object();
    state["request_id"] = r->id;
    state["status"] = r->status;
    sendJson(res, 200, state);
}

void borrowRequestChanged(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const auto peer = callingPeer(rt, req, textField(body, "library_uuid").value.value_or(""));
    if (!peer) {
        sendError(res, 404, "request not found");
        return;
    }
    sendRelayShaped(res, takeRequestChange(rt, *peer, req.matches.at(1), body));
}

void loanOffered(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const auto id = textField(body, "request_id").value;
    if (!validRequestId(id)) throw badRequest("invalid field \"request_id\": expected 32 lower-case hex digits");
    const auto peer = callingPeer(rt, req, textField(body, "library_uuid").value.value_or(""));
    if (!peer) {
        sendError(res, 403, "not a connected library");
        return;
    }
    sendRelayShaped(res, takeLoanOffer(rt, *peer, body));
}

void sharedWishlist(Runtime& rt, const Request& req, Response& res) {
    const auto peer = callingPeer(rt, req, req.param("library_uuid").value_or(""));
    if (!peer) {
        sendError(res, 403, "not a connected library");
        return;
    }
    json books = json::array();
    readingStore<WishlistsStore>(rt, [&](WishlistsStore& s) {
        for (const auto& [isbn, title] : s.sharedWishes()) books.push_back(json{{"isbn", isbn}, {"title", title}});
    });
    sendJson(res, 200, json{{"books", std::move(books)}});
}

}  // namespace

json answerRelayedBorrowRequest(Runtime& rt, const PeerRecord& peer, const json& request) {
    Response res;
    try {
        answering(res, [&] {
            if (!request.is_object()) throw badRequest("expected a JSON object");
            takeBorrowRequest(rt, peer, request, res);
        });
    } catch (const std::exception&) {
        return json{{"status_code", 500}, {"reply", {{"error", "internal error"}}}};
    }
    return json{{"status_code", res.status}, {"reply", corewire::parseBoundedJson(res.body)}};
}

void registerBorrowRoutes(RouteTable& table) {
    table.add(Method::Post, "/api/peers/borrow_requests", Exposure::Network, guarded<incomingBorrowRequest>);
    table.add(Method::Get, "/api/peers/borrow_requests/([0-9a-f]{32})", Exposure::Network, guarded<borrowRequestState>);
    table.add(Method::Post, "/api/peers/borrow_requests/([0-9a-f]{32})/status", Exposure::Network,
              guarded<borrowRequestChanged>);
    table.add(Method::Post, "/api/peers/loan_offers", Exposure::Network, guarded<loanOffered>);
    table.add(Method::Get, "/api/peers/wishlist", Exposure::Network, guarded<sharedWishlist>);

    table.add(Method::Post, "/api/peers/request_by_url", Exposure::LoopbackOnly, guarded<requestByUrl>);
    table.add(Method::Post, "/api/peers/request", Exposure::LoopbackOnly, guarded<requestByPeerId>);
    table.add(Method::Put, "/api/peers/requests/([^/]+)", Exposure::LoopbackOnly, guarded<updateRequest>);
    table.add(Method::Post, "/api/peers/requests/outgoing/sync", Exposure::LoopbackOnly, guarded<syncOutgoing>);
    table.add(Method::Post, "/api/peers/([0-9]+)/offer-loan", Exposure::LoopbackOnly, guarded<offerLoan>);
    table.add(Method::Post, "/api/peers/return_book", Exposure::LoopbackOnly, guarded<returnBook>);
}

}  // namespace core::http
