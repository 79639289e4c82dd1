#pragma once

// A loan of a copy to a contact, and the library's loan settings, as the core sends them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corewire {

class WireReader;
class WireWriter;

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

struct CoreLoanSettings {
    int32_t defaultLoanDurationDays = 0;
    bool perBookDurationEnabled = false;
    int32_t reminderDaysBeforeDue = 0;

    bool operator==(const CoreLoanSettings&) const = default;
};

void sse_encode_core_loan_settings(const CoreLoanSettings& v, WireWriter& w);
CoreLoanSettings sse_decode_core_loan_settings(WireReader& r);
std::string toString(const CoreLoanSettings& v);

}  // namespace corewire
