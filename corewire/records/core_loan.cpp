#include "core_loan.h"

#include "../record_text.h"
#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

void sse_encode_core_loan(const CoreLoan& v, WireWriter& w) {
    w.writeString(v.id);
    w.writeString(v.copyId);
    w.writeString(v.contactId);
    w.writeI32(v.libraryId);
    w.writeString(v.loanDate);
    w.writeString(v.dueDate);
    writeOptString(w, v.returnDate);
    w.writeString(v.status);
    writeOptString(w, v.notes);
    w.writeString(v.contactName);
    w.writeString(v.bookTitle);
    writeOptString(w, v.bookId);
    writeOptString(w, v.coverUrl);
    writeOptString(w, v.isbn);
}

CoreLoan sse_decode_core_loan(WireReader& r) {
    CoreLoan l;
    l.id = r.readString();
    l.copyId = r.readString();
    l.contactId = r.readString();
    l.libraryId = r.readI32();
    l.loanDate = r.readString();
    l.dueDate = r.readString();
    l.returnDate = readOptString(r);
    l.status = r.readString();
    l.notes = readOptString(r);
    l.contactName = r.readString();
    l.bookTitle = r.readString();
    l.bookId = readOptString(r);
    l.coverUrl = readOptString(r);
    l.isbn = readOptString(r);
    return l;
}

void sse_encode_list_core_loan(const std::vector<CoreLoan>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreLoan& l) { sse_encode_core_loan(l, ww); });
}

std::vector<CoreLoan> sse_decode_list_core_loan(WireReader& r) { return readList(r, sse_decode_core_loan); }

std::string toString(const CoreLoan& v) {
    return RecordText("CoreLoan")
        .field("id", v.id)
        .field("copyId", v.copyId)
        .field("contactId", v.contactId)
        .field("libraryId", v.libraryId)
        .field("loanDate", v.loanDate)
        .field("dueDate", v.dueDate)
        .field("returnDate", v.returnDate)
        .field("status", v.status)
        .field("notes", v.notes)
        .field("contactName", v.contactName)
        .field("bookTitle", v.bookTitle)
        .field("bookId", v.bookId)
        .field("coverUrl", v.coverUrl)
        .field("isbn", v.isbn)
        .str();
}

void sse_encode_core_loan_settings(const CoreLoanSettings& v, WireWriter& w) {
    w.writeI32(v.defaultLoanDurationDays);
    w.writeBool(v.perBookDurationEnabled);
    w.writeI32(v.reminderDaysBeforeDue);
}

CoreLoanSettings sse_decode_core_loan_settings(WireReader& r) {
    CoreLoanSettings s;
    s.defaultLoanDurationDays = r.readI32();
    s.perBookDurationEnabled = r.readBool();
    s.reminderDaysBeforeDue = r.readI32();
    return s;
}

std::string toString(const CoreLoanSettings& v) {
    return RecordText("CoreLoanSettings")
        .field("defaultLoanDurationDays", v.defaultLoanDurationDays)
        .field("perBookDurationEnabled", v.perBookDurationEnabled)
        .field("reminderDaysBeforeDue", v.reminderDaysBeforeDue)
        .str();
}

}  // namespace corewire
