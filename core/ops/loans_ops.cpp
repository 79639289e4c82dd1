// Loans, loan settings, per-book loan durations, reminders and the clean-up of returned loans
// and closed borrow requests. Every change runs in one transaction: a refused loan writes
// nothing.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/db/loans_store.h"
#include "core/http/library_loans.h"
#include "core/runtime/runtime.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_loan.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "loan_family.h"
#include "ops.h"
#include "store_access.h"

namespace core {

namespace fn = corewire::fn;

namespace {

// Arguments are read by position, so the two unused optionals still have to be consumed; without
// the first read, status would be decoded from the wrong bytes.
void getAllLoans(OpContext& ctx) {
    // The first and last arguments are always sent absent; either would be a String.
    corewire::readOptString(ctx.args());
    const auto status = corewire::readOptString(ctx.args());
    corewire::readOptString(ctx.args());
    reading<LoansStore>(ctx, [&](LoansStore& s) { corewire::sse_encode_list_core_loan(s.list(status), ctx.result()); });
}

// The reads follow the order of the fields on the wire, and several neighbours are plain strings,
// so a swap would compile and store wrong data. They finish before the transaction opens, so a
// malformed request fails before any write.
void createLoan(OpContext& ctx) {
    NewLoan loan;
    loan.copyId = ctx.args().readString();
    loan.contactId = ctx.args().readString();
    loan.libraryId = ctx.args().readI32();
    loan.loanDate = ctx.args().readString();
    loan.dueDate = ctx.args().readString();
    loan.notes = corewire::readOptString(ctx.args());
    inTransaction<LoansStore>(ctx, [&](LoansStore& s) { ctx.result().writeString(s.create(loan)); });
}

// Unlike the other changes here, this one hands the runtime to the library loans module instead of
// opening a LoansStore transaction itself. The answer repeats the id as it was received.
void returnLoanByUuid(OpContext& ctx) {
    const std::string id = ctx.args().readString();
    core::http::markLoanReturned(ctx.runtime(), id);
    ctx.result().writeString("Loan returned: " + id);
}

void getLoanSettings(OpContext& ctx) {
    reading<LoansStore>(ctx, [&](LoansStore& s) { corewire::sse_encode_core_loan_settings(s.settings(), ctx.result()); });
}

// All three settings are replaced together; there is no partial update. The answer encodes what
// updateSettings returns rather than echoing the request.
void updateLoanSettings(OpContext& ctx) {
    corewire::CoreLoanSettings settings;
    settings.defaultLoanDurationDays = ctx.args().readI32();
    settings.perBookDurationEnabled = ctx.args().readBool();
    settings.reminderDaysBeforeDue = ctx.args().readI32();
    inTransaction<LoansStore>(ctx, [&](LoansStore& s) {
        corewire::sse_encode_core_loan_settings(s.updateSettings(settings), ctx.result());
    });
}

// An absent duration is passed on as an empty optional, which keeps it distinct from a duration of
// 0 days. Nothing is written to the result.
void setBookLoanDuration(OpContext& ctx) {
    const std::string bookId = ctx.args().readString();
    const auto days = corewire::readOptI32(ctx.args());
    inTransaction<LoansStore>(ctx, [&](LoansStore& s) { s.setBookDuration(bookId, days); });
}

// Answers with an optional, so the caller can tell a book without a duration of its own from one
// that has it; getEffectiveLoanDuration answers with a plain number instead.
void getBookLoanDuration(OpContext& ctx) {
    const std::string bookId = ctx.args().readString();
    reading<LoansStore>(ctx, [&](LoansStore& s) { corewire::writeOptI32(ctx.result(), s.bookDuration(bookId)); });
}

void getEffectiveLoanDuration(OpContext& ctx) {
    const std::string bookId = ctx.args().readString();
    reading<LoansStore>(ctx, [&](LoansStore& s) { ctx.result().writeI32(s.effectiveDuration(bookId)); });
}

// The count goes out as a signed 64-bit value, while deleteReturnedLoans writes an unsigned one;
// the reading side has to match each width and sign.
void countReturnedLoans(OpContext& ctx) {
    reading<LoansStore>(ctx, [&](LoansStore& s) { ctx.result().writeI64(s.countReturned()); });
}

void deleteReturnedLoans(OpContext& ctx) {
    inTransaction<LoansStore>(ctx, [&](LoansStore& s) { ctx.result().writeU64(s.deleteReturned()); });
}

// Builds one handler per direction. The direction is captured by value because the handler
// outlives this call in the table.
Handler countClosed(RequestDirection direction) {
    return [direction](OpContext& ctx) {
        reading<LoansStore>(ctx, [&](LoansStore& s) { ctx.result().writeI64(s.countClosedRequests(direction)); });
    };
}

// The deleting counterpart of countClosed: same direction filter, but inside a transaction,
// answering with the unsigned number that the store reports.
Handler deleteClosed(RequestDirection direction) {
    return [direction](OpContext& ctx) {
        inTransaction<LoansStore>(ctx,
                                  [&](LoansStore& s) { ctx.result().writeU64(s.deleteClosedRequests(direction)); });
    };
}

// The current day is taken from the local calendar, not from UTC, so near midnight the check
// follows the user's date. It runs in a transaction rather than as a plain read, and answers with
// the number from checkReminders.
void checkLoanReminders(OpContext& ctx) {
    const std::string languageCode = ctx.args().readString();
    inTransaction<LoansStore>(ctx, [&](LoansStore& s) {
        ctx.result().writeI32(s.checkReminders(languageCode, localDateText()));
    });
}

}  // namespace

// Also registers the contact and wishlist parts, so whoever fills the table calls just this
// function for the whole family; calling those two separately as well would register them twice.
void registerLoanOps(HandlerTable& table) {
    table.add(fn::getAllLoans, getAllLoans);
    table.add(fn::createLoan, createLoan);
    table.add(fn::returnLoanByUuid, returnLoanByUuid);
    table.add(fn::getLoanSettings, getLoanSettings);
    table.add(fn::updateLoanSettings, updateLoanSettings);
    table.add(fn::setBookLoanDuration, setBookLoanDuration);
    table.add(fn::getBookLoanDuration, getBookLoanDuration);
    table.add(fn::getEffectiveLoanDuration, getEffectiveLoanDuration);
    table.add(fn::countReturnedLoans, countReturnedLoans);
    table.add(fn::deleteReturnedLoans, deleteReturnedLoans);
    table.add(fn::countClosedIncomingRequests, countClosed(RequestDirection::Incoming));
    table.add(fn::countClosedOutgoingRequests, countClosed(RequestDirection::Outgoing));
    table.add(fn::deleteClosedIncomingRequests, deleteClosed(RequestDirection::Incoming));
    table.add(fn::deleteClosedOutgoingRequests, deleteClosed(RequestDirection::Outgoing));
    table.add(fn::checkLoanReminders, checkLoanReminders);
    registerContactOps(table);
    registerWishlistOps(table);
}

}  // namespace core
