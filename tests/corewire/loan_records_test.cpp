// Contact, loan, loan-settings and wishlist records: wire order, round trips, value semantics
// (named records by value, the seeker's list by identity) and the named records' text form.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corewire/records/core_contact.h"
#include "corewire/records/core_loan.h"
#include "corewire/records/core_wishlist.h"
#include "corewire/wire_errors.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "encoded_record.h"
#include "hex.h"

using namespace corewire;

namespace {

// Every field set to a value distinct from the other fields of its type.
CoreContact fullContact() {
    // isActive is set to false because a new contact starts out active; left alone, the field
    // would not differ from its default.
    CoreContact c;
    c.id = "c-1";
    c.contactType = "borrower";
    c.name = "Durand";
    c.firstName = "Alice";
    c.email = "a@example.org";
    c.phone = "+33 1";
    c.address = "1 rue X, Paris";
    c.streetAddress = "1 rue X";
    c.postalCode = "75001";
    c.city = "Paris";
    c.country = "FR";
    c.latitude = 48.5;
    c.longitude = 2.25;
    c.notes = "n";
    c.userId = 7;
    c.libraryOwnerId = 3;
    c.isActive = false;
    return c;
}

CoreLoan fullLoan() {
    // The values are positional, so they must follow the declaration order of CoreLoan. The text
    // form expected in LoanRecordsText pairs each of them with its field name.
    return CoreLoan{"l-1",        "cp-1",      "c-1",           4,         "2024-01-02", "2024-01-23", "2024-01-20",
                    "returned",   "handle with care", "Alice Durand", "Dune", "b-1", "covers/d.jpg", "9780441013593"};
}

using test_wire::encoded;

TEST(LoanRecordsLayout, ContactFieldsTravelInTableOrder) {
    // The expected bytes come from the primitive writers alone, one call per field in wire order,
    // so moving a field in the record encoder makes the two hex texts differ. An optional field is
    // a flag followed by its value; a required one, such as contactType, has no flag.
    WireWriter want;
    const auto some = [&] { want.writeBool(true); };
    const auto str = [&](const char* s) { want.writeString(s); };
    some(); str("c-1");                  // 1 id
    str("borrower");                     // 2 contactType
    str("Durand");                       // 3 name
    some(); str("Alice");                // 4 firstName
    some(); str("a@example.org");        // 5 email
    some(); str("+33 1");                // 6 phone
    some(); str("1 rue X, Paris");       // 7 address
    some(); str("1 rue X");              // 8 streetAddress
    some(); str("75001");                // 9 postalCode
    some(); str("Paris");                // 10 city
    some(); str("FR");                   // 11 country
    some(); want.writeF64(48.5);         // 12 latitude
    some(); want.writeF64(2.25);         // 13 longitude
    some(); str("n");                    // 14 notes
    some(); want.writeI32(7);            // 15 userId
    some(); want.writeI32(3);            // 16 libraryOwnerId
    want.writeBool(false);               // 17 isActive
    EXPECT_EQ(test_hex::text(encoded(fullContact(), sse_encode_core_contact)), test_hex::text(want.bytes()));
}

TEST(LoanRecordsLayout, FixedByteForms) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* want;
    };
    // With the optionals left unset, the id sends one 00, the two required strings follow, then
    // fields 4 to 16 send thirteen 00 flags, and isActive ends the record with its default of 01.
    CoreContact bare;
    bare.contactType = "b";
    bare.name = "N";
    // The last field is a present zero, sent as 01 00 00 00 00, while an absent optional is a
    // single 00. The two must stay distinct on the wire.
    CoreWishlistProvider provider{"1", std::nullopt, 2, std::nullopt, "P", std::nullopt, 0};
    CoreWishlistSeeker seeker{"1", 9, std::nullopt, "S", "k", nullptr};
    // Integers are 32-bit little-endian, so 21 is 15 00 00 00. A bool takes one byte, and a string
    // is its 32-bit byte length followed by its text. The bars only separate fields for the reader
    // and are dropped by norm().
    const Case cases[] = {
        {"settings", encoded(CoreLoanSettings{21, true, 2}, sse_encode_core_loan_settings),
         "15 00 00 00 | 01 | 02 00 00 00"},
        {"bare contact", encoded(bare, sse_encode_core_contact),
         "00 | 01 00 00 00 62 | 01 00 00 00 4E | 00 00 00 00 00 00 00 00 00 00 00 00 00 | 01"},
        {"provider", encoded(provider, sse_encode_core_wishlist_provider),
         "01 00 00 00 31 | 00 | 02 00 00 00 | 00 | 01 00 00 00 50 | 00 | 01 00 00 00 00"},
        // A seeker built without a list still sends an (empty) one.
        {"seeker", encoded(seeker, sse_encode_core_wishlist_seeker),
         "01 00 00 00 31 | 09 00 00 00 | 00 | 01 00 00 00 53 | 01 01 00 00 00 6B | 00 00 00 00"},
    };
    for (const Case& c : cases) EXPECT_EQ(test_hex::text(c.bytes), test_hex::norm(c.want)) << c.name;
}

