// The JSON readers and writers of Copy, Contact and Loan, and their derived members.

#include <gtest/gtest.h>

#include <functional>

#include <QJsonDocument>
#include <QJsonObject>

#include "models/contact.h"
#include "models/copy.h"
#include "models/loan.h"
#include "support/json_text.h"

namespace {

using test_support::parsedJsonObject;

using S = std::optional<QString>;

TEST(CopyJson, ReadsByItsRules) {
    // Each case pairs a JSON text with the checks on its result. std::function gives the different
    // lambdas one common type.
    const std::pair<const char*, std::function<void(const Copy&)>> cases[] = {
        {R"({"id": 9, "book_id": 4, "library_id": 1})",
         [](const Copy& c) {
             // Ids may arrive as numbers or as text and are kept as text, so 9 becomes "9".
             EXPECT_EQ(c.id(), S("9"));
             EXPECT_EQ(c.bookId(), "4");
             // A missing status falls back to "available", while a missing price stays empty
             // rather than becoming 0.
             EXPECT_EQ(c.status(), "available");
             EXPECT_FALSE(c.isTemporary());
             EXPECT_EQ(c.price(), std::nullopt);
         }},
        {R"({"uuid": "u", "book_id": "b", "library_id": 2, "price": 3, "is_temporary": true, "status": "lent",
             "lender_peer_id": 5, "borrow_due_date": "2025-01-01"})",
         [](const Copy& c) {
             EXPECT_EQ(c.id(), std::nullopt);  // "id" only
             // A whole number in the JSON is accepted for a decimal field.
             EXPECT_EQ(c.price(), 3.0);
             EXPECT_TRUE(c.isTemporary());
             EXPECT_EQ(c.status(), "lent");
             EXPECT_EQ(c.lenderPeerId(), 5);
             EXPECT_EQ(c.borrowDueDate(), S("2025-01-01"));
         }},
    };
    for (const auto& [json, check] : cases) check(Copy::fromJson(parsedJsonObject(json)));
}

TEST(CopyJson, WritesWithoutIdAndWithOneTimestamp) {
    const QJsonObject o = Copy::fromJson(parsedJsonObject(R"({"id": "c", "book_id": "b", "library_id": 1})")).toJson();
    // The input does have an id, so this shows that it is dropped on writing, not merely absent.
    EXPECT_FALSE(o.contains("id"));
    EXPECT_EQ(o.value("status"), "available");
    // The input has no timestamps. Equal values mean that one moment is used for both; two
    // separate readings of the clock could differ.
    EXPECT_EQ(o.value("created_at"), o.value("updated_at"));
    // A trailing Z would mark the time as UTC; the written text must not carry that mark.
    EXPECT_FALSE(o.value("created_at").toString().endsWith('Z'));
}

TEST(ContactJson, ReadsByItsRules) {
    const std::pair<const char*, std::function<void(const Contact&)>> cases[] = {
        {R"({"uuid": "u1", "id": 3, "name": "Ada", "contact_type": "library"})",
         [](const Contact& c) {
             // The uuid wins over a numeric id, unlike in Copy, which reads "id" only.
             EXPECT_EQ(c.id(), S("u1"));
             // "contact_type" is used when "type" is missing; the next case has both, and there
             // "type" wins.
             EXPECT_EQ(c.type(), "library");
             EXPECT_TRUE(c.isActive());
             // Three states are kept apart: true, false and not given.
             EXPECT_EQ(c.hasBook(), std::nullopt);
         }},
        {R"({"id": 3, "name": "Ada", "type": "borrower", "contact_type": "library", "is_active": false,
             "latitude": 48, "user_id": 7, "has_book": true})",
         [](const Contact& c) {
             EXPECT_EQ(c.id(), S("3"));
             EXPECT_EQ(c.type(), "borrower");
             EXPECT_FALSE(c.isActive());
             EXPECT_EQ(c.latitude(), 48.0);
             EXPECT_EQ(c.userId(), 7);
             EXPECT_EQ(c.hasBook(), true);
         }},
        {R"({"name": "Ada"})", [](const Contact& c) {
             EXPECT_EQ(c.id(), std::nullopt);
             // With neither type key present the contact is a borrower.
             EXPECT_EQ(c.type(), "borrower");
         }},
    };
    for (const auto& [json, check] : cases) check(Contact::fromJson(parsedJsonObject(json)));
}

TEST(ContactJson, WritesIdAndHasBookOnlyWhenSet) {
    const QJsonObject bare = Contact::fromJson(parsedJsonObject(R"({"name": "Ada"})")).toJson();
    EXPECT_FALSE(bare.contains("id"));
    EXPECT_FALSE(bare.contains("has_book"));
    // value() gives Undefined, not null, for a missing key, so this proves that "email" is written
    // with an explicit null.
    EXPECT_TRUE(bare.value("email").isNull());
    const QJsonObject full = Contact::fromJson(parsedJsonObject(R"({"id": "x", "name": "Ada", "has_book": false})")).toJson();
    EXPECT_EQ(full.value("id"), "x");
    // An explicit false is still written; only a value that was never given is left out.
    EXPECT_EQ(full.value("has_book"), false);
}

TEST(ContactNames, DeriveFromTheirParts) {
    struct Case {
        const char* json;
        const char* fullName;
        const char* displayName;
        const char* address;
    };
    // In the first case postal code and city form "W1, London" and win over the plain "address".
    // In the second the empty first name and street count as missing, so the address falls back to
    // "12 St James". In the third an empty name leaves the full name empty, though the display
    // name is still "Ada".
    const Case cases[] = {
        {R"({"name": "Lovelace", "first_name": "Ada", "city": "London", "postal_code": "W1", "address": "x"})",
         "Ada Lovelace", "Ada", "W1, London"},
        {R"({"name": "Lovelace", "first_name": "", "street_address": "", "address": "12 St James"})", "Lovelace",
         "Lovelace", "12 St James"},
        {R"({"name": "", "first_name": "Ada"})", "", "Ada", ""},
    };
    for (const Case& c : cases) {
        const Contact contact = Contact::fromJson(parsedJsonObject(c.json));
        EXPECT_EQ(contact.fullName(), c.fullName) << c.json;
        EXPECT_EQ(contact.displayName(), c.displayName) << c.json;
        EXPECT_EQ(contact.formattedAddress(), c.address) << c.json;
    }
}

