#include "peer_catalog_sync.h"

#include <charconv>
#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/net/peer_client.h"
#include "core/runtime/runtime.h"
#include "core/runtime/stream_hub.h"
#include "corewire/records/core_events.h"
#include "corewire/bounded_json.h"
#include "peer_auth.h"

namespace core::http {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The parsed value of `text`, built from the parser's events like the library's own parse, or a
// discarded value past `maxValues` values (or malformed, or past the JSON bounds).
class CountedDom final {
public:
    CountedDom(json& result, size_t maxValues) : _dom(result, false), _left(maxValues) {}

    bool null() { return spend() && _dom.null(); }
    bool boolean(bool v) { return spend() && _dom.boolean(v); }
    bool number_integer(json::number_integer_t v) { return spend() && _dom.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return spend() && _dom.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) { return spend() && _dom.number_float(v, s); }
    bool string(json::string_t& v) { return spend() && _dom.string(v); }
    bool binary(json::binary_t& v) { return spend() && _dom.binary(v); }
    bool start_object(size_t n) { return spend() && _dom.start_object(n); }
    bool key(json::string_t& k) { return _dom.key(k); }
    bool end_object() { return _dom.end_object(); }
    bool start_array(size_t n) { return spend() && _dom.start_array(n); }
    bool end_array() { return _dom.end_array(); }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    bool spend() {
        if (_left == 0) return false;
        --_left;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> _dom;
    size_t _left;
};

json parseCounted(const std::string& text, size_t maxBytes, size_t maxValues) {
    if (!corewire::jsonBoundsError(text, corewire::JsonLimits{.maxBytes = maxBytes}).empty()) {
        return json(json::value_t::discarded);
    }
    json out;
    CountedDom dom(out, maxValues);
    if (!json::sax_parse(text, &dom)) return json(json::value_t::discarded);
    return out;
}

// Reads a full catalogue, {"books": [...]} or [...], handing each book (an object) to `take` as
// soon as it is whole: only the book being read is held. Everything else in the text is skipped.
class CatalogueReader final {
public:
    using Take = std::function<bool(json&)>;  // false ends the read
    CatalogueReader(size_t maxBookValues, Take take) : _maxBookValues(maxBookValues), _take(std::move(take)) {}

    bool null() { return scalar(nullptr); }
    bool boolean(bool v) { return scalar(v); }
    bool number_integer(json::number_integer_t v) { return scalar(v); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return scalar(v); }
    bool string(json::string_t& v) { return scalar(std::move(v)); }
    bool binary(json::binary_t&) { return scalar(nullptr); }
    bool start_object(size_t) { return open(json::object()); }
    bool start_array(size_t) { return open(json::array()); }
    bool key(json::string_t& k) {
        if (!_stack.empty()) {
            _key = std::move(k);
        } else if (_depth == 1 && _topIsObject) {
            _booksNext = !_found && k == "books";
        }
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) {
        _malformed = true;
        return false;
    }

    bool found() const { return _found; }
    bool malformed() const { return _malformed; }
    bool bookTooLarge() const { return _bookTooLarge; }

private:
    bool spend() {
        if (_values >= _maxBookValues) {
            _bookTooLarge = true;
            return false;
        }
        ++_values;
        return true;
    }

    // Where a value goes in the book being read; arrays only grow while none of their
    // elements is open, so the pointers on the stack stay valid.
    json* place(json value) {
        json& parent = *_stack.back();
        if (parent.is_object()) {
            json& slot = parent[_key];
            slot = std::move(value);
            return &slot;
        }
        parent.push_back(std::move(value));
        return &parent.back();
    }

    bool scalar(json value) {
        if (!_stack.empty()) {
            if (!spend()) return false;
            place(std::move(value));
        } else if (_depth == 1) {
            _booksNext = false;
        }
        return true;
    }

    bool open(json container) {
        if (!_stack.empty()) {
            if (!spend()) return false;
            _stack.push_back(place(std::move(container)));
        } else if (_booksDepth > 0 && _depth == _booksDepth && container.is_object()) {
            _book = std::move(container);
            _values = 1;
            _stack.push_back(&_book);
        } else {
            if (_depth == 0) {
                _topIsObject = container.is_object();
                if (container.is_array()) {
                    _booksDepth = 1;
                    _found = true;
                }
            } else if (_depth == 1 && _booksNext && container.is_array()) {
                _booksDepth = 2;
                _found = true;
            }
            if (_depth == 1) _booksNext = false;
        }
        ++_depth;
        return true;
    }