TEST(LoanRecordsRoundTrip, EveryRecordDecodesToWhatWasSentAndNothingMore) {
    // This loan drops five optionals that fullLoan() sets, so the list below mixes present and
    // absent fields and the second record starts only where the first truly ended.
    CoreLoan running = fullLoan();
    running.returnDate = std::nullopt;
    running.notes = std::nullopt;
    running.bookId = std::nullopt;
    running.coverUrl = std::nullopt;
    running.isbn = std::nullopt;
    CoreContact minimal;
    minimal.contactType = "library";
    // The name mixes a two-byte and a four-byte UTF-8 character, so a length counted in characters
    // would cut the text short.
    minimal.name = "Bibliothèque 📚";

    for (const CoreContact& c : {fullContact(), minimal}) {
        const auto bytes = encoded(c, sse_encode_core_contact);
        WireReader r(bytes);
        EXPECT_EQ(sse_decode_core_contact(r), c) << toString(c);
        // Nothing may be left over: equal values alone would not show that the decoder stopped
        // before the end of the record.
        EXPECT_EQ(r.remaining(), 0u);
    }
    const std::vector<CoreLoan> loans{fullLoan(), running};
    WireWriter w;
    sse_encode_list_core_loan(loans, w);
    const auto bytes = w.bytes();
    WireReader r(bytes);
    EXPECT_EQ(sse_decode_list_core_loan(r), loans);
    EXPECT_EQ(r.remaining(), 0u);

    // The first provider leaves its last field absent and the second sends it as 0, so a decoder
    // that merged the two states would fail the comparison.
    const std::vector<CoreWishlistProvider> providers{
        {"9780441013593", "uuid-p", 3, "node-1", "Annex", "http://10.0.0.2:8000", std::nullopt},
        {"123", std::nullopt, 0, std::nullopt, "Hub only", std::nullopt, 0}};
    WireWriter pw;
    sse_encode_list_core_wishlist_provider(providers, pw);
    const auto pbytes = pw.bytes();
    WireReader pr(pbytes);
    EXPECT_EQ(sse_decode_list_core_wishlist_provider(pr), providers);
}

TEST(LoanRecordsRoundTrip, EveryTruncationIsARangeError) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::function<void(WireReader&)> decode;
    };
    const Case cases[] = {
        {"contact", encoded(fullContact(), sse_encode_core_contact), [](WireReader& r) { sse_decode_core_contact(r); }},
        {"loan", encoded(fullLoan(), sse_encode_core_loan), [](WireReader& r) { sse_decode_core_loan(r); }},
        {"settings", encoded(CoreLoanSettings{1, false, 0}, sse_encode_core_loan_settings),
         [](WireReader& r) { sse_decode_core_loan_settings(r); }},
        {"seeker", encoded(CoreWishlistSeeker{"1", 2, "h", "N", "k", nullptr}, sse_encode_core_wishlist_seeker),
         [](WireReader& r) { sse_decode_core_wishlist_seeker(r); }},
    };
    for (const Case& c : cases) {
        // The loop stops one byte short of the full record, so each length tried is a true prefix,
        // down to an empty reply. A decoder that filled a missing tail with defaults would not
        // throw and would fail here.
        for (size_t len = 0; len < c.bytes.size(); ++len) {
            WireReader r(c.bytes.data(), len);
            EXPECT_THROW(c.decode(r), WireRangeError) << c.name << " cut at " << len;
        }
    }
}

