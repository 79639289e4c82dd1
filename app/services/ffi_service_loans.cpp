/*
 * Carries contacts, loans, loan settings, closed-request cleanup and wishlists between the app and
 * the core. Contacts are converted on the way in and out, while loans and settings stay in the
 * core's own types. Reads and changes of contacts and settings throw on failure, but counts,
 * reminders and wishlist lookups fall back to 0 or an empty list. The plain loan calls have no
 * rule of their own, so the core's exception goes straight to the caller.
 */
#include <limits>

#include "core_bridge/api/contacts_api.h"
#include "core_bridge/api/loans_api.h"
#include "core_bridge/api/wishlists_api.h"
#include "ffi_failure_rules.h"
#include "ffi_service.h"
#include "models/book.h"
#include "models/contact.h"
#include "utils/core_text.h"

namespace {

// Keeps "no value" apart from zero: an empty optional stays empty and 0 stays 0. toInt32 does the
// same in the other direction.
std::optional<int> toInt(const std::optional<int32_t>& v) {
    if (!v) return std::nullopt;
    return static_cast<int>(*v);
}

std::optional<int32_t> toInt32(const std::optional<int>& v) {
    if (!v) return std::nullopt;
    return static_cast<int32_t>(*v);
}

}  // namespace

// hasBook is always left empty, as it is not taken from the core's record, and
// _contactToCoreContact doesn't send it either. A contact that went through create or update
// therefore comes back without it. The designated initializers must stay in the order in which the
// fields are declared.
Contact FfiService::_coreContactToContact(const corewire::CoreContact& c) {
    return Contact({.id = coreText(c.id),
                    .type = QString::fromStdString(c.contactType),
                    .name = QString::fromStdString(c.name),
                    .firstName = coreText(c.firstName),
                    .email = coreText(c.email),
                    .phone = coreText(c.phone),
                    .address = coreText(c.address),
                    .streetAddress = coreText(c.streetAddress),
                    .postalCode = coreText(c.postalCode),
                    .city = coreText(c.city),
                    .country = coreText(c.country),
                    .latitude = c.latitude,
                    .longitude = c.longitude,
                    .notes = coreText(c.notes),
                    .userId = toInt(c.userId),
                    .libraryOwnerId = toInt(c.libraryOwnerId),
                    .isActive = c.isActive,
                    .hasBook = std::nullopt});
}

// Mirrors _coreContactToContact field by field. A new contact field has to be added to both, or it
// is lost when a contact is saved and read back.
corewire::CoreContact FfiService::_contactToCoreContact(const Contact& c) {
    corewire::CoreContact out;
    out.id = toCoreText(c.id());
    out.contactType = c.type().toStdString();
    out.name = c.name().toStdString();
    out.firstName = toCoreText(c.firstName());
    out.email = toCoreText(c.email());
    out.phone = toCoreText(c.phone());
    out.address = toCoreText(c.address());
    out.streetAddress = toCoreText(c.streetAddress());
    out.postalCode = toCoreText(c.postalCode());
    out.city = toCoreText(c.city());
    out.country = toCoreText(c.country());
    out.latitude = c.latitude();
    out.longitude = c.longitude();
    out.notes = toCoreText(c.notes());
    out.userId = toInt32(c.userId());
    out.libraryOwnerId = toInt32(c.libraryOwnerId());
    out.isActive = c.isActive();
    return out;
}

// Clamps instead of wrapping: 5 stays 5, while 9223372036854775808, one above the signed maximum,
// gives 9223372036854775807 and not a negative number. The limit is cast to unsigned so that both
// sides of the comparison have the same type.
int64_t FfiService::_toSignedCount(uint64_t count) {
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return count > kMax ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(count);
}

