// The book list as the core sends it in pieces, decoded on helper threads as the pieces arrive:
// the records reach the receiver whole and in order whatever the pieces' sizes, and a bad record,
// a cut, missing, repeated or miscounted piece fails as a decoding in order would, with nothing
// handed over.

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>

#include "core_bridge/book_chunk_decoder.h"
#include "corewire/core_abi.h"
#include "corewire/records/core_book.h"
#include "corewire/wire_errors.h"
#include "corewire/wire_writer.h"
#include "utils/errors.h"

using core_bridge::BookChunkDecoder;
using corewire::CoreBook;
using corewire::WireWriter;

namespace {

CoreBook numberedBook(int i) {
    CoreBook b = corewire::makeCoreBook("Book " + std::to_string(i), i % 2 == 0, false);
    b.id = "id-" + std::to_string(i);
    if (i % 3) b.author = "Author " + std::to_string(i % 7);
    if (i % 5 == 0) b.digitalFormats = std::vector<std::string>{"epub"};
    if (i % 11 == 0) b.wishedBy = std::vector<std::string>{"Ann", "Bo"};
    b.summary = std::string(size_t(i % 300), 'x');
    return b;
}

// One piece message as the core posts it, records [from, from + count).
QByteArray pieceMessage(int sequence, int from, int count, int badTitle = -1, int announced = -1) {
    WireWriter w;
    w.writeU8(CORE_ACTION_SUCCESS);
    w.writeI32(sequence);
    w.writeI32(announced >= 0 ? announced : count);
    for (int i = from; i < from + count; ++i) {
        CoreBook b = numberedBook(i);
        if (i == badTitle) b.title = "bad \xC3\x28 text";
        corewire::sse_encode_core_book(b, w);
    }
    return QByteArray(reinterpret_cast<const char*>(w.data()), w.size());
}

// What the receiver heard: the titles per piece, the threads, each piece's end (the thread that
// told it and how many of its records had come by then), and the list once finished.
struct HeardList {
    std::mutex mutex;
    int threads = 0;
    std::vector<std::vector<std::string>> pieces;
    std::vector<int> pieceThread;
    std::vector<std::vector<std::pair<int, size_t>>> pieceEnds;
    std::set<int> threadsSeen;
    bool finished = false;
    std::vector<std::string> titles;

