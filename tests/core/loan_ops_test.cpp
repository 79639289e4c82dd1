// The loan family's ops on a runtime of the test's own: the exact request layouts the
// application sends, a refused loan answered as an error with nothing written, the unsigned
// counts, and requests that cannot be decoded.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/db/database.h"
#include "core/ops/ops.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_contact.h"
#include "corewire/records/core_loan.h"
#include "corewire/records/core_wishlist.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

namespace {

using namespace core_test;
namespace fn = corewire::fn;
using corewire::WireReader;
using corewire::WireWriter;

// Runs each op the way the application does: arguments are encoded to bytes, sent by function id,
// and the reply is read back as a message with an action and a payload. Every test gets its own
// runtime and database file, opened in SetUp, so nothing carries over between tests. The tests
// separate three answers: success, an error for a refused request, and a panic for bytes that
// cannot be decoded.
class LoanOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The post function has to be in place before the first call, because replies are
        // collected from MessageLog.
        _rt.setPostFn(&MessageLog::post);
        ASSERT_EQ(call(fn::initBackend, stringArg((_dir.path() / "core.db").string())).action, CORE_ACTION_SUCCESS);
    }
    void TearDown() override { _rt.shutdown(); }

    Message call(int32_t funcId, const std::vector<uint8_t>& args = {}) {
        return callOp(_rt, funcId, args);
    }

    // Encodes the arguments with a callable that fills the writer in the order the op reads them;
    // the layout carries no field names, so the order is the contract.
    template <typename Encode>
    Message callWith(int32_t funcId, Encode encode) {
        WireWriter w;
        encode(w);
        return call(funcId, w.bytes());
    }

    // A success turns into a fixed marker, so comparing it with an expected error fails with a
    // readable text and not with payload bytes.
    static std::string errorText(const Message& m) {
        return m.action == CORE_ACTION_SUCCESS ? "<success>" : payloadString(m);
    }

    // A stored book and contact, and a copy of the book written as the HTTP road would.
    void seed() {
        const Message book = callWith(fn::createBook, [](WireWriter& w) {
            corewire::sse_encode_core_book(corewire::makeCoreBook("Dune", true, false), w);
        });
        ASSERT_EQ(book.action, CORE_ACTION_SUCCESS);
        // The create ops answer with the stored record, and the id the store gave it is taken from
        // there.
        WireReader br(book.payload);
        _bookId = *corewire::sse_decode_core_book(br).id;

        corewire::CoreContact c;
        c.contactType = "borrower";
        c.name = "Durand";
        // The contact filter test relies on this 3: asking for library 3 finds the contact, asking
        // for 4 does not.
        c.libraryOwnerId = 3;
        const Message contact = callWith(fn::createContact, [&](WireWriter& w) { corewire::sse_encode_core_contact(c, w); });
        ASSERT_EQ(contact.action, CORE_ACTION_SUCCESS);
        WireReader cr(contact.payload);
        _contactId = *corewire::sse_decode_core_contact(cr).id;

        core::DbSession s = _rt.database()->session();
        core::Statement st(s, "INSERT INTO copies (id, book_id, created_at, updated_at) VALUES ('copy-1', ?1, 'x', 'x')");
        st.bindText(1, _bookId).run();
    }

    // Writes the fields in wire order, ending with an absent optional. It returns the raw reply,
    // so the same helper serves accepted and refused loans.
    Message createLoan(const std::string& copy, const std::string& contact, const std::string& from,
                       const std::string& due) {
        return callWith(fn::createLoan, [&](WireWriter& w) {
            w.writeString(copy);
            w.writeString(contact);
            w.writeI32(0);
            w.writeString(from);
            w.writeString(due);
            w.writePresence(false);
        });
    }

    // Sends a request already encoded and decodes the list. A failed call is only recorded with
    // EXPECT, as ASSERT cannot be used in a function that returns a value.
    std::vector<corewire::CoreLoan> loans(const std::vector<uint8_t>& request) {
        const Message m = call(fn::getAllLoans, request);
        EXPECT_EQ(m.action, CORE_ACTION_SUCCESS) << errorText(m);
        WireReader r(m.payload);
        return corewire::sse_decode_list_core_loan(r);
    }

    // Declared before the runtime so that it is destroyed after it: the directory must outlast the
    // database file open inside it.
    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
    std::string _bookId;
    std::string _contactId;
};