TEST(LoanJson, ReadsByItsRules) {
    const std::pair<const char*, std::function<void(const Loan&)>> cases[] = {
        {R"({"id": 5, "copy_id": 1, "contact_id": "c", "library_id": 1, "loan_date": "2025-01-01",
             "due_date": "2025-02-01", "status": "active"})",
         [](const Loan& l) {
             EXPECT_EQ(l.id(), S("5"));
             EXPECT_EQ(l.copyId(), "1");
             // Missing names and titles become empty text, while a missing book id stays unset.
             EXPECT_EQ(l.contactName(), "");
             EXPECT_EQ(l.bookTitle(), "");
             EXPECT_EQ(l.bookId(), std::nullopt);
             EXPECT_FALSE(l.isReturned());
         }},
        {R"({"uuid": "u", "copy_id": "k", "contact_id": 2, "library_id": 1, "loan_date": "a", "due_date": "b",
             "status": "active", "return_date": "c", "book_id": 8, "contact_name": "Ada"})",
         [](const Loan& l) {
             // Without an "id", the uuid identifies the loan.
             EXPECT_EQ(l.id(), S("u"));
             EXPECT_EQ(l.contactId(), "2");
             EXPECT_EQ(l.bookId(), S("8"));
             EXPECT_EQ(l.contactName(), "Ada");
             // A return date is enough, even though the status still says "active". The last case
             // shows the reverse: status "returned" without a date.
             EXPECT_TRUE(l.isReturned());
         }},
        {R"({"copy_id": "k", "contact_id": 2, "library_id": 1, "loan_date": "a", "due_date": "b",
             "status": "returned"})",
         [](const Loan& l) { EXPECT_TRUE(l.isReturned()); }},
    };
    for (const auto& [json, check] : cases) check(Loan::fromJson(parsedJsonObject(json)));
}

TEST(LoanJson, WritesWithoutCoverAndIsbn) {
    const QJsonObject o = Loan::fromJson(parsedJsonObject(R"({"copy_id": "k", "contact_id": 2, "library_id": 1,
        "loan_date": "a", "due_date": "b", "status": "active", "cover_url": "x.jpg", "isbn": "1"})"))
                              .toJson();
    // Both keys are in the input, so their absence shows that the writer leaves them out.
    EXPECT_FALSE(o.contains("cover_url"));
    EXPECT_FALSE(o.contains("isbn"));
    // Unlike Copy and Contact, a loan without an id writes the key with null; a missing key would
    // be Undefined and fail here.
    EXPECT_TRUE(o.value("id").isNull());
    // The id came in as the number 2 and goes out as text.
    EXPECT_EQ(o.value("contact_id"), "2");
}

TEST(ModelJson, RefusesWrongTypesAndMissingRequiredKeys) {
    const std::pair<const char*, std::function<void(const QJsonObject&)>> readers[] = {
        {"copy", [](const QJsonObject& j) { Copy::fromJson(j); }},
        {"contact", [](const QJsonObject& j) { Contact::fromJson(j); }},
        {"loan", [](const QJsonObject& j) { Loan::fromJson(j); }},
    };
    // Each text has a single fault, so a reader that accepts it points straight at the rule that
    // was lost. Nothing is converted: "1" is no number, 1.5 no whole number and 1 no boolean.
    // Numbers pass as ids, but not as notes or dates.
    const std::pair<const char*, const char*> cases[] = {
        {"copy", R"({"book_id": "b"})"},
        {"copy", R"({"book_id": "b", "library_id": "1"})"},
        {"copy", R"({"book_id": "b", "library_id": 1.5})"},
        {"copy", R"({"library_id": 1})"},
        {"copy", R"({"book_id": "b", "library_id": 1, "price": "3"})"},
        {"copy", R"({"book_id": "b", "library_id": 1, "is_temporary": 1})"},
        {"copy", R"({"book_id": "b", "library_id": 1, "notes": 4})"},
        {"contact", R"({})"},
        {"contact", R"({"name": 3})"},
        {"contact", R"({"name": "A", "is_active": "yes"})"},
        {"contact", R"({"name": "A", "latitude": "48.1"})"},
        {"contact", R"({"name": "A", "user_id": "7"})"},
        {"loan", R"({"copy_id": "k", "contact_id": 2, "library_id": 1, "loan_date": "a", "due_date": "b"})"},
        {"loan", R"({"contact_id": 2, "library_id": 1, "loan_date": "a", "due_date": "b", "status": "s"})"},
        {"loan", R"({"copy_id": "k", "contact_id": 2, "library_id": "1", "loan_date": "a", "due_date": "b",
                     "status": "s"})"},
        {"loan", R"({"copy_id": "k", "contact_id": 2, "library_id": 1, "loan_date": 5, "due_date": "b",
                     "status": "s"})"},
    };
    for (const auto& [kind, json] : cases) {
        for (const auto& [name, read] : readers) {
            // The kind must equal a reader's name exactly; a misspelt one would match no reader
            // and its case would check nothing.
            if (std::string(name) != kind) continue;
            EXPECT_ANY_THROW(read(parsedJsonObject(json))) << kind << ' ' << json;
        }
    }
}

}  // namespace
