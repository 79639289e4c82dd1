/*
 * Carries the app's lending work (contacts, loans, borrowed copies, sales and loan requests to
 * peers) to a server as HTTP requests and turns the JSON answers into the app's models. Each
 * request ends up in _sendOver, which turns a failed connection or an unaccepted status into a
 * BackendError; _send is its short form over the main transport. The calling method then checks
 * the shape of the JSON and refuses a wrong one with refuseLendingReply, so callers meet one kind
 * of error for both. Loan offers travel over _peerOffers, the rest over _transport. Operations
 * without a route answer with nothing or throw Unsupported. No state is kept between calls, so
 * their order is free.
 */
#include "backends/http_lending_backend.h"

#include <chrono>

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

#include "backends/backend_error.h"
#include "backends/http_backend_json.h"
#include "models/book.h"
#include "models/contact.h"
#include "models/copy.h"
#include "models/loan.h"
#include "services/api_service_account_json.h"

namespace {

using http_backend::objectOf;
using http_backend::request;
using http_backend::segment;

// For the calls that wait on a peer's decision. With the plain success test a 409 would end as an
// exception in _sendOver, and its body could not be read as an answer.
bool lendingAnswerOr409(int status) { return isSuccessStatus(status) || status == 409; }

QString contactPath(const QString& id) { return QStringLiteral("/api/contacts/") + segment(id); }

// Absent text becomes JSON null, so the key stays in the body. Text that is present but empty is
// sent as an empty string, not as null.
QJsonValue lendingTextOrNull(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(); }

// The core's own text of a refusal, when it sent one.
QString lendingReplyText(const HttpResponse& reply) {
    const QJsonObject o = objectOf(reply);
    // The first key holding a non-empty string wins; an object or a number under it is passed
    // over. With {"error": "", "detail": "Copy is on loan"} the result is "Copy is on loan".
    for (const char* key : {"error", "detail", "message"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString() && !v.toString().isEmpty()) return v.toString();
    }
    // An empty result tells refuseLendingReply to use the wording of the method that called it.
    return QString();
}

// Throws on every path, so callers go on using the reply after the call without a branch of their
// own. A 404 gives NotFound and a 409 gives Refused. All statuses outside 400 to 499 give
// Unavailable, and that includes a 200 whose JSON has the wrong shape.
[[noreturn]] void refuseLendingReply(const HttpResponse& reply, const QString& what) {
    const int status = reply.statusCode;
    const BackendError::Kind kind = status == 404                  ? BackendError::Kind::NotFound
                                    : status >= 400 && status < 500 ? BackendError::Kind::Refused
                                                                    : BackendError::Kind::Unavailable;
    // The server's own words go before the caller's. Without them a 500 on the loan list reads
    // "GET /api/loans failed (status: 500)".
    const QString text = lendingReplyText(reply);
    throw BackendError(kind, text.isEmpty() ? QStringLiteral("%1 (status: %2)").arg(what).arg(status) : text, status);
}

// The contact under "contact" of a reply of `status` (or 201 for a creation).
Contact contactOfReply(const HttpResponse& reply, const QString& what) {
    const QJsonValue contact = objectOf(reply).value(QStringLiteral("contact"));
    // A missing key gives an undefined value, which is no object either, so a successful status
    // without a contact is refused instead of yielding a blank contact.
    if (!contact.isObject()) refuseLendingReply(reply, what);
    return Contact::fromJson(contact.toObject());
}

// The contact as the core's routes take it: snake_case, without its id.
QJsonObject contactBody(const Contact& contact) {
    QJsonObject body = contact.toJson();
    // The server takes the id of an update from the path, and a new contact has none to send yet.
    body.remove(QStringLiteral("id"));
    body.remove(QStringLiteral("has_book"));
    return body;
}

}  // namespace

// Without an expected status any success status passes. With 200 expected even a 201 or a 204 is
// refused, so a route that starts to answer with another code needs its call changed here.
QCoro::Task<HttpResponse> HttpLendingBackend::_send(HttpRequest r, std::optional<int> expected) {
    std::function<bool(int)> accepted = [expected](int status) {
        return expected ? status == *expected : isSuccessStatus(status);
    };
    co_return co_await _sendOver(_transport, std::move(r), std::move(accepted));
}