QCoro::Task<QList<Contact>> FfiService::getContacts(std::optional<int> libraryId, std::optional<QString> type) {
    // An empty libraryId or type is passed on as empty, not replaced by a default. A failure
    // throws before any conversion starts, so the caller never gets a partial list.
    const auto records = co_await ffi_rules::rethrow(
        "getContacts", [&] { return core_api::getAllContacts(toInt32(libraryId), type); });
    QList<Contact> out;
    out.reserve(static_cast<qsizetype>(records.size()));
    // The contacts keep the order in which the core returned them.
    for (const auto& c : records) out.append(_coreContactToContact(c));
    co_return out;
}

QCoro::Task<Contact> FfiService::getContact(QString id) {
    const auto c = co_await ffi_rules::rethrow("getContact", [&] { return core_api::getContactByUuid(id); });
    co_return _coreContactToContact(c);
}

// The result is built from the record the core sends back, not from the argument, so callers
// should go on with the returned contact.
QCoro::Task<Contact> FfiService::createContact(Contact contact) {
    const corewire::CoreContact record = _contactToCoreContact(contact);
    const auto c = co_await ffi_rules::rethrow("createContact", [&] { return core_api::createContact(record); });
    co_return _coreContactToContact(c);
}

QCoro::Task<Contact> FfiService::updateContact(Contact contact) {
    // The converted record is a local of the coroutine, so the reference held by the lambda stays
    // valid during the await.
    const corewire::CoreContact record = _contactToCoreContact(contact);
    const auto c = co_await ffi_rules::rethrow("updateContact", [&] { return core_api::updateContact(record); });
    co_return _coreContactToContact(c);
}

QCoro::Task<> FfiService::deleteContact(QString id) {
    co_await ffi_rules::rethrow("deleteContact", [&] { return core_api::deleteContactByUuid(id); });
}

// The argument can be moved because nothing reads it afterwards; there is no label or fallback
// here that would need it.
QCoro::Task<std::vector<corewire::CoreLoan>> FfiService::getAllLoans(std::optional<QString> status) {
    co_return co_await core_bridge::coreApiGetAllLoans(std::move(status));
}

// The copy and contact ids are both strings, and so are the two dates, so the compiler can't catch
// a swap within either pair.
QCoro::Task<QString> FfiService::createLoan(QString copyId, QString contactId, int32_t libraryId, QString loanDate,
                                            QString dueDate, std::optional<QString> notes) {
    co_return co_await core_bridge::coreApiCreateLoan(std::move(copyId), std::move(contactId), libraryId,
                                                      std::move(loanDate), std::move(dueDate), std::move(notes));
}

QCoro::Task<QString> FfiService::returnLoanByUuid(QString loanId) {
    co_return co_await core_bridge::coreApiReturnLoanByUuid(std::move(loanId));
}

QCoro::Task<corewire::CoreLoanSettings> FfiService::getLoanSettings() {
    co_return co_await ffi_rules::rethrow("getLoanSettings", [] { return core_api::getLoanSettings(); });
}

// Sends all three settings at once, so a caller that changes one must pass the current values of
// the other two.
QCoro::Task<corewire::CoreLoanSettings> FfiService::updateLoanSettings(int defaultLoanDurationDays,
                                                                       bool perBookDurationEnabled,
                                                                       int reminderDaysBeforeDue) {
    co_return co_await ffi_rules::rethrow("updateLoanSettings", [&] {
        return core_api::updateLoanSettings(defaultLoanDurationDays, perBookDurationEnabled, reminderDaysBeforeDue);
    });
}

// Empty days reach the core as empty, not as 0, so clearing a book's own duration differs from
// setting it to zero.
QCoro::Task<> FfiService::setBookLoanDuration(QString bookId, std::optional<int> days) {
    co_await ffi_rules::rethrow("setBookLoanDuration",
                                [&] { return core_api::setBookLoanDuration(bookId, toInt32(days)); });
}

// Empty is a regular answer here, not a sign of failure, because a failed call throws.
QCoro::Task<std::optional<int>> FfiService::getBookLoanDuration(QString bookId) {
    const auto days =
        co_await ffi_rules::rethrow("getBookLoanDuration", [&] { return core_api::getBookLoanDuration(bookId); });
    co_return toInt(days);
}