TEST(LoanRecordsValue, SeekersAreEqualOnlyWithTheVerySameList) {
    const auto titles = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"A", "B"});
    const CoreWishlistSeeker a{"1", 2, "hub", "N", "uuid", titles};
    CoreWishlistSeeker sameList = a;
    CoreWishlistSeeker equalList = a;
    // The strings are the same but the vector is a new allocation. Seekers compare the shared
    // pointer and not what it points to, so this one differs from `a`, while a plain copy shares
    // the pointer and stays equal.
    equalList.mutualTitles = std::make_shared<const std::vector<std::string>>(*titles);
    EXPECT_EQ(a, sameList);
    EXPECT_NE(a, equalList);

    // Decoding twice gives two lists: the two values differ, though every field reads the same.
    const auto bytes = encoded(a, sse_encode_core_wishlist_seeker);
    // Two readers over the same bytes start from the same place, and each decode allocates its own
    // list. Code that looks for changes with == will therefore see a difference after every fresh
    // decode.
    WireReader r1(bytes), r2(bytes);
    const CoreWishlistSeeker d1 = sse_decode_core_wishlist_seeker(r1);
    const CoreWishlistSeeker d2 = sse_decode_core_wishlist_seeker(r2);
    EXPECT_EQ(*d1.mutualTitles, *titles);
    EXPECT_NE(d1, d2);
}

TEST(LoanRecordsValue, NamedRecordsCompareEveryField) {
    // Each pair in this test differs only in its last wire field (isActive, isbn, the reminder
    // days), which a comparison that stopped early would miss.
    CoreContact other = fullContact();
    other.isActive = true;
    EXPECT_NE(other, fullContact());
    CoreLoan loan = fullLoan();
    loan.isbn = std::nullopt;
    EXPECT_NE(loan, fullLoan());
    EXPECT_NE((CoreLoanSettings{21, false, 2}), (CoreLoanSettings{21, false, 3}));
}

TEST(LoanRecordsText, NamesEveryFieldInWireOrder) {
    CoreContact c;
    c.contactType = "borrower";
    c.name = "Durand";
    // A whole number keeps its decimal part in the text form, so 48 must print as 48.0. Absent
    // optionals print as null and strings are not quoted.
    c.latitude = 48.0;
    EXPECT_EQ(toString(c),
              "CoreContact(id: null, contactType: borrower, name: Durand, firstName: null, email: null, "
              "phone: null, address: null, streetAddress: null, postalCode: null, city: null, country: null, "
              "latitude: 48.0, longitude: null, notes: null, userId: null, libraryOwnerId: null, isActive: true)");
    EXPECT_EQ(toString(fullLoan()),
              "CoreLoan(id: l-1, copyId: cp-1, contactId: c-1, libraryId: 4, loanDate: 2024-01-02, "
              "dueDate: 2024-01-23, returnDate: 2024-01-20, status: returned, notes: handle with care, "
              "contactName: Alice Durand, bookTitle: Dune, bookId: b-1, coverUrl: covers/d.jpg, "
              "isbn: 9780441013593)");
    EXPECT_EQ(toString(CoreLoanSettings{21, false, 2}),
              "CoreLoanSettings(defaultLoanDurationDays: 21, perBookDurationEnabled: false, "
              "reminderDaysBeforeDue: 2)");
}

}  // namespace