// Transport, request and rule are taken by value because this is a coroutine: its frame must own
// them while the request is under way. References could outlive what they point to.
QCoro::Task<HttpResponse> HttpLendingBackend::_sendOver(Backends::Send transport, HttpRequest r,
                                                        std::function<bool(int)> accepted) {
    // Put together before the request is moved away below, since method and path are needed for
    // the error texts afterwards.
    const QString what = QStringLiteral("%1 %2 failed").arg(QString::fromLatin1(r.method), r.path);
    // Every answer comes back here: which statuses count is each call's own rule.
    r.acceptStatus = [](int) { return true; };
    // When the try block is left normally, exactly one of these two is set. An exception other
    // than HttpError goes on to the caller unchanged.
    std::optional<HttpResponse> reply;
    std::optional<QString> unreachable;
    try {
        reply = co_await transport(std::move(r));
    } catch (const HttpError& e) {
        // An HttpError that carries a response is still an answer, so it is judged by the caller's
        // rule below like one returned normally.
        if (e.response()) {
            reply = *e.response();
        } else {
            // No answer came at all. The cause is preferred as text, with the exception's general
            // message in its place when the cause is empty.
            unreachable = e.cause().isEmpty() ? QString::fromUtf8(e.what()) : e.cause();
        }
    }
    if (unreachable) throw BackendError(BackendError::Kind::Unavailable, what + QStringLiteral(": ") + *unreachable);
    // From here on the reply has a status the caller asked for; the shape of its body is still
    // unchecked.
    if (!accepted(reply->statusCode)) refuseLendingReply(*reply, what);
    co_return std::move(*reply);
}

// A filter is added to the query only when it is set, so a call without arguments asks for the
// contacts unfiltered.
QCoro::Task<QList<Contact>> HttpLendingBackend::getContacts(std::optional<QString> type, std::optional<int> libraryId,
                                                            std::optional<QString> bookIsbn) {
    HttpRequest r = request("GET", QStringLiteral("/api/contacts"));
    if (libraryId) r.query.append({QStringLiteral("library_id"), QString::number(*libraryId)});
    if (type) r.query.append({QStringLiteral("type"), *type});
    if (bookIsbn) r.query.append({QStringLiteral("book_isbn"), *bookIsbn});
    const HttpResponse reply = co_await _send(std::move(r), 200);
    const QJsonValue list = objectOf(reply).value(QStringLiteral("contacts"));
    // A reply without the "contacts" key is an error, while an empty list is a valid answer and
    // gives an empty result.
    if (!list.isArray()) refuseLendingReply(reply, QStringLiteral("the contact list is not a JSON list"));
    QList<Contact> out;
    // An entry that is no object is read as an empty object and still adds a contact, so the
    // result has as many items as the list.
    for (const QJsonValue& e : list.toArray()) out.append(Contact::fromJson(e.toObject()));
    co_return out;
}

// An unknown id normally shows as a 404, which _send has already turned into NotFound. The text
// below serves for a 200 that holds no contact.
QCoro::Task<Contact> HttpLendingBackend::getContact(QString id) {
    HttpRequest r = request("GET", contactPath(id));
    const HttpResponse reply = co_await _send(std::move(r), 200);
    co_return contactOfReply(reply, QStringLiteral("Contact not found"));
}

QCoro::Task<Contact> HttpLendingBackend::createContact(Contact contact) {
    HttpRequest r = request("POST", QStringLiteral("/api/contacts"), contactBody(contact));
    const HttpResponse reply = co_await _send(std::move(r));
    // _send lets any success status through, and this narrows it to the two that can bring the new
    // contact. A 204, for example, is refused here.
    if (reply.statusCode != 200 && reply.statusCode != 201) refuseLendingReply(reply, QStringLiteral("Failed to create contact"));
    co_return contactOfReply(reply, QStringLiteral("Failed to create contact"));
}

