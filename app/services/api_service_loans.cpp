// ApiService: contacts, loans, borrow requests to and from peers, and sales.

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include "api_request_parts.h"
#include "api_service.h"
#include "api_service_account_json.h"
#include "core_bridge/api/loans_api.h"
#include "ffi_service.h"
#include "models/contact.h"
#include "models/json_fields.h"
#include "platform/http_client.h"
#include "utils/errors.h"

namespace {

using api_parts::jsonRequest;
using api_parts::nullable;
using api_parts::segment;

bool belowThreeHundredOr409(int status) { return status < 300 || status == 409; }

[[noreturn]] void refuseContactField(const QString& message) { throw ContactJsonTypeError(message.toStdString()); }
const JsonFields kContactFields("Contact", refuseContactField);

[[noreturn]] void refuseLoanField(const QString& message) { throw std::invalid_argument(message.toStdString()); }
const JsonFields kLoanFields("Loan", refuseLoanField);

// A contact from the caller's snake_case map; a value of the wrong type is refused.
Contact contactFromMap(const QJsonObject& m, std::optional<QString> id) {
    const JsonFields& f = kContactFields;
    Contact::Fields c;
    c.id = std::move(id);
    c.type = f.readText(m, QStringLiteral("type")).value_or(QStringLiteral("borrower"));
    c.name = f.readText(m, QStringLiteral("name")).value_or(QString());
    c.firstName = f.readText(m, QStringLiteral("first_name"));
    c.email = f.readText(m, QStringLiteral("email"));
    c.phone = f.readText(m, QStringLiteral("phone"));
    c.address = f.readText(m, QStringLiteral("address"));
    c.streetAddress = f.readText(m, QStringLiteral("street_address"));
    c.postalCode = f.readText(m, QStringLiteral("postal_code"));
    c.city = f.readText(m, QStringLiteral("city"));
    c.country = f.readText(m, QStringLiteral("country"));
    c.notes = f.readText(m, QStringLiteral("notes"));
    c.latitude = f.readNumber(m, QStringLiteral("latitude"));
    c.longitude = f.readNumber(m, QStringLiteral("longitude"));
    c.userId = f.readInteger(m, QStringLiteral("user_id"));
    c.libraryOwnerId = f.readInteger(m, QStringLiteral("library_owner_id"));
    c.isActive = f.readBool(m, QStringLiteral("is_active")).value_or(true);
    return Contact(std::move(c));
}

QJsonObject loanToJson(const corewire::CoreLoan& l) {
    const QString id = QString::fromStdString(l.id);
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("uuid"), id},
                       {QStringLiteral("copy_id"), QString::fromStdString(l.copyId)},
                       {QStringLiteral("contact_id"), QString::fromStdString(l.contactId)},
                       {QStringLiteral("library_id"), l.libraryId},
                       {QStringLiteral("loan_date"), QString::fromStdString(l.loanDate)},
                       {QStringLiteral("due_date"), QString::fromStdString(l.dueDate)},
                       {QStringLiteral("return_date"), nullable(l.returnDate)},
                       {QStringLiteral("status"), QString::fromStdString(l.status)},
                       {QStringLiteral("notes"), nullable(l.notes)},
                       {QStringLiteral("contact_name"), QString::fromStdString(l.contactName)},
                       {QStringLiteral("book_title"), QString::fromStdString(l.bookTitle)},
                       {QStringLiteral("book_id"), nullable(l.bookId)},
                       {QStringLiteral("cover_url"), nullable(l.coverUrl)},
                       {QStringLiteral("isbn"), nullable(l.isbn)}};
}

QJsonObject errorBody(const std::exception_ptr& e) { return QJsonObject{{QStringLiteral("error"), errorText(e)}}; }

}  // namespace

QCoro::Task<HttpResponse> ApiService::offerLoanToPeer(int peerId, std::optional<QString> bookId,
                                                      std::optional<QString> bookIsbn) {
    QJsonObject body;
    if (bookId) body.insert(QStringLiteral("book_id"), *bookId);
    if (bookIsbn) body.insert(QStringLiteral("book_isbn"), *bookIsbn);
    HttpRequest request = jsonRequest("POST", QStringLiteral("/api/peers/%1/offer-loan").arg(peerId), body);
    request.acceptStatus = belowThreeHundredOr409;
    // The local server talks to the peer in both modes.
    co_return co_await _sendPlainLocal(std::move(request));
}

QCoro::Task<HttpResponse> ApiService::requestBookByUrl(QString peerUrl, QString isbn, QString title) {
    qInfo().noquote() << QStringLiteral("📡 Sending loan request via local backend for peer ") + peerUrl;
    HttpRequest request = jsonRequest("POST", QStringLiteral("/api/peers/request_by_url"),
                                      QJsonObject{{QStringLiteral("peer_url"), peerUrl},
                                                  {QStringLiteral("book_isbn"), isbn},
                                                  {QStringLiteral("book_title"), title}});
    request.acceptStatus = belowThreeHundredOr409;
    const HttpResponse response = co_await _sendLocalOrMain(std::move(request));
    const QString message = response.body && response.body->isObject()
                                ? response.body->toObject().value(QStringLiteral("message")).toString()
                                : QString();
    qInfo().noquote() << QStringLiteral("📡 Loan request result (%1): ").arg(response.statusCode) + message;
    co_return response;
}

