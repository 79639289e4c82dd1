/*
 * Carries the loan operations to the core: settings, durations per book, counts, clean-up and
 * reminders, and in a second namespace the listing, creating and returning of loans. Each function
 * encodes its arguments, starts the call and returns a task that decodes the reply. The count and
 * delete operations take no arguments and differ only in function id, so they share two helpers.
 */
#include "loans_api.h"

#include "core_bridge/core_call.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

using corewire::WireReader;
using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

namespace {

// Reads a signed 64-bit reply, while deleteOp reads an unsigned one. The id is a plain integer, so
// the compiler cannot tell whether it belongs to an operation with that reply type.
QCoro::Task<int64_t> countOp(int32_t funcId) {
    return finishCall(startCall(funcId, noArgs), [](WireReader& r) { return r.readI64(); });
}

QCoro::Task<uint64_t> deleteOp(int32_t funcId) {
    return finishCall(startCall(funcId, noArgs), [](WireReader& r) { return r.readU64(); });
}

}  // namespace

QCoro::Task<corewire::CoreLoanSettings> getLoanSettings() {
    return finishCall(startCall(fn::getLoanSettings, noArgs), corewire::sse_decode_core_loan_settings);
}

QCoro::Task<corewire::CoreLoanSettings> updateLoanSettings(int32_t defaultLoanDurationDays,
                                                           bool perBookDurationEnabled,
                                                           int32_t reminderDaysBeforeDue) {
    // All three settings are sent each time, so none can be left unchanged by omission. To alter
    // only the reminder, pass the current values of the other two, for example from
    // getLoanSettings.
    return finishCall(startCall(fn::updateLoanSettings,
                                [&](WireWriter& w) {
                                    w.writeI32(defaultLoanDurationDays);
                                    w.writeBool(perBookDurationEnabled);
                                    w.writeI32(reminderDaysBeforeDue);
                                }),
                      corewire::sse_decode_core_loan_settings);
}

QCoro::Task<> setBookLoanDuration(const QString& bookId, std::optional<int32_t> days) {
    return finishCall(startCall(fn::setBookLoanDuration,
                                [&](WireWriter& w) {
                                    writeString(w, bookId);
                                    // nullopt is sent as an absent value, which is different from
                                    // a duration of 0 days.
                                    corewire::writeOptI32(w, days);
                                }),
                      decodeUnit);
}

// nullopt means the reply holds no duration for this book. getEffectiveLoanDuration takes the same
// id but its reply is a plain number, so it suits callers that need a value in any case.
QCoro::Task<std::optional<int32_t>> getBookLoanDuration(const QString& bookId) {
    return finishCall(startCall(fn::getBookLoanDuration, [&](WireWriter& w) { writeString(w, bookId); }),
                      corewire::readOptI32);
}

QCoro::Task<int32_t> getEffectiveLoanDuration(const QString& bookId) {
    return finishCall(startCall(fn::getEffectiveLoanDuration, [&](WireWriter& w) { writeString(w, bookId); }),
                      [](WireReader& r) { return r.readI32(); });
}

QCoro::Task<int64_t> countReturnedLoans() { return countOp(fn::countReturnedLoans); }
QCoro::Task<uint64_t> deleteReturnedLoans() { return deleteOp(fn::deleteReturnedLoans); }
QCoro::Task<int64_t> countClosedIncomingRequests() { return countOp(fn::countClosedIncomingRequests); }
QCoro::Task<int64_t> countClosedOutgoingRequests() { return countOp(fn::countClosedOutgoingRequests); }
QCoro::Task<uint64_t> deleteClosedIncomingRequests() { return deleteOp(fn::deleteClosedIncomingRequests); }
QCoro::Task<uint64_t> deleteClosedOutgoingRequests() { return deleteOp(fn::deleteClosedOutgoingRequests); }

QCoro::Task<int32_t> checkLoanReminders(const QString& languageCode) {
    return finishCall(startCall(fn::checkLoanReminders, [&](WireWriter& w) { writeString(w, languageCode); }),
                      [](WireReader& r) { return r.readI32(); });
}

}  // namespace core_api

namespace core_bridge {

// The status is taken by value and the encoder refers to that copy, which is gone once this
// function returns. The encoding therefore has to happen before then.
QCoro::Task<std::vector<corewire::CoreLoan>> coreApiGetAllLoans(std::optional<QString> status) {
    return finishCall(startCall(fn::getAllLoans,
                                [&](WireWriter& w) {
                                    w.writePresence(false);  // arguments the application never gives
                                    // The status is the second of three optional values. Without
                                    // the absent marker before it, the core would take it for the
                                    // first one; with no status given, three absent values are
                                    // sent.
                                    writeOptString(w, status);
                                    w.writePresence(false);
                                }),
                      corewire::sse_decode_list_core_loan);
}

QCoro::Task<QString> coreApiCreateLoan(QString copyId, QString contactId, int32_t libraryId, QString loanDate,
                                       QString dueDate, std::optional<QString> notes) {
    return finishCall(startCall(fn::createLoan,
                                [&](WireWriter& w) {
                                    // Four of the six values are required strings, so their order
                                    // is not guarded by types. The dates go out as the text
                                    // received, neither parsed nor compared, and the caller must
                                    // supply them in the form the core expects.
                                    writeString(w, copyId);
                                    writeString(w, contactId);
                                    w.writeI32(libraryId);
                                    writeString(w, loanDate);
                                    writeString(w, dueDate);
                                    writeOptString(w, notes);
                                }),
                      decodeString);
}

// The reply is a string, as for coreApiCreateLoan, although here the argument is the id of an
// existing loan.
QCoro::Task<QString> coreApiReturnLoanByUuid(QString loanId) {
    return finishCall(startCall(fn::returnLoanByUuid, [&](WireWriter& w) { writeString(w, loanId); }),
                      decodeString);
}

}  // namespace core_bridge