QCoro::Task<Contact> HttpLendingBackend::updateContact(Contact contact) {
    // The path is the one place where the id travels, as contactBody takes it out of the body. The
    // contact must therefore carry its id when it comes here.
    HttpRequest r = request("PUT", contactPath(contact.id().value_or(QString())), contactBody(contact));
    const HttpResponse reply = co_await _send(std::move(r), 200);
    co_return contactOfReply(reply, QStringLiteral("Failed to update contact"));
}

QCoro::Task<> HttpLendingBackend::deleteContact(QString id) {
    HttpRequest r = request("DELETE", contactPath(id));
    // The body is not read: status 200 is the whole confirmation.
    co_await _send(std::move(r), 200);
}

QCoro::Task<QList<Loan>> HttpLendingBackend::getLoans(std::optional<QString> status) {
    HttpRequest r = request("GET", QStringLiteral("/api/loans"));
    if (status) r.query.append({QStringLiteral("status"), *status});
    const HttpResponse reply = co_await _send(std::move(r), 200);
    const QJsonValue list = objectOf(reply).value(QStringLiteral("loans"));
    // A reply without "loans" is refused, so a caller can take an empty result as "no loans".
    if (!list.isArray()) refuseLendingReply(reply, QStringLiteral("the loan list is not a JSON list"));
    QList<Loan> out;
    for (const QJsonValue& e : list.toArray()) out.append(Loan::fromJson(e.toObject()));
    co_return out;
}

QCoro::Task<QString> HttpLendingBackend::createLoan(NewLoan loan) {
    // Absent notes are sent as null; the other values go out as the caller gave them.
    const QJsonObject body{{QStringLiteral("copy_id"), loan.copyId},
                           {QStringLiteral("contact_id"), loan.contactId},
                           {QStringLiteral("library_id"), loan.libraryId},
                           {QStringLiteral("loan_date"), loan.loanDate},
                           {QStringLiteral("due_date"), loan.dueDate},
                           {QStringLiteral("notes"), lendingTextOrNull(loan.notes)}};
    HttpRequest r = request("POST", QStringLiteral("/api/loans"), body);
    const HttpResponse reply = co_await _send(std::move(r));
    const QJsonValue created = objectOf(reply).value(QStringLiteral("loan"));
    // Status and shape are checked together, so both failures carry the same fallback text.
    if ((reply.statusCode != 200 && reply.statusCode != 201) || !created.isObject()) {
        refuseLendingReply(reply, QStringLiteral("Failed to create loan"));
    }
    const QJsonValue id = created.toObject().value(QStringLiteral("id"));
    // The loan exists at this point even if the server named no id. The empty string then means
    // "created, id unknown", not a failure.
    co_return id.isUndefined() || id.isNull() ? QString() : Book::jsonText(id);
}

QCoro::Task<> HttpLendingBackend::returnLoan(QString id) {
    HttpRequest r = request("POST", QStringLiteral("/api/loans/") + segment(id) + QStringLiteral("/return"));
    co_await _send(std::move(r), 200);
}

QCoro::Task<QList<Copy>> HttpLendingBackend::getBorrowedCopies() {
    HttpRequest r = request("GET", QStringLiteral("/api/copies/borrowed"));
    const HttpResponse reply = co_await _send(std::move(r), 200);
    // The body may be the list itself or an object holding it under "loans". A missing body
    // becomes JSON null and is refused below.
    QJsonValue list = reply.body.value_or(QJsonValue());
    if (list.isObject()) list = list.toObject().value(QStringLiteral("loans"));
    if (!list.isArray()) refuseLendingReply(reply, QStringLiteral("the borrowed copies are not a JSON list"));
    QList<Copy> out;
    for (const QJsonValue& e : list.toArray()) {
        // This is a copy of the entry, so filling in the library id leaves the reply as it was.
        QJsonObject item = e.toObject();
        // The copy reader needs an integer library id; borrowed entries may lack one.
        if (!item.contains(QStringLiteral("library_id"))) item.insert(QStringLiteral("library_id"), 0);
        out.append(Copy::fromJson(item));
    }
    co_return out;
}