// Returns a plain number where getBookLoanDuration may return empty, so callers need no default of
// their own.
QCoro::Task<int> FfiService::getEffectiveLoanDuration(QString bookId) {
    co_return co_await ffi_rules::rethrow("getEffectiveLoanDuration",
                                          [&] { return core_api::getEffectiveLoanDuration(bookId); });
}

// A failure gives 0, as in the two counts below, so 0 doesn't prove that there is nothing to
// delete.
QCoro::Task<int64_t> FfiService::countReturnedLoans() {
    co_return co_await ffi_rules::orDefault("countReturnedLoans", [] { return core_api::countReturnedLoans(); }, 0);
}

QCoro::Task<int64_t> FfiService::countClosedIncomingRequests() {
    co_return co_await ffi_rules::orDefault("countClosedIncomingRequests",
                                            [] { return core_api::countClosedIncomingRequests(); }, 0);
}

QCoro::Task<int64_t> FfiService::countClosedOutgoingRequests() {
    co_return co_await ffi_rules::orDefault("countClosedOutgoingRequests",
                                            [] { return core_api::countClosedOutgoingRequests(); }, 0);
}

// Unlike the matching count, a failed delete throws, so a returned 0 is the core's own answer. The
// core's count is unsigned and is clamped to fit the signed result, as in the two deletes below.
QCoro::Task<int64_t> FfiService::deleteReturnedLoans() {
    co_return _toSignedCount(
        co_await ffi_rules::rethrow("deleteReturnedLoans", [] { return core_api::deleteReturnedLoans(); }));
}

QCoro::Task<int64_t> FfiService::deleteClosedIncomingRequests() {
    co_return _toSignedCount(co_await ffi_rules::rethrow("deleteClosedIncomingRequests",
                                                         [] { return core_api::deleteClosedIncomingRequests(); }));
}

QCoro::Task<int64_t> FfiService::deleteClosedOutgoingRequests() {
    co_return _toSignedCount(co_await ffi_rules::rethrow("deleteClosedOutgoingRequests",
                                                         [] { return core_api::deleteClosedOutgoingRequests(); }));
}

// A result of 0 may also hide a failed check, so it can't serve as a success signal.
QCoro::Task<int> FfiService::checkLoanReminders(QString languageCode) {
    co_return co_await ffi_rules::orDefault("checkLoanReminders",
                                            [&] { return core_api::checkLoanReminders(languageCode); }, 0);
}

// The fallback is spelled out as a typed empty vector; a failure thus looks like a wishlist
// without providers.
QCoro::Task<std::vector<corewire::CoreWishlistProvider>> FfiService::getWishlistProviders() {
    co_return co_await ffi_rules::orDefault("getWishlistProviders", [] { return core_api::getWishlistProviders(); },
                                            std::vector<corewire::CoreWishlistProvider>{});
}

QCoro::Task<std::vector<corewire::CoreWishlistSeeker>> FfiService::getWishlistSeekers(QString isbn) {
    co_return co_await ffi_rules::orDefault("getWishlistSeekers", [&] { return core_api::getWishlistSeekers(isbn); },
                                            std::vector<corewire::CoreWishlistSeeker>{});
}

// Throws on failure, so a returned book is the core's state after the call, converted to the app's
// type.
QCoro::Task<Book> FfiService::removeBookFromWishlist(QString bookId) {
    const auto book = co_await ffi_rules::rethrow("removeBookFromWishlist",
                                                  [&] { return core_api::removeBookFromWishlist(bookId); });
    co_return _coreBookToBook(book);
}

QCoro::Task<int> FfiService::aggregateWishlistImportNotification(QString collectionId, QStringList isbns,
                                                                 QString collectionName) {
    // The core takes the collection name before the ISBN list, the reverse of this method's order.
    // A failure gives 0 and doesn't reach the caller as an exception.
    co_return co_await ffi_rules::orDefault(
        "aggregateWishlistImportNotification",
        [&] { return core_api::aggregateWishlistImportNotification(collectionId, collectionName, isbns); }, 0);
}
