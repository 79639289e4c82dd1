// The codec over the biggest reply the application gets: a library's worth of books.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "corewire/records/core_book.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

namespace {

// Builds a fixed list of books and times the wire codec on it, once as a full round trip and once
// as decoding alone, so the encoder's share shows in the difference. Both benchmarks build the
// same deterministic list before their timed loops start. They report books as items and the
// encoded size as bytes.
constexpr int kBooks = 1000;

std::vector<corewire::CoreBook> library() {
    static const char* kStatus[] = {"to_read", "reading", "read", "abandoned"};
    std::vector<corewire::CoreBook> books;
    books.reserve(kBooks);
    for (int i = 0; i < kBooks; ++i) {
        const std::string n = std::to_string(i);
        corewire::CoreBook b = corewire::makeCoreBook("The Collected Stories, Volume " + n, i % 5 != 0, i % 17 == 0);
        // Pads the number to twelve digits, so book 42 ends in 000000000042 and every id is unique
        // and equally long. The subtraction is unsigned and would wrap for a number of more than
        // twelve digits; kBooks keeps n at three or fewer.
        b.id = "7d1f3c52-9a4e-4b8c-a1f0-" + std::string(12 - n.size(), '0') + n;
        b.author = "Author Surname " + std::to_string(i % 97);
        b.isbn = "978" + std::string(10 - n.size(), '0') + n;
        b.summary = "A long description of the book, as catalogue services return it, with a few "
                    "sentences about the plot, the author and the edition. Number " + n + ".";
        b.publisher = "Publisher " + std::to_string(i % 23);
        b.publicationYear = 1900 + i % 125;
        b.coverUrl = "covers/" + n + ".jpg";
        b.readingStatus = kStatus[i % 4];
        b.userRating = i % 6;
        b.subjects = R"(["Fiction","Fiction/Short stories","Classics"])";
        b.createdAt = "2024-01-02T03:04:05.000Z";
        b.updatedAt = "2024-06-07T08:09:10.000Z";
        // The same remainder picks the status, so the dates agree with it: 2 is "read" and gets
        // both dates, 1 and 3 get only a start, 0 gets neither.
        if (i % 4 == 2) b.finishedReadingAt = "2024-05-01T12:00:00.000Z";
        if (i % 4 != 0) b.startedReadingAt = "2024-04-01T12:00:00.000Z";
        if (i % 3 == 0) b.price = 12.5 + i % 10;
        if (i % 10 == 0) b.digitalFormats = std::vector<std::string>{"epub", "pdf"};
        b.pageCount = 120 + i % 600;
        b.addedAt = "2024-01-02T03:04:05.000Z";
        b.isBorrowed = false;
        b.isLent = i % 29 == 0;
        b.wanted = false;
        if (i % 50 == 0) b.wishedBy = std::vector<std::string>{"Ann", "Bo"};
        books.push_back(std::move(b));
    }
    return books;
}

std::vector<uint8_t> encodeAll(const std::vector<corewire::CoreBook>& books) {
    corewire::WireWriter w;
    corewire::sse_encode_list_core_book(books, w);
    return w.bytes();
}

void BM_EncodeDecodeBookList(benchmark::State& state) {
    const auto books = library();
    size_t bytes = 0;
    for (auto _ : state) {
        corewire::WireWriter w;
        corewire::sse_encode_list_core_book(books, w);
        // The reader is given the writer's own buffer, so w has to stay alive and unchanged until
        // decoding ends.
        corewire::WireReader r(w.data(), static_cast<size_t>(w.size()));
        auto back = corewire::sse_decode_list_core_book(r);
        benchmark::DoNotOptimize(back.data());
        bytes = static_cast<size_t>(w.size());
    }
    state.SetItemsProcessed(state.iterations() * kBooks);
    // Each round trip counts its bytes once, although they are both written and read.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeDecodeBookList)->Unit(benchmark::kMillisecond);

void BM_DecodeBookList(benchmark::State& state) {
    // Encoded once, outside the timed loop, so that only decoding is measured.
    const auto bytes = encodeAll(library());
    for (auto _ : state) {
        corewire::WireReader r(bytes);
        auto back = corewire::sse_decode_list_core_book(r);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(state.iterations() * kBooks);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeBookList)->Unit(benchmark::kMillisecond);

}  // namespace