QCoro::Task<> HttpLendingBackend::recordSale(QString copyId, double salePrice, std::optional<QString> contactId,
                                             std::optional<QString> notes) {
    // Sent as bytes: a QJsonObject would sort the keys.
    static const api_service_json::KeyOrder kSaleOrder{
        {{"copy_id", nullptr}, {"sale_price", nullptr}, {"contact_id", nullptr}, {"notes", nullptr}}};
    // Buyer and notes are optional and go out as null when absent, so the body has the same four
    // keys for each sale.
    const QJsonObject sale{{QStringLiteral("copy_id"), copyId},
                           {QStringLiteral("sale_price"), salePrice},
                           {QStringLiteral("contact_id"), lendingTextOrNull(contactId)},
                           {QStringLiteral("notes"), lendingTextOrNull(notes)}};
    HttpRequest r = request("POST", QStringLiteral("/api/sales"));
    // The bytes follow kSaleOrder: copy_id, sale_price, contact_id, notes. A QJsonObject would
    // write contact_id, copy_id, notes, sale_price. The order table is static, so the pointer to
    // it stays valid.
    r.rawBody = api_service_json::orderedJson(sale, &kSaleOrder);
    // Ready-made bytes do not say what they are, so the type is named by hand.
    r.contentType = "application/json";
    co_await _send(std::move(r));
}

QCoro::Task<SalesStatistics> HttpLendingBackend::getSalesStatistics() {
    HttpRequest r = request("GET", QStringLiteral("/api/statistics/sales"));
    const QJsonObject stats = objectOf(co_await _send(std::move(r)));
    // The count stands under "total_sales" or, in the older shape, "sales_count".
    const QJsonValue count = stats.contains(QStringLiteral("total_sales")) ? stats.value(QStringLiteral("total_sales"))
                                                                          : stats.value(QStringLiteral("sales_count"));
    // A JSON number is read as a double and cut to an int. Missing or non-numeric values read as
    // 0, so an empty object gives zero sales, not an error.
    co_return SalesStatistics{.salesCount = static_cast<int>(count.toDouble()),
                              .totalRevenue = stats.value(QStringLiteral("total_revenue")).toDouble(),
                              .averagePrice = stats.value(QStringLiteral("average_price")).toDouble()};
}

// The core's server keeps the peers' catalogues only in this process: over HTTP there are none.
QCoro::Task<QList<WishlistProvider>> HttpLendingBackend::getWishlistProviders() { co_return QList<WishlistProvider>(); }

// The core server keeps no copies of the peers' catalogues: nobody to name.
QCoro::Task<QList<WishlistProvider>> HttpLendingBackend::getIsbnProviders(QStringList) { co_return QList<WishlistProvider>(); }
QCoro::Task<QList<WishlistSeeker>> HttpLendingBackend::getWishlistSeekers(QString) { co_return QList<WishlistSeeker>(); }

// ---- Loans screen