    bool close() {
        --_depth;
        if (_stack.empty()) {
            // The list is read: what follows it is not needed.
            if (_booksDepth > 0 && _depth + 1 == _booksDepth) _booksDepth = -1;
            return true;
        }
        _stack.pop_back();
        if (!_stack.empty()) return true;
        const bool more = _take(_book);
        _book = json();
        return more;
    }

    const size_t _maxBookValues;
    Take _take;
    int _depth = 0;
    int _booksDepth = 0;  // the depth of the list's elements; -1 once the list has ended
    bool _topIsObject = false;
    bool _booksNext = false;
    bool _found = false;
    bool _malformed = false;
    bool _bookTooLarge = false;
    json _book;
    std::vector<json*> _stack;
    std::string _key;
    size_t _values = 0;
};

// The operations of one delta page; one that cannot be read is left out, and `wellFormed` then
// turns false (an operation of another kind is no fault: it is not ours to know).
std::optional<std::vector<CatalogOperation>> readOperations(const json& body, bool& wellFormed) {
    const auto ops = body.find("operations");
    if (ops == body.end() || !ops->is_array()) return std::nullopt;
    std::vector<CatalogOperation> out;
    wellFormed = true;
    for (const json& op : *ops) {
        if (!op.is_object() || !op.contains("op") || !op["op"].is_string()) {
            wellFormed = false;
            continue;
        }
        const std::string kind = op["op"].get<std::string>();
        if (kind == "delete") {
            const auto id = op.find("book_id");
            if (id != op.end() && id->is_string()) {
                out.push_back({true, id->get<std::string>(), nullptr});
            } else if (id != op.end() && id->is_number_integer()) {
                out.push_back({true, std::to_string(id->get<int64_t>()), nullptr});
            } else {
                wellFormed = false;
            }
        } else if (kind == "upsert") {
            const auto book = op.find("book");
            if (book != op.end() && book->is_object()) {
                out.push_back({false, "", &*book});
            } else {
                wellFormed = false;
            }
        }
    }
    return out;
}

template <typename Work>
auto peersWrite(Runtime& rt, Work&& work) {
    auto db = rt.database();
    DbSession session = db->session();
    Transaction tx(session);
    PeersStore store(session, utcNowText);
    auto result = work(store);
    tx.commit();
    return result;
}

// This library's signature on a read of `peer` (peer_auth.h).
std::map<std::string, std::string> signedRead(Runtime& rt, const PeerRecord& peer, const std::string& target) {
    std::map<std::string, std::string> out;
    for (auto& [name, value] : signedPeerHeaders(*rt.database(), peer, "GET", target)) out.emplace(name, std::move(value));
    return out;
}

// Ends a write that must not be kept; its transaction rolls back.
struct AbandonedWrite {};

// The time left to the whole sync, and the limits of the next exchange within it.
class SyncTime final {
public:
    explicit SyncTime(const CatalogSyncLimits& limits) : _limits(limits), _end(Clock::now() + limits.syncDeadline) {}

