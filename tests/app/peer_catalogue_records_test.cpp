// The relay's catalogue replies read into records at the backends' edge: a whole reply, one with
// fields missing, and one whose fields have the wrong types.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "backends/peer_catalogue_records.h"

namespace {

// Parses a case's text into the value handed to the readers. For text that is not JSON, fromJson
// gives a null document, so neither branch is taken and the raw text comes back as a JSON string:
// "plain text" reaches the reader as a string value, which it has to refuse just as it refuses an
// array.
QJsonValue recordsJson(const char* text) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text));
    if (doc.isObject()) return doc.object();
    if (doc.isArray()) return doc.array();
    return QJsonValue(QString::fromUtf8(text));
}

// Reduces books to their titles in list order, so a case can state which rows survived, and in
// what order, as a plain string list. Authors are not compared here.
QStringList recordsTitles(const QList<Book>& books) {
    QStringList out;
    for (const Book& b : books) out.append(b.title());
    return out;
}

// One reply body and what reading it must give. When read is false the remaining fields are not
// compared, because the test returns before reaching them.
struct RelayPageCase {
    const char* name;
    const char* body;
    bool read;
    QStringList titles;
    int64_t total;
    std::optional<int64_t> nextCursor;
};

class RelayPageRecords : public ::testing::TestWithParam<RelayPageCase> {};

TEST_P(RelayPageRecords, Read) {
    const RelayPageCase& c = GetParam();
    const std::optional<PeerPage> page = peer_catalogue_records::relayPageOf(recordsJson(c.body));
    // Ends the test on a mismatch. Past it, page is empty exactly when the case expects a refusal,
    // and the early return keeps the dereferences below off an empty optional.
    ASSERT_EQ(page.has_value(), c.read);
    if (!page) return;
    EXPECT_EQ(recordsTitles(page->books), c.titles);
    EXPECT_EQ(page->total, c.total);
    EXPECT_EQ(page->nextCursor, c.nextCursor);
}

// The total is taken as sent, not derived from the rows: Full carries two books with a total of 7.
// An empty object still reads as an empty page, and a number sent as text, such as "7", counts as
// missing and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Replies, RelayPageRecords,
    ::testing::Values(
        RelayPageCase{"Full", R"({"books":[{"title":"Dune","author":"Herbert"},{"title":"Emma"}],"total":7,"next_cursor":2})", true,
                      {"Dune", "Emma"}, 7, 2},
        RelayPageCase{"LastPage", R"({"books":[{"title":"Ulysses"}],"total":1,"next_cursor":null})", true, {"Ulysses"}, 1, std::nullopt},
        RelayPageCase{"MissingFields", R"({})", true, {}, 0, std::nullopt},
        RelayPageCase{"WrongTypes", R"({"books":{"title":"Dune"},"total":"7","next_cursor":"2"})", true, {}, 0, std::nullopt},
        // A row that is no object is skipped, a book without a title is left out; the rest stays.
        RelayPageCase{"BadRows", R"({"books":[3,"x",{"author":"Nobody"},{"title":"Kept"}],"total":4})", true, {"Kept"}, 4, std::nullopt},
        RelayPageCase{"NotAnObject", R"([{"title":"Dune"}])", false, {}, 0, std::nullopt},
        RelayPageCase{"NotJson", "plain text", false, {}, 0, std::nullopt}),
    [](const ::testing::TestParamInfo<RelayPageCase>& info) { return std::string(info.param.name); });

struct RelayManifestCase {
    const char* name;
    const char* body;
    bool read;
    QString libraryUuid;
    QString libraryName;
    int64_t total;
    std::optional<int64_t> latestCursor;
    int pageSize;
    // May be built from the cursor: latest_cursor 41 with an empty catalog_hash gives "cursor:41".
    // With neither a usable hash nor a usable cursor it stays nullopt, as in WrongTypes, where the
    // cursor is the text "9".
    std::optional<QString> catalogHash;
    QStringList previewTitles;
};

class RelayManifestRecords : public ::testing::TestWithParam<RelayManifestCase> {};

TEST_P(RelayManifestRecords, Read) {
    const RelayManifestCase& c = GetParam();
    const std::optional<PeerManifest> m = peer_catalogue_records::relayManifestOf(recordsJson(c.body));
    ASSERT_EQ(m.has_value(), c.read);
    if (!m) return;
    // A manifest read from a reply must not carry the unreachable mark, even when the body was {}.
    EXPECT_FALSE(m->peerUnreachable);
    EXPECT_EQ(m->libraryUuid, c.libraryUuid);
    EXPECT_EQ(m->name, c.libraryName);
    EXPECT_EQ(m->total, c.total);
    EXPECT_EQ(m->latestCursor, c.latestCursor);
    EXPECT_EQ(m->pageSize, c.pageSize);
    EXPECT_EQ(m->catalogHash, c.catalogHash);
    EXPECT_EQ(recordsTitles(m->previewBooks), c.previewTitles);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RelayManifestRecords,
    ::testing::Values(
        RelayManifestCase{"Full",
                          R"({"library_uuid":"u-1","name":"Rue","total":3,"latest_cursor":9,"page_size":50,)"
                          R"("catalog_hash":"abc","preview_books":[{"title":"Dune"}]})",
                          true, "u-1", "Rue", 3, 9, 50, QStringLiteral("abc"), {"Dune"}},
        // The newer count wins over the older one.
        RelayManifestCase{"TotalBooks", R"({"total":3,"total_books":12})", true, "", "", 12, std::nullopt, 0, std::nullopt, {}},
        RelayManifestCase{"CursorStandsForTheHash", R"({"latest_cursor":41,"catalog_hash":""})", true, "", "", 0, 41, 0,
                          QStringLiteral("cursor:41"), {}},
        RelayManifestCase{"MissingFields", R"({})", true, "", "", 0, std::nullopt, 0, std::nullopt, {}},
        RelayManifestCase{"WrongTypes",
                          R"({"library_uuid":5,"name":["Rue"],"total":"3","total_books":"12","latest_cursor":"9",)"
                          R"("page_size":"50","catalog_hash":7,"preview_books":{"title":"Dune"}})",
                          true, "", "", 0, std::nullopt, 0, std::nullopt, {}},
        RelayManifestCase{"HashOfWrongTypeFallsBackToCursor", R"({"latest_cursor":2,"catalog_hash":false})", true, "", "", 0, 2, 0,
                          QStringLiteral("cursor:2"), {}},
        RelayManifestCase{"NotAnObject", R"(["u-1"])", false, "", "", 0, std::nullopt, 0, std::nullopt, {}}),
    [](const ::testing::TestParamInfo<RelayManifestCase>& info) { return std::string(info.param.name); });

}  // namespace
