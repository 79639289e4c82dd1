// The publication year reader and the two cover resolvers.

#include <gtest/gtest.h>

#include "support/async_test.h"
#include "utils/cover_url_resolver.h"
#include "utils/local_cover_resolver.h"
#include "utils/publication_year.h"
#include "support/loopback_hosts.h"

namespace {

using S = std::optional<QString>;

// A run must be exactly four digits long: 12345 is passed over whole rather than read as 1234, and
// 199 is too short. Letters and brackets may touch the run. The rows accept 1000 and 2999 and
// reject 0999 and 3012.
TEST(PublicationYear, TakesTheFirstFourDigitRunInRange) {
    struct Case {
        S text;
        std::optional<int> year;
    };
    const Case cases[] = {
        {"c1999", 1999},        {"2001-05-17", 2001},  {"12345 then 1987", 1987}, {"only 0999", std::nullopt},
        {"3012", std::nullopt}, {"", std::nullopt},    {std::nullopt, std::nullopt}, {"[1987?]", 1987},
        {"May 1000", 1000},     {"2999", 2999},        {"199 2000", 2000},
    };
    // The substitute text lets a failure message tell the null row from the empty one.
    for (const Case& c : cases) {
        EXPECT_EQ(publication_year::parsePublicationYear(c.text), c.year) << c.text.value_or("<null>").toStdString();
    }
}

// Text without a usable year becomes null and is not passed through, so "0999" is dropped.
TEST(PublicationYear, NormalisedAsDecimalText) {
    const std::pair<S, S> cases[] = {
        {"[1987?]", "1987"}, {"c1999", "1999"}, {"0999", std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto& [text, year] : cases) {
        EXPECT_EQ(publication_year::normalizePublicationYear(text), year) << text.value_or("<null>").toStdString();
    }
}

// A path is moved into the covers folder only when its file name matches the book id, whatever
// folder it named before. Web addresses and /api/ paths stay as they are, even when they contain
// the id. Without a folder or an id there is nothing to rebase with, and the path comes back
// unchanged.
TEST(LocalCoverResolver, RebasesOnlyTheBooksOwnFile) {
    struct Case {
        S dir;
        QString path;
        S bookId;
        QString resolved;
    };
    const Case cases[] = {
        {"/data/covers", "", "42", ""},
        {"/data/covers", "https://x/42.jpg", "42", "https://x/42.jpg"},
        {"/data/covers", "/api/books/42/cover", "42", "/api/books/42/cover"},
        {"/data/covers", "42.jpg", "42", "/data/covers/42.jpg"},
        {"/data/covers", "/home/other/covers/42.jpg", "42", "/data/covers/42.jpg"},
        {"/data/covers", "43.jpg", "42", "43.jpg"},
        {"/data/covers", "/tmp/cover.png", "42", "/tmp/cover.png"},
        {"/data/covers", "42.jpg", std::nullopt, "42.jpg"},
        {std::nullopt, "42.jpg", "42", "42.jpg"},
    };
    for (const Case& c : cases) {
        // The folder is static state that resolve reads, so each row must set its own before the
        // call.
        LocalCoverResolver::setCoversDir(c.dir);
        EXPECT_EQ(LocalCoverResolver::resolve(c.path, c.bookId), c.resolved) << c.path.toStdString();
    }
    // Leaves the shared folder unset for whichever test runs next in this process.
    LocalCoverResolver::setCoversDir(std::nullopt);
}

// The counterpart of resolve: "/any/folder/42.jpg" is stored as "42.jpg", which resolve can later
// join to the covers folder in force. A name that does not match the id keeps its full path, since
// resolve would not rebase it.
TEST(LocalCoverResolver, StoresTheBareFileName) {
    struct Case {
        QString path;
        QString bookId;
        QString stored;
    };
    const Case cases[] = {
        {"/any/folder/42.jpg", "42", "42.jpg"}, {"/any/folder/42.jpg", "", "/any/folder/42.jpg"},
        {"", "42", ""},                         {"http://h/42.jpg", "42", "http://h/42.jpg"},
        {"/api/42.jpg", "42", "/api/42.jpg"},    {"/any/43.jpg", "42", "/any/43.jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(LocalCoverResolver::normalizeForStorage(c.path, c.bookId), c.stored);
}

TEST(LocalCoverResolver, InitSetsTheCoversFolderUnderAppData) {
    // Starts from unset, so a folder left by another test cannot satisfy the checks below.
    LocalCoverResolver::setCoversDir(std::nullopt);
    // The folder is read only after the asynchronous init has been waited for.
    test_support::waitFor(LocalCoverResolver::init());
    // Must stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(LocalCoverResolver::coversDir());
    EXPECT_TRUE(LocalCoverResolver::coversDir()->endsWith(QStringLiteral("/covers")));
    LocalCoverResolver::setCoversDir(std::nullopt);
}

// A non-empty cover wins and is returned untouched, whatever the size flag says. An empty one
// falls back to the ISBN, where the flag picks the -L or -M image. With neither a cover nor a
// usable ISBN the result is null, not an empty string.
TEST(CoverUrlResolver, FallsBackToThePublicCoverByIsbn) {
    // Named so that it lives until the test ends; a temporary would be destroyed before the first
    // row is resolved.
    const test_support::ShippedHosts shippedHosts;
    struct Case {
        S cover;
        S isbn;
        bool large;
        S url;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, std::nullopt},
        {std::nullopt, "", false, std::nullopt},
        {"", "978-1", false, "https://covers.openlibrary.org/b/isbn/978-1-M.jpg?default=false"},
        {"", "978-1", true, "https://covers.openlibrary.org/b/isbn/978-1-L.jpg?default=false"},
        {"covers/x.jpg", "978-1", true, "covers/x.jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(CoverUrlResolver::resolveForLocal(c.cover, c.isbn, c.large), c.url);
}

}  // namespace