    core_bridge::BookListReceiver receiver() {
        return {
            .start = [this](int t) { threads = t; },
            .take =
                [this](int thread, int piece, const corewire::CoreBookView& v) {
                    std::lock_guard lock(mutex);
                    threadsSeen.insert(thread);
                    if (pieces.size() <= size_t(piece)) pieces.resize(size_t(piece) + 1);
                    if (pieceThread.size() <= size_t(piece)) pieceThread.resize(size_t(piece) + 1, -1);
                    pieces[size_t(piece)].emplace_back(v.title);
                    pieceThread[size_t(piece)] = thread;
                },
            .pieceDone =
                [this](int thread, int piece) {
                    std::lock_guard lock(mutex);
                    if (pieceEnds.size() <= size_t(piece)) pieceEnds.resize(size_t(piece) + 1);
                    const size_t taken = pieces.size() > size_t(piece) ? pieces[size_t(piece)].size() : 0;
                    pieceEnds[size_t(piece)].emplace_back(thread, taken);
                },
            .finished =
                [this](int32_t records, int count) {
                    finished = true;
                    titles.reserve(size_t(records));
                    for (int p = 0; p < count; ++p) {
                        for (const std::string& t : pieces[size_t(p)]) titles.push_back(t);
                    }
                },
        };
    }
};

struct SplitCase {
    const char* name;
    int books;
    int perPiece;
    int helpers;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class BookPieces : public testing::TestWithParam<SplitCase> {};

TEST_P(BookPieces, EveryRecordArrivesWholeAndInOrder) {
    const SplitCase& c = GetParam();
    HeardList heard;
    int pieces = 0;
    {
        BookChunkDecoder decoder(heard.receiver(), c.helpers);
        for (int from = 0; from < c.books; from += c.perPiece) {
            decoder.add(pieceMessage(pieces++, from, std::min(c.perPiece, c.books - from)));
        }
        decoder.finish(c.books, pieces);
    }
    ASSERT_TRUE(heard.finished);
    ASSERT_EQ(heard.titles.size(), size_t(c.books));
    for (int i = 0; i < c.books; ++i) EXPECT_EQ(heard.titles[size_t(i)], "Book " + std::to_string(i));
    EXPECT_EQ(heard.threads, c.helpers + 1);
    for (int t : heard.threadsSeen) EXPECT_LT(t, heard.threads);
    // Each piece ended once, after all its records, on the thread that took them.
    ASSERT_EQ(heard.pieceEnds.size(), size_t(pieces));
    for (int p = 0; p < pieces; ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(heard.pieceEnds[size_t(p)].size(), 1u);
        EXPECT_EQ(heard.pieceEnds[size_t(p)][0].second, heard.pieces[size_t(p)].size());
        EXPECT_EQ(heard.pieceEnds[size_t(p)][0].first, heard.pieceThread[size_t(p)]);
    }
}

const SplitCase kSplits[] = {
    {"EmptyList", 0, 256, 3},
    {"OnePiece", 100, 256, 3},
    {"PiecesOfOne", 40, 1, 2},
    {"LastPieceShort", 5 * 256 + 37, 256, 3},
    {"NoHelpers", 3 * 256, 256, 0},
};

INSTANTIATE_TEST_SUITE_P(Lists, BookPieces, testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

// How the pieces go wrong, and what the list then fails with.
enum class Expect { Format, Range, Protocol };
struct FailureCase {
    const char* name;
    int badTitle = -1;          // a record whose title is not UTF-8
    int cutPiece = -1;          // this piece loses its last bytes
    int dropPiece = -1;         // never arrives
    int repeatPiece = -1;       // arrives twice
    int overcountPiece = -1;    // announces one record more than it holds
    int extraBytesPiece = -1;   // has bytes after its records
    int announcedDelta = 0;     // the reply announces this many records more
    Expect expect = Expect::Protocol;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class BookPieceFailures : public testing::TestWithParam<FailureCase> {};

constexpr int kPerPiece = 64;
constexpr int kPieceCount = 8;

TEST_P(BookPieceFailures, FailWithNothingHandedOver) {
    const FailureCase& c = GetParam();
    HeardList heard;
    BookChunkDecoder decoder(heard.receiver(), 3);
    for (int p = 0; p < kPieceCount; ++p) {
        if (p == c.dropPiece) continue;
        const int count = kPerPiece;
        QByteArray m = pieceMessage(p, p * kPerPiece, count, c.badTitle, p == c.overcountPiece ? count + 1 : -1);
        if (p == c.cutPiece) m.chop(3);
        if (p == c.extraBytesPiece) m.append('\0');
        decoder.add(m);
        if (p == c.repeatPiece) decoder.add(m);
    }
    const int32_t announced = kPieceCount * kPerPiece + c.announcedDelta;
    switch (c.expect) {
        case Expect::Format:
            EXPECT_THROW(decoder.finish(announced, kPieceCount), corewire::WireFormatError);
            break;
        case Expect::Range:
            EXPECT_THROW(decoder.finish(announced, kPieceCount), corewire::WireRangeError);
            break;
        case Expect::Protocol:
            EXPECT_THROW(decoder.finish(announced, kPieceCount), BridgeProtocolError);
            break;
    }
    EXPECT_FALSE(heard.finished);
}

const FailureCase kFailures[] = {
    {.name = "BadTextInTheFirstPiece", .badTitle = 3, .expect = Expect::Format},
    {.name = "BadTextInTheLastRecord", .badTitle = kPieceCount * kPerPiece - 1, .expect = Expect::Format},
    {.name = "CutPiece", .cutPiece = 5, .expect = Expect::Range},
    // The first fault in list order is the one reported.
    {.name = "BadTextBeforeACut", .badTitle = 2 * kPerPiece, .cutPiece = 6, .expect = Expect::Format},
    {.name = "CutBeforeABadText", .badTitle = 6 * kPerPiece, .cutPiece = 2, .expect = Expect::Range},
    {.name = "MissingPiece", .dropPiece = 4},
    {.name = "MissingLastPiece", .dropPiece = kPieceCount - 1},
    {.name = "RepeatedPiece", .repeatPiece = 2},
    {.name = "PieceAnnouncingARecordTooMany", .overcountPiece = 7, .expect = Expect::Range},
    {.name = "BytesAfterThePiecesRecords", .extraBytesPiece = 1},
    {.name = "FewerRecordsThanAnnounced", .announcedDelta = 1},
};

INSTANTIATE_TEST_SUITE_P(Lists, BookPieceFailures, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A stopped decoding takes no more pieces and cannot be finished.
TEST(BookPieceDecoding, AStoppedDecodingHandsNothingOver) {
    HeardList heard;
    BookChunkDecoder decoder(heard.receiver(), 2);
    decoder.add(pieceMessage(0, 0, 10));
    decoder.stop();
    decoder.add(pieceMessage(1, 10, 10));
    EXPECT_THROW(decoder.finish(20, 2), StateError);
    EXPECT_FALSE(heard.finished);
}

}  // namespace
