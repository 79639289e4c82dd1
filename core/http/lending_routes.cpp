// Contacts, loans and sales over HTTP, over the address book, loan and copy stores.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "account_route_parts.h"
#include "core/db/books_store.h"
#include "core/db/contacts_store.h"
#include "core/db/copies_store.h"
#include "core/db/database.h"
#include "core/db/loans_store.h"
#include "core/db/sales_store.h"
#include "json_or_null.h"
#include "json_util.h"
#include "library_loans.h"
#include "route_db.h"
#include "route_table.h"

namespace core::http {

using corewire::CoreContact;
using corewire::CoreLoan;
using nlohmann::json;

namespace {

// Empty optionals go out as null, so a reader finds the same keys for every contact. The keys are
// also the ones contactFromJson reads, except `id`, which an update takes from the path.
json contactJson(const CoreContact& c) {
    return {{"id", orNull(c.id)},
            {"type", c.contactType},
            {"name", c.name},
            {"first_name", orNull(c.firstName)},
            {"email", orNull(c.email)},
            {"phone", orNull(c.phone)},
            {"address", orNull(c.address)},
            {"street_address", orNull(c.streetAddress)},
            {"postal_code", orNull(c.postalCode)},
            {"city", orNull(c.city)},
            {"country", orNull(c.country)},
            {"latitude", orNull(c.latitude)},
            {"longitude", orNull(c.longitude)},
            {"notes", orNull(c.notes)},
            {"user_id", orNull(c.userId)},
            {"library_owner_id", orNull(c.libraryOwnerId)},
            {"is_active", c.isActive}};
}

// The one loan id goes out under both `id` and `uuid`; a change to either has to keep the two
// equal.
json loanJson(const CoreLoan& l) {
    return {{"id", l.id},           {"uuid", l.id},
            {"copy_id", l.copyId},  {"contact_id", l.contactId},
            {"library_id", l.libraryId}, {"loan_date", l.loanDate},
            {"due_date", l.dueDate}, {"return_date", orNull(l.returnDate)},
            {"status", l.status},   {"notes", orNull(l.notes)},
            {"contact_name", l.contactName}, {"book_title", l.bookTitle},
            {"book_id", orNull(l.bookId)}, {"cover_url", orNull(l.coverUrl)},
            {"isbn", orNull(l.isbn)}};
}

// A contact from the request's snake_case map, every present key checked.
CoreContact contactFromJson(const json& body, std::optional<std::string> id) {
    // Only `value` of each field is used, never `present`, so a key left out and a key sent as
    // null give the same contact. An update is therefore a full replacement: a body without
    // `email` hands the store a contact without one.
    CoreContact c;
    c.id = std::move(id);
    // `type` wins over `contact_type`, and "borrower" applies when both are absent or null:
    // {"contact_type": "library"} gives "library", {} gives "borrower".
    auto type = textField(body, "type").value;
    if (!type) type = textField(body, "contact_type").value;
    c.contactType = type.value_or("borrower");
    c.name = textField(body, "name").value.value_or("");
    c.firstName = textField(body, "first_name").value;
    c.email = textField(body, "email").value;
    c.phone = textField(body, "phone").value;
    c.address = textField(body, "address").value;
    c.streetAddress = textField(body, "street_address").value;
    c.postalCode = textField(body, "postal_code").value;
    c.city = textField(body, "city").value;
    c.country = textField(body, "country").value;
    c.latitude = numberField(body, "latitude").value;
    c.longitude = numberField(body, "longitude").value;
    c.notes = textField(body, "notes").value;
    c.userId = int32Field(body, "user_id").value;
    c.libraryOwnerId = int32Field(body, "library_owner_id").value;
    // Absent or null means active, on an update as well as on a create.
    c.isActive = boolField(body, "is_active").value.value_or(true);
    return c;
}

// An id sent as a text or a number ("used as text").
std::optional<std::string> idField(const json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    // The number 42 and the text "42" give the same id; 1.5, true, lists and objects fall through
    // to the 400.
    if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
    throw badRequest(std::string(key) + " must be a string or an integer");
}

// Missing, null and "" all answer "is required", while a wrong type already gets its own 400 from
// textField. The form of the text is not checked here, so the loan dates pass through as sent.
std::string requiredNonEmptyText(const json& body, const char* key) {
    const auto v = textField(body, key).value;
    if (!v || v->empty()) throw badRequest(std::string(key) + " is required");
    return *v;
}

// An absent or empty parameter means no filter; anything else has to be a whole 32-bit integer.
std::optional<int32_t> queryInt(const Request& req, const char* key) {
    const auto text = req.param(key);
    if (!text || text->empty()) return std::nullopt;
    try {
        size_t used = 0;
        const long v = std::stol(*text, &used);
        // stol stops at the first character that is no digit: "12abc" gives 12 with `used` 3
        // against a size of 5 and is refused. The exception thrown here, like stol's own for "abc"
        // or a number too long, is caught just below and becomes the 400.
        if (used != text->size() || v < INT32_MIN || v > INT32_MAX) throw std::out_of_range(key);
        return static_cast<int32_t>(v);
    } catch (const std::exception&) {
        throw badRequest(std::string(key) + " must be an integer");
    }
}

void listContacts(Runtime& rt, const Request& req, Response& res) {
    const auto libraryId = queryInt(req, "library_id");
    const auto type = req.param("type");
    const auto isbn = req.param("book_isbn");
    readingStore<ContactsStore>(rt, [&](ContactsStore& store) {
        // The ISBN lookup takes no other filter, so library and type are applied in the loop
        // below; without an ISBN the store gets both and the loop keeps all it returns.
        const auto contacts = isbn && !isbn->empty() ? store.listHoldingIsbn(*isbn) : store.list(libraryId, type);
        json list = json::array();
        for (const auto& c : contacts) {
            // Both sides of the library comparison are optionals, so a contact without an owner
            // differs from any requested library and is left out.
            if (isbn && !isbn->empty() && ((libraryId && c.libraryOwnerId != libraryId) || (type && c.contactType != *type))) {
                continue;
            }
            json item = contactJson(c);
            if (isbn && !isbn->empty()) item["has_book"] = true;
            list.push_back(std::move(item));
        }
        sendJson(res, 200, {{"contacts", list}});
    });
}

void getContact(Runtime& rt, const Request& req, Response& res) {
    // Group 1 is the id segment captured by the route's pattern; the update, delete and return
    // handlers take their id the same way.
    readingStore<ContactsStore>(rt, [&](ContactsStore& store) {
        sendJson(res, 200, {{"contact", contactJson(store.get(req.matches.at(1)))}});
    });
}

void createContact(Runtime& rt, const Request& req, Response& res) {
    const CoreContact contact = contactFromJson(parseObjectBody(req.body), std::nullopt);
    // The body is parsed and checked before the store is opened for writing. The reply is built
    // from what the store returns, because the parsed contact has no id yet.
    const CoreContact stored = writingStore<ContactsStore>(rt, [&](ContactsStore& store) { return store.create(contact); });
    sendJson(res, 201, {{"contact", contactJson(stored)}, {"message", "Contact created successfully"}});
}

void updateContact(Runtime& rt, const Request& req, Response& res) {
    const CoreContact contact = contactFromJson(parseObjectBody(req.body), req.matches.at(1));
    const CoreContact stored = writingStore<ContactsStore>(rt, [&](ContactsStore& store) { return store.update(contact); });
    sendJson(res, 200, {{"contact", contactJson(stored)}, {"message", "Contact updated successfully"}});
}

void deleteContact(Runtime& rt, const Request& req, Response& res) {
    const std::string id = req.matches.at(1);
    writingStore<ContactsStore>(rt, [&](ContactsStore& store) {
        // An id the store does not find skips the loan check, which leaves the answer for an
        // unknown contact to remove(). The 409 is thrown before anything is removed.
        if (store.find(id) && store.hasActiveLoan(id)) throw HttpError(409, "Contact has an active loan: " + id);
        store.remove(id);
    });
    sendJson(res, 200, {{"message", "Contact deleted successfully"}});
}

void listLoans(Runtime& rt, const Request& req, Response& res) {
    auto status = req.param("status");
    // "?status=" counts as no filter; passed on as it is, the store would be asked for loans with
    // an empty status.
    if (status && status->empty()) status.reset();
    readingStore<LoansStore>(rt, [&](LoansStore& store) {
        json list = json::array();
        for (const auto& l : store.list(status)) list.push_back(loanJson(l));
        sendJson(res, 200, {{"loans", list}});
    });
}

void createLoan(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    NewLoan loan;
    // Both ids are read before either is required, so a contact_id of the wrong type is reported
    // even when copy_id is missing too.
    const auto copyId = idField(body, "copy_id");
    const auto contactId = idField(body, "contact_id");
    if (!copyId) throw badRequest("copy_id is required");
    if (!contactId) throw badRequest("contact_id is required");
    loan.copyId = *copyId;
    loan.contactId = *contactId;
    loan.libraryId = int32Field(body, "library_id").value.value_or(0);
    loan.loanDate = requiredNonEmptyText(body, "loan_date");
    loan.dueDate = requiredNonEmptyText(body, "due_date");
    loan.notes = textField(body, "notes").value;
    const std::string id = writingStore<LoansStore>(rt, [&](LoansStore& store) { return store.create(loan); });
    sendJson(res, 201, {{"loan", {{"id", id}}}, {"message", "Loan created successfully"}});
}

void returnLoan(Runtime& rt, const Request& req, Response& res) {
    // Goes through markLoanReturned and not straight to the loans store, because a loan to a
    // connected library also has a borrow request to close and a peer to tell. The answer is 200
    // whether or not that peer could be reached.
    markLoanReturned(rt, req.matches.at(1));
    sendJson(res, 200, {{"message", "Loan returned successfully"}});
}

void salesStatistics(Runtime& rt, const Request&, Response& res) {
    const SalesTotals totals = readingStore<SalesStore>(rt, [](SalesStore& store) { return store.totals(); });
    const int64_t count = totals.count;
    const double total = totals.revenue;
    // Both names of the count: readers of either shape find it.
    sendJson(res, 200, {{"total_sales", count},
                        {"sales_count", count},
                        {"total_revenue", total},
                        {"average_price", count > 0 ? total / static_cast<double>(count) : 0.0}});
}

void recordSale(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const auto copyId = idField(body, "copy_id");
    if (!copyId) throw badRequest("copy_id is required");
    const auto price = numberField(body, "sale_price").value;
    if (!price) throw badRequest("sale_price is required");
    // Zero passes, so a copy given away can be recorded as a sale.
    if (*price < 0) throw badRequest("sale_price must not be negative");
    const auto contactId = idField(body, "contact_id");
    const auto notes = textField(body, "notes").value;
    // The copy turns sold and the sale is written in one transaction.
    auto db = rt.database();
    DbSession s = db->session();
    Transaction tx(s);
    CopiesStore copies(s, utcNowText);
    CopyRecord copy = copies.get(*copyId);
    // Both checks run inside the transaction that writes, on the copy just read from it. A refusal
    // leaves before commit(), with neither the copy nor the sale written.
    if (copy.status == "sold") throw HttpError(409, "Copy is already sold: " + *copyId);
    if (copies.isLent(*copyId)) throw HttpError(409, "Copy is currently lent: " + *copyId);
    copy.status = "sold";
    // The price is stored on the copy and again in the sale record, so the two agree only as long
    // as both writes stay in this function.
    copy.price = *price;
    copies.update(*copyId, copy);
    const SaleRecord sale = SalesStore(s, utcNowText).record(*copyId, copy.bookId, contactId, *price, notes);
    tx.commit();
    // The reply comes after the commit, so a 201 is not prepared for a sale that failed to commit.
    sendJson(res, 201, {{"sale", {{"id", sale.id}, {"copy_id", sale.copyId}, {"sale_price", sale.price},
                                  {"contact_id", orNull(sale.contactId)}, {"notes", orNull(sale.notes)},
                                  {"sold_at", sale.soldAt}}},
                        {"message", "Sale recorded successfully"}});
}

}  // namespace

// Reads are registered under guarded and changes under `refusing`. The id has to stay the first
// group of a pattern, since handlers read matches.at(1): "/api/loans/7/return" gives "7". The
// group stops at a slash, so it holds one path segment.
void registerLendingRoutes(RouteTable& table) {
    table.add(Method::Get, "/api/contacts", Exposure::LoopbackOnly, guarded<listContacts>);
    table.add(Method::Get, "/api/contacts/([^/]+)", Exposure::LoopbackOnly, guarded<getContact>);
    table.add(Method::Post, "/api/contacts", Exposure::LoopbackOnly, refusing<createContact>);
    table.add(Method::Put, "/api/contacts/([^/]+)", Exposure::LoopbackOnly, refusing<updateContact>);
    table.add(Method::Delete, "/api/contacts/([^/]+)", Exposure::LoopbackOnly, refusing<deleteContact>);
    table.add(Method::Get, "/api/loans", Exposure::LoopbackOnly, guarded<listLoans>);
    table.add(Method::Post, "/api/loans", Exposure::LoopbackOnly, refusing<createLoan>);
    table.add(Method::Post, "/api/loans/([^/]+)/return", Exposure::LoopbackOnly, refusing<returnLoan>);
    table.add(Method::Get, "/api/statistics/sales", Exposure::LoopbackOnly, guarded<salesStatistics>);
    table.add(Method::Post, "/api/sales", Exposure::LoopbackOnly, refusing<recordSale>);
}

}  // namespace core::http