TEST_F(LoanOpsTest, TheApplicationsRequestLayoutsAreUnderstood) {
    seed();
    struct Case {
        const char* name;
        int32_t funcId;
        std::vector<uint8_t> request;
        size_t payloadBytes;  // the success payload's size; 0: not checked
    };
    // This request contains the book's id, which exists only after seed(), so it cannot be a fixed
    // byte list like the others.
    WireWriter durationAbsent;
    durationAbsent.writeString(_bookId);
    durationAbsent.writePresence(false);
    // One byte tells whether an optional follows: 00 is absent, 01 is followed by the value.
    // Library 3 is therefore 01, then 03 00 00 00 as a little-endian 32-bit number, then 00 for
    // the absent second filter. A payload of 4 bytes is an empty list, just its length; 8 bytes is
    // a 64-bit count.
    const Case cases[] = {
        {"contacts, no filter", fn::getAllContacts, {0x00, 0x00}, 0},
        {"contacts of library 3", fn::getAllContacts, {0x01, 0x03, 0x00, 0x00, 0x00, 0x00}, 0},
        {"loans, no filter", fn::getAllLoans, {0x00, 0x00, 0x00}, 4},
        {"wishlist providers", fn::getWishlistProviders, {0x00}, 4},
        {"clear a book's duration", fn::setBookLoanDuration, durationAbsent.bytes(), 0},
        {"count returned loans", fn::countReturnedLoans, {}, 8},
        {"delete returned loans", fn::deleteReturnedLoans, {}, 8},
    };
    for (const Case& c : cases) {
        const Message m = call(c.funcId, c.request);
        ASSERT_EQ(m.action, CORE_ACTION_SUCCESS) << c.name << ": " << errorText(m);
        if (c.payloadBytes) {
            EXPECT_EQ(m.payload.size(), c.payloadBytes) << c.name;
        }
    }
    // The library number fills the low byte of the 32-bit value, so the same request is sent with
    // only the filter changed.
    for (const auto& [library, count] : {std::pair<uint8_t, size_t>{3, 1}, {4, 0}}) {
        const Message filtered = call(fn::getAllContacts, {0x01, library, 0x00, 0x00, 0x00, 0x00});
        WireReader r(filtered.payload);
        EXPECT_EQ(corewire::sse_decode_list_core_contact(r).size(), count) << int(library);
    }
}

TEST_F(LoanOpsTest, ARefusedLoanIsAnErrorReplyAndWritesNothing) {
    seed();
    ASSERT_EQ(createLoan("copy-1", _contactId, "2024-05-01", "2024-05-22").action, CORE_ACTION_SUCCESS);
    struct Case {
        std::string copy, contact, from, due, error;
    };
    // Copy-1 is already lent when these run, yet the last two cases report the contact and the
    // dates. Those checks therefore come before the check for a running loan, and a change in
    // their order would change the messages.
    const Case cases[] = {
        {"copy-1", _contactId, "2024-06-01", "2024-06-02", "Copy is already lent: copy-1"},
        {"copy-9", _contactId, "2024-06-01", "2024-06-02", "Copy not found: copy-9"},
        {"copy-1", "ghost", "2024-06-01", "2024-06-02", "Contact not found: ghost"},
        {"copy-1", _contactId, "2024-06-02", "2024-06-01", "Due date 2024-06-01 is before loan date 2024-06-02"},
    };
    for (const Case& c : cases) {
        const Message m = createLoan(c.copy, c.contact, c.from, c.due);
        EXPECT_EQ(m.action, CORE_ACTION_ERROR);
        EXPECT_EQ(errorText(m), c.error);
    }
    const auto all = loans({0x00, 0x00, 0x00});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].dueDate, "2024-05-22");
    EXPECT_EQ(all[0].bookTitle, "Dune");
    EXPECT_EQ(all[0].contactName, "Durand");

    // The status filter sits between the two absent arguments.
    WireWriter returned;
    // The list takes three optional arguments, and the status is the second. Sent in another
    // position, it would filter on something else or fail to decode.
    returned.writePresence(false);
    returned.writePresence(true);
    returned.writeString("returned");
    returned.writePresence(false);
    EXPECT_TRUE(loans(returned.bytes()).empty());
}

TEST_F(LoanOpsTest, ReturningTwiceFailsAndTheCleanUpCountsAreUnsigned) {
    seed();
    const Message created = createLoan("copy-1", _contactId, "2024-05-01", "2024-05-22");
    ASSERT_EQ(created.action, CORE_ACTION_SUCCESS);
    const std::string loanId = payloadString(created);
    EXPECT_EQ(call(fn::returnLoanByUuid, stringArg(loanId)).action, CORE_ACTION_SUCCESS);
    // The second return must be refused, not quietly accepted, and the message names the loan.
    const Message again = call(fn::returnLoanByUuid, stringArg(loanId));
    EXPECT_EQ(again.action, CORE_ACTION_ERROR);
    EXPECT_EQ(errorText(again), "Loan already returned: " + loanId);

    const Message deleted = call(fn::deleteReturnedLoans);
    ASSERT_EQ(deleted.action, CORE_ACTION_SUCCESS);
    WireReader r(deleted.payload);
    // The count is read as an unsigned 64-bit number, matching the 8-byte payload checked above.
    EXPECT_EQ(r.readU64(), 1u);
}

TEST_F(LoanOpsTest, UndecodableRequestsArePanics) {
    // Each request stops before its last argument is complete. The first holds a length of 1 and
    // the letter "a", a whole copy id with nothing after it; the settings request holds 21 and a
    // flag, then ends. The reply must be a panic, which a caller can tell from the error given for
    // a refused loan.
    const std::vector<std::pair<int32_t, std::vector<uint8_t>>> cases = {
        {fn::createLoan, {0x01, 0x00, 0x00, 0x00, 0x61}},         // ends after the copy id
        {fn::getAllContacts, {0x01, 0x03}},                      // library id cut short
        {fn::updateLoanSettings, {0x15, 0x00, 0x00, 0x00, 0x01}},  // reminder days missing
        {fn::aggregateWishlistImportNotification, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& [funcId, request] : cases) EXPECT_EQ(call(funcId, request).action, CORE_ACTION_PANIC) << funcId;
}

}  // namespace