    // The limits of an exchange of at most `deadline`; nothing once the sync's time is up.
    std::optional<net::PeerLimits> exchange(std::chrono::milliseconds deadline, size_t maxBody) const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(_end - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        return net::PeerLimits{.total = std::min(deadline, left), .maxBodyBytes = maxBody, .cancel = _limits.cancel};
    }
    bool over() const { return Clock::now() >= _end; }
    bool cancelled() const { return _limits.cancel && _limits.cancel->load(); }
    // Why an exchange did not answer: the sync's own end when that is what cut it off.
    std::string failure(const net::PeerReply& reply) const {
        if (cancelled()) return "the sync was cancelled";
        if (over()) return overText();
        return reply.error;
    }
    std::string overText() const {
        return "peer took too long: a sync ends after " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(_limits.syncDeadline).count()) + " s";
    }

private:
    const CatalogSyncLimits& _limits;
    const Clock::time_point _end;
};

std::string tooManyBooks(const CatalogSyncLimits& limits) {
    return "peer catalogue holds more than " + std::to_string(limits.maxBooks) + " books";
}

// One page of the peer's changes since `cursor`, as the peer answered it.
struct DeltaPage {
    enum class Got { Page, Expired, Status, Unreadable, NoAnswer };
    Got got = Got::NoAnswer;
    int status = 0;
    std::string error;                     // NoAnswer: why
    std::optional<int64_t> expiredCursor;  // Expired: the peer's cursor now, when it said
    json body;                             // Page: what `ops` point into
    std::vector<CatalogOperation> ops;
    int64_t next = 0;
    bool hasMore = false;
    bool wellFormed = true;  // every operation and "has_more" could be read
};

void readDeltaPage(Runtime& rt, const PeerRecord& peer, const net::PeerUrl& url, int64_t cursor, const CatalogSyncLimits& limits,
                   const SyncTime& time, CatalogSync& out, DeltaPage& page) {
    const std::string target = "/api/books?owned_only=true&since=" + std::to_string(cursor);
    const auto exchange = time.exchange(limits.peerDeadline, limits.maxDeltaBytes);
    if (!exchange) {
        page.error = time.overText();
        return;
    }
    const net::PeerReply reply = net::peerGet(url, target, *exchange, signedRead(rt, peer, target));
    if (!reply.answered) {
        page.error = time.failure(reply);
        return;
    }
    out.bytes += reply.body.size();
    page.status = reply.status;
    if (reply.status == 410) {
        page.got = DeltaPage::Got::Expired;
        page.expiredCursor = net::integerHeader(reply, "x-catalog-cursor");
        return;
    }
    page.got = reply.status == 200 ? DeltaPage::Got::Unreadable : DeltaPage::Got::Status;
    if (reply.status != 200) return;
    page.body = parseCounted(reply.body, limits.maxDeltaBytes, limits.maxPageValues);
    if (!page.body.is_object()) return;
    auto ops = readOperations(page.body, page.wellFormed);
    const auto latest = page.body.find("latest_cursor");
    if (!ops || latest == page.body.end() || !latest->is_number_integer()) return;
    const auto more = page.body.find("has_more");
    if (more != page.body.end() && !more->is_boolean()) page.wellFormed = false;
    page.got = DeltaPage::Got::Page;
    page.ops = std::move(*ops);
    page.next = latest->get<int64_t>();
    page.hasMore = more != page.body.end() && more->is_boolean() && more->get<bool>();
}

// Applies a page to the copy and moves its cursor on; false when the copy would hold more than
// the limit, and then nothing is kept.
bool keepDeltaPage(Runtime& rt, const PeerRecord& peer, const DeltaPage& page, const CatalogSyncLimits& limits, int& applied,
                   int64_t* books = nullptr) {
    try {
        applied += peersWrite(rt, [&](PeersStore& s) {
            const int n = s.applyOperations(peer.id, page.ops);
            const int64_t count = s.bookCount(peer.id);
            if (count > limits.maxBooks) throw AbandonedWrite{};
            if (books) *books = count;
            s.setDeltaCursor(peer.id, page.next);
            s.markSeen(peer.id);
            return n;
        });
    } catch (const AbandonedWrite&) {
        return false;
    }
    return true;
}

enum class DeltaEnd { Done, Expired, FullRead, Failed };

// The delta road. `applied` tells whether anything was written before it ended.
// `books` is the copy's count after the last page kept.
DeltaEnd deltaRoad(Runtime& rt, const PeerRecord& peer, const net::PeerUrl& url, const CatalogSyncLimits& limits,
                   const SyncTime& time, CatalogSync& out, bool& applied, int64_t& books) {
    int64_t cursor = *peer.deltaCursor;
    for (out.deltaRounds = 0; out.deltaRounds < limits.maxDeltaRounds;) {
        ++out.deltaRounds;
        DeltaPage page;
        readDeltaPage(rt, peer, url, cursor, limits, time, out, page);
        if (page.got == DeltaPage::Got::NoAnswer) {
            out.error = page.error;
            return DeltaEnd::Failed;
        }
        if (page.got == DeltaPage::Got::Expired) return DeltaEnd::Expired;
        if (page.got != DeltaPage::Got::Page) return DeltaEnd::FullRead;
        // A page that claims more without moving the cursor would be asked for again and again.
        if (page.hasMore && page.next <= cursor) return DeltaEnd::FullRead;
        int kept = 0;
        if (!keepDeltaPage(rt, peer, page, limits, kept, &books)) {
            out.error = tooManyBooks(limits);
            return DeltaEnd::Failed;
        }
        applied = applied || !page.ops.empty();
        if (!page.hasMore) return DeltaEnd::Done;
        cursor = page.next;
    }
    return DeltaEnd::FullRead;
}

// What the peer wants, which it tells only the libraries it is connected to. Kept as it was when
// the peer does not answer it (an older core, or one that no longer counts this one a peer).
// Whether they changed.
bool syncPeerWishes(Runtime& rt, const PeerRecord& peer, const net::PeerUrl& url, const CatalogSyncLimits& limits,
                    const SyncTime& time) {
    std::string self;
    {
        auto db = rt.database();
        DbSession session = db->session();
        self = meta::read(session, meta::kLibraryUuid).value_or("");
    }
    if (self.empty()) return false;
    const std::string target = "/api/peers/wishlist?library_uuid=" + self;
    const auto exchange = time.exchange(limits.peerDeadline, limits.maxDeltaBytes);
    if (!exchange) return false;
    const net::PeerReply reply = net::peerGet(url, target, *exchange, signedRead(rt, peer, target));
    if (!reply.answered || reply.status != 200) return false;
    const json body = parseCounted(reply.body, limits.maxDeltaBytes, limits.maxPageValues);
    if (!body.is_object() || !body.contains("books") || !body["books"].is_array()) return false;
    std::vector<std::pair<std::string, std::string>> wishes;
    for (const json& b : body["books"]) {
        if (!b.is_object() || !b.contains("isbn") || !b["isbn"].is_string()) continue;
        const auto title = b.find("title");
        wishes.emplace_back(b["isbn"].get<std::string>(),
                            title != b.end() && title->is_string() ? title->get<std::string>() : std::string());
    }
    return peersWrite(rt, [&](PeersStore& s) { return s.replaceWishes(peer.id, wishes); });
}

// Replaces the peer's copy with the catalogue in `text`, book by book as it is parsed; the copy
// stays as it was when the text is refused. Why it was refused, or empty.
std::string storeFullRead(Runtime& rt, const PeerRecord& peer, const std::string& text, const std::optional<int64_t>& cursor,
                          const std::optional<std::string>& etag, const CatalogSyncLimits& limits, const SyncTime& time) {
    const std::string refusal = corewire::jsonBoundsError(text, corewire::JsonLimits{.maxBytes = limits.maxFullBytes});
    if (!refusal.empty()) return "peer sent an unreadable catalogue: " + refusal;
    std::string why;
    try {
        peersWrite(rt, [&](PeersStore& s) {
            const std::string at = s.clearBooks(peer.id);
            int64_t read = 0;
            CatalogueReader reader(limits.maxBookValues, [&](json& book) {
                if (++read > limits.maxBooks) {
                    why = tooManyBooks(limits);
                    return false;
                }
                if (read % 1000 == 0 && (time.cancelled() || time.over())) {
                    why = time.cancelled() ? "the sync was cancelled" : time.overText();
                    return false;
                }
                s.addBook(peer.id, book, at);
                return true;
            });
            if (!json::sax_parse(text, &reader) || !reader.found()) {
                if (why.empty() && reader.bookTooLarge()) {
                    why = "peer sent an unreadable catalogue: a book holds more than " +
                          std::to_string(limits.maxBookValues) + " values";
                }
                if (why.empty()) why = "peer sent no catalogue";
                throw AbandonedWrite{};
            }
            s.finishFullRead(peer.id, cursor, etag, at);
            return 0;
        });
    } catch (const AbandonedWrite&) {
        return why;
    }
    return {};
}

}  // namespace

