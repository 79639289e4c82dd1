/*
 * Holds loans and loan settings as plain values, with functions to send, receive and print them.
 * The wireFields overloads at the end fix the member order for both wire directions and give the
 * names for toString, so a change to a struct has to be repeated there.
 */
#pragma once

// A loan of a copy to a contact, and the library's loan settings, as the core sends them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../record_fields.h"

namespace corewire {

// Only references to these are needed below.
class WireReader;
class WireWriter;

// Dates are kept as strings and are neither parsed nor checked here. The status is a separate
// member from returnDate, so code that builds or changes a loan has to keep the two in step
// itself.
struct CoreLoan {
    std::string id;
    std::string copyId;
    std::string contactId;
    int32_t libraryId = 0;
    std::string loanDate;
    std::string dueDate;
    std::optional<std::string> returnDate;
    std::string status;
    std::optional<std::string> notes;
    std::string contactName;
    std::string bookTitle;
    // Optional although bookTitle is not, so a loan can name a book without giving an id to look
    // it up by.
    std::optional<std::string> bookId;
    std::optional<std::string> coverUrl;
    std::optional<std::string> isbn;

    bool operator==(const CoreLoan&) const = default;
};

void sse_encode_core_loan(const CoreLoan& v, WireWriter& w);
CoreLoan sse_decode_core_loan(WireReader& r);
void sse_encode_list_core_loan(const std::vector<CoreLoan>& v, WireWriter& w);
std::vector<CoreLoan> sse_decode_list_core_loan(WireReader& r);
std::string toString(const CoreLoan& v);

// A default-constructed value means 0 days for both durations, not a usable preset.
struct CoreLoanSettings {
    int32_t defaultLoanDurationDays = 0;
    bool perBookDurationEnabled = false;
    int32_t reminderDaysBeforeDue = 0;

    bool operator==(const CoreLoanSettings&) const = default;
};

void sse_encode_core_loan_settings(const CoreLoanSettings& v, WireWriter& w);
CoreLoanSettings sse_decode_core_loan_settings(WireReader& r);
std::string toString(const CoreLoanSettings& v);

// Wire order, and the names of the text form.
template <FieldsOf<CoreLoan> R, class F>
void wireFields(R& v, F&& f) {
    f("id", v.id);
    f("copyId", v.copyId);
    f("contactId", v.contactId);
    f("libraryId", v.libraryId);
    f("loanDate", v.loanDate);
    f("dueDate", v.dueDate);
    f("returnDate", v.returnDate);
    f("status", v.status);
    f("notes", v.notes);
    f("contactName", v.contactName);
    f("bookTitle", v.bookTitle);
    f("bookId", v.bookId);
    f("coverUrl", v.coverUrl);
    f("isbn", v.isbn);
}

template <FieldsOf<CoreLoanSettings> R, class F>
void wireFields(R& v, F&& f) {
    f("defaultLoanDurationDays", v.defaultLoanDurationDays);
    f("perBookDurationEnabled", v.perBookDurationEnabled);
    f("reminderDaysBeforeDue", v.reminderDaysBeforeDue);
}

}  // namespace corewire
