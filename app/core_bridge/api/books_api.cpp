#include "books_api.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "core_bridge/core_call.h"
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

QCoro::Task<> getAllBooksEach(const std::optional<QString>& title, const std::optional<QString>& tag,
                              std::function<void(int32_t count)> expect,
                              std::function<void(const corewire::CoreBookView&)> take) {
    return finishCall(startGetAllBooks(title, tag),
                      [expect = std::move(expect), take = std::move(take)](WireReader& r) {
                          const int32_t n = r.readCount();
                          // Each record takes far more than one byte: a larger count is a truncated
                          // reply, which the decoding reports; nothing is reserved for it.
                          if (static_cast<size_t>(n) <= r.remaining()) expect(n);
                          ReadPages read(r.cursor());
                          for (int32_t i = 0; i < n; ++i) {
                              take(corewire::sse_decode_core_book_view(r));
                              read.releaseUpTo(r.cursor());
                          }
                      });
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
