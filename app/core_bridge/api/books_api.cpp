/*
 * Turns book operations into calls on the core: startCall gets a function id and an encoder for
 * the arguments, and finishCall turns the pending reply into a task through a decoder. The public
 * functions are not coroutines, so startCall runs before the task is returned; their encoders
 * capture arguments by reference and must have run by then. The two batch functions also open a
 * sink on which list pieces reach a BookChunkDecoder, while the reply itself brings just two
 * totals. Encoder and decoder must follow the field order of the core function they belong to.
 */
#include "books_api.h"

#include <memory>
#include <string>

#include "core_bridge/book_chunk_decoder.h"
#include "core_bridge/core_call.h"
#include "core_bridge/core_lib.h"
#include "core_bridge/port_registry.h"
#include "corewire/wire_errors.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

using corewire::WireReader;
using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

namespace {

// Shared by the three calls whose reply is one book record: getBookByUuid, createBook and
// updateBookByUuid.
corewire::CoreBook decodeBook(WireReader& r) { return corewire::sse_decode_core_book(r); }

// Awaits the list's reply and finishes its decoding; on every path the sink closes and the
// helpers stop before the task ends.
QCoro::Task<> finishChunkedList(PendingReply pending, std::shared_ptr<BookChunkDecoder> decoder, int64_t sink) {
    // Cleanup sits in a destructor so that it also runs when the co_await throws or the suspended
    // coroutine is destroyed. The sink is closed before the decoder stops, so the source of pieces
    // is shut off ahead of the helpers that work on them.
    struct Closing {
        std::shared_ptr<BookChunkDecoder> decoder;
        int64_t sink;
        ~Closing() {
            PortRegistry::instance().close(sink);
            decoder->stop();
        }
    };
    const Closing closing{decoder, sink};
    auto finish = [decoder](WireReader& r) {
        // The totals are read in two statements because C++ leaves the order of evaluating call
        // arguments open; nested in the finish call, the two reads could swap records and pieces.
        const int32_t records = r.readCount();
        const int32_t pieces = r.readCount();
        decoder->finish(records, pieces);
    };
    co_await finishCall(std::move(pending), finish);
}

}  // namespace

QCoro::Task<std::vector<corewire::CoreBook>> getAllBooks(const std::optional<QString>& title,
                                                         const std::optional<QString>& tag) {
    return finishCall(startCall(fn::getAllBooks,
                                [&](WireWriter& w) {
                                    w.writePresence(false);  // an argument the application never gives
                                    writeOptString(w, title);
                                    writeOptString(w, tag);
                                }),
                      corewire::sse_decode_list_core_book);
}

QCoro::Task<> getAllBooksInBatches(const std::optional<QString>& title, const std::optional<QString>& tag,
                                   BookListReceiver receiver) {
    // Checked before the decoder and the sink exist, so this failure leaves nothing to undo. It is
    // thrown straight at the caller and not delivered through the task.
    if (!CoreLib::instance().initialized()) CoreLib::throwNotInitialized();
    auto decoder = std::make_shared<BookChunkDecoder>(std::move(receiver), BookChunkDecoder::helpersWanted());
    PortRegistry& ports = PortRegistry::instance();
    // The sink has to be open before the call starts, since its number is one of the arguments and
    // pieces may come before the reply. The handler holds its own share of the decoder, which
    // keeps the decoder alive as long as the handler exists.
    const int64_t sink = ports.openDirect([decoder](const QByteArray& piece) { decoder->add(piece); });
    try {
        PendingReply pending = startCall(fn::getAllBooksInChunks, [&](WireWriter& w) {
            w.writePresence(false);
            writeOptString(w, title);
            writeOptString(w, tag);
            // The sink number travels as decimal text, not as an integer: sink 42 is sent as the
            // string "42".
            w.writeString(std::to_string(sink));
        });
        return finishChunkedList(std::move(pending), decoder, sink);
    } catch (...) {
        // Covers a throw from startCall, when no Closing object exists yet to do the cleanup. The
        // order is the same as there: sink first, then decoder.
        ports.close(sink);
        decoder->stop();
        throw;
    }
}

// Works like getAllBooksInBatches, with the peer's url in place of the filters and no leading
// presence flag. Changes to the opening or closing steps belong in both functions.
QCoro::Task<> getCachedPeerBookTextsInBatches(const QString& url, BookListReceiver receiver) {
    if (!CoreLib::instance().initialized()) CoreLib::throwNotInitialized();
    auto decoder = std::make_shared<BookChunkDecoder>(std::move(receiver), BookChunkDecoder::helpersWanted());
    PortRegistry& ports = PortRegistry::instance();
    const int64_t sink = ports.openDirect([decoder](const QByteArray& piece) { decoder->add(piece); });
    try {
        PendingReply pending = startCall(fn::getCachedPeerBooksInChunks, [&](WireWriter& w) {
            writeString(w, url);
            w.writeString(std::to_string(sink));
        });
        return finishChunkedList(std::move(pending), decoder, sink);
    } catch (...) {
        ports.close(sink);
        decoder->stop();
        throw;
    }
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

// Books and notes go out as two parallel lists, not as pairs, so position i in one belongs to
// position i in the other. Two books are sent as 2, book, book, 2, note, note; a missing note
// still takes its place as an empty optional.
QCoro::Task<std::vector<StoredSpreadsheetBook>> importSpreadsheetBooks(const std::vector<SpreadsheetBook>& books) {
    return finishCall(startCall(fn::importSpreadsheetBooks,
                                [&](WireWriter& w) {
                                    w.writeCount(books.size());
                                    for (const SpreadsheetBook& b : books) corewire::sse_encode_core_book(b.book, w);
                                    w.writeCount(books.size());
                                    for (const SpreadsheetBook& b : books) writeOptString(w, b.note);
                                }),
                      [](WireReader& r) {
                          const int32_t n = r.readI32();
                          // Must come before the cast to size_t, where -1 would become a huge
                          // number to reserve. A count of 0 passes and gives an empty result.
                          if (n < 0) throw corewire::WireRangeError("negative outcome count");
                          std::vector<StoredSpreadsheetBook> out;
                          out.reserve(static_cast<size_t>(n));
                          for (int32_t i = 0; i < n; ++i) {
                              StoredSpreadsheetBook stored;
                              const std::optional<QString> failure = decodeOptString(r);
                              // Read even when a failure text is present, because the number
                              // follows in the reply either way and skipping it would shift the
                              // reading of the next entry.
                              const int32_t outcome = r.readI32();
                              // A failure text wins over the number, which is then not looked at.
                              // Without one, 1 means Completed, 2 means Unchanged, 0 keeps the
                              // default Added, and a value such as 3 rejects the whole reply.
                              if (failure) {
                                  stored.outcome = StoredSpreadsheetBook::Outcome::Failed;
                                  stored.failure = *failure;
                              } else if (outcome == 1) {
                                  stored.outcome = StoredSpreadsheetBook::Outcome::Completed;
                              } else if (outcome == 2) {
                                  stored.outcome = StoredSpreadsheetBook::Outcome::Unchanged;
                              } else if (outcome != 0) {
                                  throw corewire::WireRangeError("unknown import outcome");
                              }
                              out.push_back(std::move(stored));
                          }
                          return out;
                      });
}

// The uuid argument is written ahead of the record and is separate from whatever the record holds.
// The result is the book decoded from the reply, not the one passed in.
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