QCoro::Task<bool> ApiService::returnBorrowedBook(QString copyId) {
    HttpRequest request = jsonRequest("POST", QStringLiteral("/api/peers/return_book"),
                                      QJsonObject{{QStringLiteral("copy_id"), copyId}});
    const HttpResponse response = co_await _sendLocalOrMain(std::move(request));
    co_return response.body && response.body->isObject() &&
        response.body->toObject().value(QStringLiteral("lender_notified")) == QJsonValue(true);
}

QCoro::Task<HttpResponse> ApiService::requestBook(int peerId, QString isbn, QString title) {
    const QString path = QStringLiteral("/api/peers/request");
    if (_useFfi) {
        co_return HttpResponse::made(200, path,
                                     QJsonObject{{QStringLiteral("message"), QStringLiteral("Request not available in offline mode")}});
    }
    HttpRequest request = jsonRequest("POST", path,
                                      QJsonObject{{QStringLiteral("peer_id"), peerId},
                                                  {QStringLiteral("book_isbn"), isbn},
                                                  {QStringLiteral("book_title"), title}});
    co_return co_await _client->send(std::move(request));
}

QCoro::Task<HttpResponse> ApiService::recordSale(QString copyId, double salePrice, std::optional<QString> contactId,
                                                 std::optional<QString> notes) {
    // Sent as bytes: a QJsonObject would sort the keys.
    static const api_service_json::KeyOrder kSaleOrder{
        {{"copy_id", nullptr}, {"sale_price", nullptr}, {"contact_id", nullptr}, {"notes", nullptr}}};
    const QJsonObject sale{{QStringLiteral("copy_id"), copyId},
                           {QStringLiteral("sale_price"), salePrice},
                           {QStringLiteral("contact_id"), nullable(contactId)},
                           {QStringLiteral("notes"), nullable(notes)}};
    HttpRequest request = jsonRequest("POST", QStringLiteral("/api/sales"));
    request.rawBody = api_service_json::orderedJson(sale, &kSaleOrder);
    request.contentType = "application/json";
    if (!_useFfi) co_return co_await _client->send(std::move(request));
    std::exception_ptr failure;
    try {
        co_return co_await _sendPlainLocal(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    qWarning().noquote() << QStringLiteral("❌ recordSale error: ") + errorText(failure);
    std::rethrow_exception(failure);
}

QCoro::Task<HttpResponse> ApiService::getSalesStatistics() {
    HttpRequest request = jsonRequest("GET", QStringLiteral("/api/statistics/sales"));
    if (!_useFfi) co_return co_await _client->send(std::move(request));
    std::optional<QString> failure;
    try {
        co_return co_await _sendPlainLocal(std::move(request));
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("❌ getSalesStatistics error: ") + *failure;
    co_return HttpResponse::made(200, QStringLiteral("/api/statistics/sales"),
                                 QJsonObject{{QStringLiteral("sales_count"), 0},
                                             {QStringLiteral("total_revenue"), 0.0},
                                             {QStringLiteral("average_price"), 0.0}});
}

QCoro::Task<HttpResponse> ApiService::_contactFfiResponse(QString id) {
    const QString path = QStringLiteral("/api/contacts/") + segment(id);
    try {
        const Contact contact = co_await FfiService::instance().getContact(id);
        co_return HttpResponse::made(200, path, QJsonObject{{QStringLiteral("contact"), contact.toJson()}});
    } catch (...) {
        // FfiService has logged the failure; the caller sees an unknown contact.
        co_return HttpResponse::madeWithMessage(404, path, QStringLiteral("Contact not found"));
    }
}

QCoro::Task<HttpResponse> ApiService::getContacts(std::optional<QString> type, std::optional<int> libraryId,
                                                  std::optional<QString> bookIsbn) {
    HttpRequest request = jsonRequest("GET", QStringLiteral("/api/contacts"));
    if (libraryId) request.query.append({QStringLiteral("library_id"), QString::number(*libraryId)});
    if (type) request.query.append({QStringLiteral("type"), *type});
    if (bookIsbn) request.query.append({QStringLiteral("book_isbn"), *bookIsbn});
    // Which contacts hold a book only the server knows.
    if (!_useFfi || bookIsbn) co_return co_await _sendLocalOrMain(std::move(request));

    QJsonArray contacts;
    try {
        const QList<Contact> found = co_await FfiService::instance().getContacts(libraryId, type);
        for (const Contact& c : found) contacts.append(c.toJson());
    } catch (...) {
        contacts = QJsonArray();
    }
    co_return HttpResponse::made(200, QStringLiteral("/api/contacts"), QJsonObject{{QStringLiteral("contacts"), contacts}});
}

QCoro::Task<HttpResponse> ApiService::getContact(QString id) {
    if (_useFfi) co_return co_await _contactFfiResponse(id);
    co_return co_await _client->get(QStringLiteral("/api/contacts/") + segment(id));
}

QCoro::Task<HttpResponse> ApiService::createContact(QJsonObject contact) {
    const QString path = QStringLiteral("/api/contacts");
    if (!_useFfi) co_return co_await _client->post(path, contact);
    std::optional<QString> failure;
    try {
        const Contact created = co_await FfiService::instance().createContact(contactFromMap(contact, std::nullopt));
        co_return HttpResponse::made(201, path,
                                     QJsonObject{{QStringLiteral("contact"), created.toJson()},
                                                 {QStringLiteral("message"), QStringLiteral("Contact created successfully")}});
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    co_return HttpResponse::madeWithMessage(500, path, QStringLiteral("Error creating contact: ") + *failure);
}

QCoro::Task<HttpResponse> ApiService::updateContact(QString id, QJsonObject contact) {
    const QString path = QStringLiteral("/api/contacts/") + segment(id);
    if (!_useFfi) co_return co_await _client->put(path, contact);
    std::optional<QString> failure;
    try {
        const Contact updated = co_await FfiService::instance().updateContact(contactFromMap(contact, id));
        co_return HttpResponse::made(200, path,
                                     QJsonObject{{QStringLiteral("contact"), updated.toJson()},
                                                 {QStringLiteral("message"), QStringLiteral("Contact updated successfully")}});
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    co_return HttpResponse::madeWithMessage(500, path, QStringLiteral("Error updating contact: ") + *failure);
}

QCoro::Task<HttpResponse> ApiService::deleteContact(QString id) {
    const QString path = QStringLiteral("/api/contacts/") + segment(id);
    if (!_useFfi) co_return co_await _client->del(path);
    std::optional<QString> failure;
    try {
        co_await FfiService::instance().deleteContact(id);
        co_return HttpResponse::made(200, path, QJsonObject{{QStringLiteral("message"), QStringLiteral("Contact deleted successfully")}});
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    co_return HttpResponse::madeWithMessage(500, path, QStringLiteral("Error deleting contact: ") + *failure);
}

QCoro::Task<HttpResponse> ApiService::getLoans(std::optional<QString> status) {
    const QString path = QStringLiteral("/api/loans");
    if (!_useFfi) {
        QList<QPair<QString, QString>> query;
        if (status) query.append({QStringLiteral("status"), *status});
        co_return co_await _client->get(path, query);
    }
    std::exception_ptr failure;
    try {
        const std::vector<corewire::CoreLoan> loans = co_await core_bridge::coreApiGetAllLoans(status);
        QJsonArray list;
        for (const auto& loan : loans) list.append(loanToJson(loan));
        co_return HttpResponse::made(200, path, QJsonObject{{QStringLiteral("loans"), list}});
    } catch (...) {
        failure = std::current_exception();
    }
    co_return HttpResponse::made(400, path, errorBody(failure));
}

QCoro::Task<HttpResponse> ApiService::returnLoan(QString id) {
    const QString path = QStringLiteral("/api/loans/") + segment(id) + QStringLiteral("/return");
    if (!_useFfi) co_return co_await _client->post(path);
    std::exception_ptr failure;
    try {
        co_await core_bridge::coreApiReturnLoanByUuid(id);
        co_return HttpResponse::made(200, path, QJsonObject{{QStringLiteral("message"), QStringLiteral("Loan returned successfully")}});
    } catch (...) {
        failure = std::current_exception();
    }
    co_return HttpResponse::made(400, path, errorBody(failure));
}

QCoro::Task<HttpResponse> ApiService::createLoan(QJsonObject loan) {
    const QString path = QStringLiteral("/api/loans");
    if (!_useFfi) co_return co_await _client->post(path, loan);
    std::exception_ptr failure;
    try {
        const JsonFields& f = kLoanFields;
        const QString copyId = f.readTextForm(loan, QStringLiteral("copy_id")).value_or(QString());
        const QString contactId = f.readTextForm(loan, QStringLiteral("contact_id")).value_or(QString());
        const int libraryId = f.readInteger(loan, QStringLiteral("library_id")).value_or(0);
        const QString loanDate = f.requireText(loan, QStringLiteral("loan_date"));
        const QString dueDate = f.requireText(loan, QStringLiteral("due_date"));
        const std::optional<QString> notes = f.readText(loan, QStringLiteral("notes"));
        const QString id = co_await core_bridge::coreApiCreateLoan(copyId, contactId, libraryId, loanDate, dueDate, notes);
        co_return HttpResponse::made(201, path,
                                     QJsonObject{{QStringLiteral("loan"), QJsonObject{{QStringLiteral("id"), id}}},
                                                 {QStringLiteral("message"), QStringLiteral("Loan created successfully")}});
    } catch (...) {
        failure = std::current_exception();
    }
    co_return HttpResponse::made(400, path, errorBody(failure));
}

QCoro::Task<HttpResponse> ApiService::getBorrowedCopies() {
    const QString path = QStringLiteral("/api/copies/borrowed");
    if (!_useFfi) co_return co_await _client->get(path);
    const auto client = _plainLocalClient();
    co_return co_await client->get(path);
}