namespace {

// Text, or absent for any other JSON value.
std::optional<QString> httpBorrowedText(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    // An empty string is kept as text and so differs from an absent value; the cover lookup below
    // tests for both.
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

BorrowedCopy httpBorrowedCopyOf(const QJsonObject& o) {
    BorrowedCopy c;
    // Ids may come as numbers from older servers.
    for (auto [key, field] : {std::pair{"id", &c.id}, std::pair{"book_id", &c.bookId}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString()) {
            *field = v.toString();
        } else if (v.isDouble()) {
            *field = QString::number(v.toInteger());
        }
    }
    c.title = httpBorrowedText(o, "title");
    // The core's server names the book's cover "cover_url".
    c.cover = httpBorrowedText(o, "cover");
    // An empty cover counts as missing. If "cover_url" is absent too, the field ends up absent
    // even when "cover" was an empty string.
    if (!c.cover || c.cover->isEmpty()) c.cover = httpBorrowedText(o, "cover_url");
    c.acquisitionDate = httpBorrowedText(o, "acquisition_date");
    c.notes = httpBorrowedText(o, "notes");
    c.lenderDisplayName = httpBorrowedText(o, "lender_display_name");
    c.borrowDueDate = httpBorrowedText(o, "borrow_due_date");
    return c;
}

// Gives the error back for the caller to throw. In the coroutines below, the co_return after the
// throw is not reached but makes the function a coroutine, so the error appears when the task is
// awaited.
BackendError lendingUnsupported(const char* what) {
    return BackendError(BackendError::Kind::Unsupported, QStringLiteral("%1 is only available over FFI").arg(QLatin1String(what)));
}

}  // namespace

// Reads the same route as getBorrowedCopies but into the loans screen's own type, and is more
// lenient about what the reply lacks.
QCoro::Task<QList<BorrowedCopy>> HttpLendingBackend::getBorrowedCopyEntries() {
    HttpRequest r = request("GET", QStringLiteral("/api/copies/borrowed"));
    const HttpResponse reply = co_await _send(std::move(r), 200);
    QJsonValue list = reply.body.value_or(QJsonValue());
    if (list.isObject()) list = list.toObject().value(QStringLiteral("loans"));
    // An object without "loans" means nothing is borrowed. A null or otherwise wrong value is
    // still refused on the next line.
    if (list.isUndefined()) co_return QList<BorrowedCopy>();
    if (!list.isArray()) refuseLendingReply(reply, QStringLiteral("the borrowed copies are not a JSON list"));
    QList<BorrowedCopy> out;
    for (const QJsonValue& e : list.toArray()) {
        // Entries that are no objects are left out, whereas getBorrowedCopies reads them as empty
        // objects.
        if (e.isObject()) out.append(httpBorrowedCopyOf(e.toObject()));
    }
    co_return out;
}

// A 409 is the peer's answer that it cannot lend or was asked already, not a failure.
QCoro::Task<PeerLoanOffer> HttpLendingBackend::offerLoanToPeer(int peerId, std::optional<QString> bookId,
                                                             std::optional<QString> bookIsbn) {
    QJsonObject body;
    // Only the keys that were given go into the body; an absent one is left out, not sent as null.
    if (bookId) body.insert(QStringLiteral("book_id"), *bookId);
    if (bookIsbn) body.insert(QStringLiteral("book_isbn"), *bookIsbn);
    HttpRequest r = request("POST", QStringLiteral("/api/peers/%1/offer-loan").arg(peerId), body);
    std::function<bool(int)> accepted = lendingAnswerOr409;
    const HttpResponse reply = co_await _sendOver(_peerOffers, std::move(r), std::move(accepted));
    PeerLoanOffer offer;
    offer.noCopyAvailable = reply.statusCode == 409;
    // Only a JSON true counts. A missing key, the text "true" or a 409 all give false.
    offer.notificationSent = !offer.noCopyAvailable && objectOf(reply).value(QStringLiteral("notification_sent")) == QJsonValue(true);
    co_return offer;
}

namespace {

// A 409 is the lender's "asked already" or "nothing to lend", an answer like any other.
PeerBorrowReply borrowReplyOf(const HttpResponse& reply) {
    const QJsonObject o = objectOf(reply);
    PeerBorrowReply answer;
    // The flags combine status code and body text. A 200 with "accepted" sets accepted alone, a
    // 409 sets alreadyRequested and rules out accepted, and a 200 with some other status text than
    // "accepted" or "rejected" leaves all three false.
    answer.alreadyRequested = reply.statusCode == 409;
    answer.rejected = o.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("rejected"));
    answer.accepted = !answer.alreadyRequested && o.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("accepted"));
    // The error text is taken over only for a 409, so a caller can read it as the reason of the
    // conflict.
    if (answer.alreadyRequested) answer.conflictError = o.value(QStringLiteral("error")).toString();
    answer.message = o.value(QStringLiteral("message")).toString();
    qInfo().noquote() << QStringLiteral("📡 Loan request result (%1): ").arg(reply.statusCode) + answer.message;
    return answer;
}

}  // namespace

