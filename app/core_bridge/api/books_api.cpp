#include "books_api.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include <QThread>

#include "core_bridge/core_call.h"
#include "corewire/wire_errors.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

using corewire::WireReader;
using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

namespace {

corewire::CoreBook decodeBook(WireReader& r) { return corewire::sse_decode_core_book(r); }

}  // namespace

namespace {

// The whole pages of a reply between `from` and `to` that its decoding has read, handed back to
// the system: the reply is read once, front to back, so the books decoded from it never stand
// beside all of it. The pages read as zeros afterwards; nothing reads them again.
class ReadPages final {
public:
    explicit ReadPages(const uint8_t* from) : _released(roundUp(reinterpret_cast<uintptr_t>(from))) {}

    void releaseUpTo([[maybe_unused]] const uint8_t* to) {
#if defined(__linux__)
        const uintptr_t end = reinterpret_cast<uintptr_t>(to) & ~(pageSize() - 1);
        if (end < _released + kAtLeast) return;
        madvise(reinterpret_cast<void*>(_released), end - _released, MADV_DONTNEED);
        _released = end;
#endif
    }

private:
    static constexpr uintptr_t kAtLeast = 1 << 20;
    static uintptr_t pageSize() {
#if defined(__linux__)
        static const uintptr_t size = uintptr_t(sysconf(_SC_PAGESIZE));
        return size;
#else
        return 4096;
#endif
    }
    static uintptr_t roundUp(uintptr_t p) { return (p + pageSize() - 1) & ~(pageSize() - 1); }

    uintptr_t _released;
};

constexpr int32_t kBatchRecords = kBookBatchRecords;

int decodingThreads(int32_t count) {
    const int batches = int((count + kBatchRecords - 1) / kBatchRecords);
    const int cores = std::max(1, QThread::idealThreadCount());
    // Beyond four the decoding is bound by the allocator and memory, not the cores.
    return std::clamp(std::min(cores, batches / 2), 1, 4);
}

}  // namespace

// One pass over the record boundaries, then the batches decoded by every thread, the calling one
// included, while the calling thread finishes them in order (and hands their pages back).
void decodeBookBatches(WireReader& r, const BookListReceiver& receiver) {
    const int32_t n = r.readCount();
    const int threads = static_cast<size_t>(n) <= r.remaining() ? decodingThreads(n) : 1;
    const uint8_t* const base = r.cursor();
    const size_t total = r.remaining();
    // batchStart[b]: the offset of batch b's first record; a last entry for the end.
    std::vector<size_t> batchStart;
    if (threads > 1) {
        try {
            WireReader skipper(base, total);
            for (int32_t i = 0; i < n; ++i) {
                if (i % kBatchRecords == 0) batchStart.push_back(skipper.position());
                corewire::sse_skip_core_book(skipper);
            }
            batchStart.push_back(skipper.position());
        } catch (const corewire::WireRangeError&) {
            // A truncated reply: decoded in order, it fails where the first bad record is.
            batchStart.clear();
        }
    }
    if (batchStart.size() < 3) {
        receiver.start(n, 1, 1);
        ReadPages read(r.cursor());
        for (int32_t i = 0; i < n; ++i) {
            receiver.take(0, 0, corewire::sse_decode_core_book_view(r));
            read.releaseUpTo(r.cursor());
        }
        receiver.finished(0);
        return;
    }
    const int batches = int(batchStart.size()) - 1;
    receiver.start(n, threads, batches);

    std::mutex mutex;
    std::condition_variable decoded;
    std::vector<char> done(static_cast<size_t>(batches), 0);
    std::vector<std::exception_ptr> failures(static_cast<size_t>(batches));
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    // Decodes the next batch nobody has taken; false when none is left.
    auto decodeOne = [&](int thread) {
        const int b = next.fetch_add(1);
        if (b >= batches || stop.load()) return false;
        std::exception_ptr failure;
        try {
            WireReader batch(base + batchStart[size_t(b)], batchStart[size_t(b) + 1] - batchStart[size_t(b)]);
            const int32_t first = b * kBatchRecords;
            const int32_t count = std::min(kBatchRecords, n - first);
            for (int32_t i = 0; i < count; ++i) receiver.take(thread, b, corewire::sse_decode_core_book_view(batch));
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex);
            done[size_t(b)] = 1;
            failures[size_t(b)] = failure;
        }
        decoded.notify_all();
        return true;
    };
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(threads - 1));
    for (int t = 1; t < threads; ++t) {
        helpers.emplace_back([&decodeOne, t] {
            while (decodeOne(t)) {
            }
        });
    }
    std::exception_ptr failure;
    ReadPages read(base);
    for (int finishing = 0; finishing < batches && !failure;) {
        {
            std::unique_lock lock(mutex);
            if (!done[size_t(finishing)] && next.load() >= batches) {
                decoded.wait(lock, [&] { return done[size_t(finishing)] != 0; });
            }
            if (done[size_t(finishing)]) {
                // In batch order, so the failure reported is the first one the list has.
                failure = failures[size_t(finishing)];
                if (failure) break;
                lock.unlock();
                try {
                    receiver.finished(finishing);
                } catch (...) {
                    failure = std::current_exception();
                    break;
                }
                read.releaseUpTo(base + batchStart[size_t(finishing) + 1]);
                ++finishing;
                continue;
            }
        }
        decodeOne(0);
    }
    stop.store(true);
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