CatalogDelta applyPeerCatalogDelta(Runtime& rt, const PeerRecord& peer, const CatalogSyncLimits& limits) {
    CatalogDelta out;
    const auto url = net::parsePeerUrl(peer.url);
    if (!url) {
        out.error = "no_address";
        return out;
    }
    if (!peer.deltaCursor) {
        out.end = CatalogDelta::End::ResetRequired;
        return out;
    }
    const SyncTime time(limits);
    CatalogSync exchanged;
    int64_t cursor = *peer.deltaCursor;
    for (int round = 0; round < limits.maxDeltaRounds; ++round) {
        DeltaPage page;
        readDeltaPage(rt, peer, *url, cursor, limits, time, exchanged, page);
        switch (page.got) {
            case DeltaPage::Got::NoAnswer:
                out.error = "unreachable";
                return out;
            case DeltaPage::Got::Expired:
                out.end = CatalogDelta::End::ResetRequired;
                if (page.expiredCursor && *page.expiredCursor > 0) out.resetCursor = page.expiredCursor;
                return out;
            case DeltaPage::Got::Status:
                out.error = "status_" + std::to_string(page.status);
                return out;
            case DeltaPage::Got::Unreadable:
                out.error = "bad_reply";
                return out;
            case DeltaPage::Got::Page:
                break;
        }
        if (!page.wellFormed) {
            out.error = "bad_reply";
            return out;
        }
        if (!keepDeltaPage(rt, peer, page, limits, out.applied)) {
            out.error = tooManyBooks(limits);
            return out;
        }
        // A cursor that does not advance would repeat the same page.
        if (!page.hasMore || page.next <= cursor) break;
        cursor = page.next;
    }
    out.end = out.applied == 0 ? CatalogDelta::End::Unchanged : CatalogDelta::End::Applied;
    if (out.applied > 0) rt.streams().emitCatalogChanged({peer.libraryUuid.value_or(""), static_cast<int32_t>(peer.id), true});
    return out;
}