QCoro::Task<PeerBorrowReply> HttpLendingBackend::requestBookByUrl(QString peerUrl, QString isbn, QString title) {
    qInfo().noquote() << QStringLiteral("📡 Sending loan request via local backend for peer ") + peerUrl;
    HttpRequest r = request("POST", QStringLiteral("/api/peers/request_by_url"),
                            QJsonObject{{QStringLiteral("peer_url"), peerUrl},
                                        {QStringLiteral("book_isbn"), isbn},
                                        {QStringLiteral("book_title"), title}});
    // A peer without a direct address answers through its relay, as slowly as a relayed
    // catalogue request.
    r.receiveTimeout = std::chrono::seconds(110);
    std::function<bool(int)> accepted = lendingAnswerOr409;
    const HttpResponse reply = co_await _sendOver(_transport, std::move(r), std::move(accepted));
    co_return borrowReplyOf(reply);
}

// The counterpart of requestBookByUrl for a peer known by its id, with the same time limit and the
// same reading of the reply.
QCoro::Task<PeerBorrowReply> HttpLendingBackend::requestBook(int peerId, QString isbn, QString title) {
    HttpRequest r = request("POST", QStringLiteral("/api/peers/request"),
                            QJsonObject{{QStringLiteral("peer_id"), peerId},
                                        {QStringLiteral("book_isbn"), isbn},
                                        {QStringLiteral("book_title"), title}});
    r.receiveTimeout = std::chrono::seconds(110);
    std::function<bool(int)> accepted = lendingAnswerOr409;
    const HttpResponse reply = co_await _sendOver(_transport, std::move(r), std::move(accepted));
    co_return borrowReplyOf(reply);
}

QCoro::Task<bool> HttpLendingBackend::returnBorrowedCopy(QString copyId) {
    HttpRequest r = request("POST", QStringLiteral("/api/peers/return_book"), QJsonObject{{QStringLiteral("copy_id"), copyId}});
    const HttpResponse reply = co_await _send(std::move(r));
    // Tells whether the lender was notified, not whether the return worked: a failed return has
    // already thrown. A reply without the key counts as not notified.
    co_return objectOf(reply).value(QStringLiteral("lender_notified")).toBool(false);
}

// The core's server has no routes for these: nothing to count, and deletions refused.
QCoro::Task<int64_t> HttpLendingBackend::countReturnedLoans() { co_return 0; }
QCoro::Task<int64_t> HttpLendingBackend::countClosedIncomingRequests() { co_return 0; }
QCoro::Task<int64_t> HttpLendingBackend::countClosedOutgoingRequests() { co_return 0; }

QCoro::Task<int64_t> HttpLendingBackend::deleteReturnedLoans() {
    throw lendingUnsupported("deleteReturnedLoans");
    co_return 0;
}

QCoro::Task<int64_t> HttpLendingBackend::deleteClosedIncomingRequests() {
    throw lendingUnsupported("deleteClosedIncomingRequests");
    co_return 0;
}

QCoro::Task<int64_t> HttpLendingBackend::deleteClosedOutgoingRequests() {
    throw lendingUnsupported("deleteClosedOutgoingRequests");
    co_return 0;
}

// Not a coroutine, so this throws at the call itself and not at an await.
std::unique_ptr<RelayNudgeSubscription> HttpLendingBackend::subscribeRelayNudges(std::function<void()>,
                                                                                 std::function<void(QString)>) {
    throw lendingUnsupported("subscribeRelayNudges");
}

QCoro::Task<LoanSettings> HttpLendingBackend::getLoanSettings() {
    throw lendingUnsupported("getLoanSettings");
    co_return LoanSettings{};
}

QCoro::Task<LoanSettings> HttpLendingBackend::updateLoanSettings(LoanSettings) {
    throw lendingUnsupported("updateLoanSettings");
    co_return LoanSettings{};
}

// Throws instead of returning nullopt, which a caller could take for a book without a duration of
// its own.
QCoro::Task<std::optional<int>> HttpLendingBackend::getBookLoanDuration(QString) {
    throw lendingUnsupported("getBookLoanDuration");
    co_return std::nullopt;
}

QCoro::Task<> HttpLendingBackend::setBookLoanDuration(QString, std::optional<int>) {
    throw lendingUnsupported("setBookLoanDuration");
    co_return;
}

QCoro::Task<int> HttpLendingBackend::getEffectiveLoanDuration(QString) {
    throw lendingUnsupported("getEffectiveLoanDuration");
    co_return 0;
}