namespace {

PendingReply startGetAllBooks(const std::optional<QString>& title, const std::optional<QString>& tag) {
    return startCall(fn::getAllBooks, [&](WireWriter& w) {
        w.writePresence(false);  // an argument the application never gives
        writeOptString(w, title);
        writeOptString(w, tag);
    });
}

}  // namespace

QCoro::Task<std::vector<corewire::CoreBook>> getAllBooks(const std::optional<QString>& title,
                                                         const std::optional<QString>& tag) {
    return finishCall(startGetAllBooks(title, tag), corewire::sse_decode_list_core_book);
}

QCoro::Task<> getAllBooksInBatches(const std::optional<QString>& title, const std::optional<QString>& tag,
                                   BookListReceiver receiver) {
    return finishCall(startGetAllBooks(title, tag),
                      [receiver = std::move(receiver)](WireReader& r) { decodeBookBatches(r, receiver); });
}

QCoro::Task<int64_t> countBooks() {
    return finishCall(startCall(fn::countBooks, noArgs), [](WireReader& r) { return r.readI64(); });
}

QCoro::Task<corewire::CoreBook> getBookByUuid(const QString& uuid) {
    return finishCall(startCall(fn::getBookByUuid, [&](WireWriter& w) { writeString(w, uuid); }), decodeBook);
}

QCoro::Task<corewire::CoreBook> createBook(const corewire::CoreBook& book) {
    return finishCall(startCall(fn::createBook, [&](WireWriter& w) { corewire::sse_encode_core_book(book, w); }),
                      decodeBook);
}

QCoro::Task<std::vector<std::optional<QString>>> createBooks(const std::vector<corewire::CoreBook>& books) {
    return finishCall(startCall(fn::createBooks, [&](WireWriter& w) { corewire::sse_encode_list_core_book(books, w); }),
                      [](WireReader& r) {
                          const int32_t n = r.readI32();
                          if (n < 0) throw corewire::WireRangeError("negative outcome count");
                          std::vector<std::optional<QString>> out;
                          out.reserve(static_cast<size_t>(n));
                          for (int32_t i = 0; i < n; ++i) out.push_back(decodeOptString(r));
                          return out;
                      });
}

QCoro::Task<corewire::CoreBook> updateBookByUuid(const QString& uuid, const corewire::CoreBook& book) {
    return finishCall(startCall(fn::updateBookByUuid,
                                [&](WireWriter& w) {
                                    writeString(w, uuid);
                                    corewire::sse_encode_core_book(book, w);
                                }),
                      decodeBook);
}

QCoro::Task<> deleteBookByUuid(const QString& uuid) {
    return finishCall(startCall(fn::deleteBookByUuid, [&](WireWriter& w) { writeString(w, uuid); }), decodeUnit);
}

QCoro::Task<> reorderBooks(const QStringList& bookIds) {
    return finishCall(startCall(fn::reorderBooks, [&](WireWriter& w) { writeStringList(w, bookIds); }), decodeUnit);
}

QCoro::Task<corewire::CoreReadRecord> recordReadBook(const corewire::CoreBook& book) {
    return finishCall(startCall(fn::recordReadBook, [&](WireWriter& w) { corewire::sse_encode_core_book(book, w); }),
                      corewire::sse_decode_core_read_record);
}

QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> getLibraryIsbnStatus(const QStringList& isbns) {
    return finishCall(startCall(fn::getLibraryIsbnStatus, [&](WireWriter& w) { writeStringList(w, isbns); }),
                      corewire::sse_decode_list_core_library_isbn_status);
}

QCoro::Task<QString> getLibraryViewStats() {
    return finishCall(startCall(fn::getLibraryViewStats, noArgs), decodeString);
}

}  // namespace core_api