CatalogSync syncPeerCatalog(Runtime& rt, const PeerRecord& peer, const CatalogSyncLimits& limits) {
    CatalogSync out;
    const SyncTime time(limits);
    const auto url = net::parsePeerUrl(peer.url);
    if (!url) {
        out.status = 400;
        out.error = "peer has no http address";
        return out;
    }
    bool changed = false;
    std::optional<std::string> etag = peer.catalogEtag;
    // The copy's count once the delta road has kept its last page: not counted again.
    std::optional<int64_t> counted;
    if (peer.deltaCursor && peer.lastSyncedAt) {
        int64_t books = 0;
        const DeltaEnd end = deltaRoad(rt, peer, *url, limits, time, out, changed, books);
        if (end == DeltaEnd::Failed) {
            out.status = 502;
            return out;
        }
        if (end == DeltaEnd::Done) {
            out.ok = true;
            out.mode = "delta";
            counted = books;
        }
        // After a misbehaving delta road the copy may be half-updated: read it all again. After a
        // 410 the full read is revalidated: the etag carries the peer's epoch, so one from an
        // older history never matches.
        if (end == DeltaEnd::FullRead && changed) etag.reset();
    }
    if (!out.ok) {
        std::map<std::string, std::string> headers = signedRead(rt, peer, "/api/books?owned_only=true");
        if (etag) headers.emplace("If-None-Match", *etag);
        const auto exchange = time.exchange(limits.fullReadDeadline, limits.maxFullBytes);
        if (!exchange) {
            out.status = 502;
            out.error = time.overText();
            return out;
        }
        net::PeerReply reply = net::peerGet(*url, "/api/books?owned_only=true", *exchange, headers);
        if (!reply.answered) {
            out.status = 502;
            out.error = time.failure(reply);
            return out;
        }
        out.bytes += reply.body.size();
        const auto cursor = net::integerHeader(reply, "x-catalog-cursor");
        if (reply.status == 304 && etag) {
            peersWrite(rt, [&](PeersStore& s) {
                if (cursor) s.setDeltaCursor(peer.id, *cursor);
                s.markSeen(peer.id);
                return 0;
            });
            out.mode = "not_modified";
        } else if (reply.status == 200) {
            std::optional<std::string> newEtag;
            if (const auto it = reply.headers.find("etag"); it != reply.headers.end()) newEtag = it->second;
            const std::string refused = storeFullRead(rt, peer, reply.body, cursor, newEtag, limits, time);
            reply.body = std::string();
            if (!refused.empty()) {
                out.status = 502;
                out.error = refused;
                return out;
            }
            changed = true;
            out.mode = "full";
        } else {
            out.status = 502;
            out.error = "peer answered " + std::to_string(reply.status);
            return out;
        }
    }
    if (counted) {
        out.books = *counted;
    } else {
        auto db = rt.database();
        DbSession session = db->session();
        out.books = PeersStore(session, utcNowText).bookCount(peer.id);
    }
    if (syncPeerWishes(rt, peer, *url, limits, time)) changed = true;
    if (changed) rt.streams().emitCatalogChanged({peer.libraryUuid.value_or(""), static_cast<int32_t>(peer.id), true});
    out.ok = true;
    return out;
}

}  // namespace core::http
