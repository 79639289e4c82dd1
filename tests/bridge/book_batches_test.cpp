// The book list's decoding in batches on several threads: the records reach the receiver whole
// and in order, and a bad or truncated list fails as a decoding in order would.

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core_bridge/api/books_api.h"
#include "corewire/records/core_book.h"
#include "corewire/wire_errors.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

using corewire::CoreBook;
using corewire::WireReader;
using corewire::WireWriter;

namespace {

constexpr int kBooks = 8 * core_api::kBookBatchRecords + 37;

CoreBook numbered(int i) {
    CoreBook b = corewire::makeCoreBook("Book " + std::to_string(i), i % 2 == 0, false);
    b.id = "id-" + std::to_string(i);
    if (i % 3) b.author = "Author " + std::to_string(i % 7);
    if (i % 5 == 0) b.digitalFormats = std::vector<std::string>{"epub"};
    if (i % 11 == 0) b.wishedBy = std::vector<std::string>{"Ann", "Bo"};
    b.summary = std::string(size_t(i % 300), 'x');
    return b;
}

// The list's payload; a title given as `badTitle` is replaced by bytes that are not UTF-8.
std::vector<uint8_t> payload(int count, int badTitle = -1) {
    WireWriter w;
    w.writeCount(size_t(count));
    for (int i = 0; i < count; ++i) {
        CoreBook b = numbered(i);
        if (i == badTitle) b.title = "bad \xC3\x28 text";
        corewire::sse_encode_core_book(b, w);
    }
    return w.bytes();
}

// What the receiver heard: the titles in the order the batches were finished, and its threads.
struct Heard {
    std::mutex mutex;
    int threads = 0;
    std::vector<std::vector<std::string>> batches;
    std::vector<int> finished;
    std::vector<std::string> titles;
    std::set<int> threadsSeen;

    core_api::BookListReceiver receiver() {
        return {
            .start =
                [this](int32_t, int t, int b) {
                    threads = t;
                    batches.resize(size_t(b));
                },
            .take =
                [this](int thread, int batch, const corewire::CoreBookView& v) {
                    std::lock_guard lock(mutex);
                    threadsSeen.insert(thread);
                    batches[size_t(batch)].emplace_back(v.title);
                },
            .finished =
                [this](int batch) {
                    std::lock_guard lock(mutex);
                    finished.push_back(batch);
                    for (const std::string& t : batches[size_t(batch)]) titles.push_back(t);
                },
        };
    }
};

TEST(BookBatches, EveryRecordArrivesWholeAndInOrder) {
    const auto bytes = payload(kBooks);
    Heard heard;
    WireReader r(bytes);
    core_api::decodeBookBatches(r, heard.receiver());
    ASSERT_EQ(heard.titles.size(), size_t(kBooks));
    for (int i = 0; i < kBooks; ++i) EXPECT_EQ(heard.titles[size_t(i)], "Book " + std::to_string(i));
    for (size_t b = 0; b < heard.finished.size(); ++b) EXPECT_EQ(heard.finished[b], int(b));
    EXPECT_GE(heard.threads, 1);
    for (int t : heard.threadsSeen) EXPECT_LT(t, heard.threads);
}

// Where the list goes wrong, which error it ends with, and how many records precede it.
struct FailureCase {
    const char* name;
    int badTitle;     // -1: none
    size_t cutBytes;  // taken off the end
    bool formatError; // else a range error
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class BookBatchFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(BookBatchFailures, FailLikeADecodingInOrder) {
    const FailureCase& c = GetParam();
    auto bytes = payload(kBooks, c.badTitle);
    bytes.resize(bytes.size() - c.cutBytes);
    Heard heard;
    WireReader r(bytes);
    if (c.formatError) {
        EXPECT_THROW(core_api::decodeBookBatches(r, heard.receiver()), corewire::WireFormatError);
    } else {
        EXPECT_THROW(core_api::decodeBookBatches(r, heard.receiver()), corewire::WireRangeError);
    }
    // Only whole batches before the bad record were finished, in order.
    const size_t before = c.badTitle >= 0 ? size_t(c.badTitle) : size_t(kBooks - 1);
    EXPECT_LE(heard.titles.size(), before);
    for (size_t i = 0; i < heard.titles.size(); ++i) EXPECT_EQ(heard.titles[i], "Book " + std::to_string(i));
    // A truncated list is decoded as one batch, which never finishes.
    if (c.cutBytes > 0) EXPECT_TRUE(heard.titles.empty());
    if (c.badTitle >= 0 && c.cutBytes == 0) {
        EXPECT_EQ(heard.titles.size(), size_t(c.badTitle / core_api::kBookBatchRecords * core_api::kBookBatchRecords));
    }
}

const FailureCase kFailures[] = {
    {"BadTextInTheFirstBatch", 3, 0, true},
    {"BadTextInAMiddleBatch", 4 * core_api::kBookBatchRecords + 5, 0, true},
    {"BadTextInTheLastRecord", kBooks - 1, 0, true},
    {"TruncatedLastRecord", -1, 3, false},
    // A truncated list with an earlier bad text reports the text, as it comes first.
    {"BadTextBeforeTheTruncation", 2 * core_api::kBookBatchRecords, 3, true},
};

INSTANTIATE_TEST_SUITE_P(Lists, BookBatchFailures, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
