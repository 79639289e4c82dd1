/*
 * Sends the metadata-fill operations to the core and turns the replies into typed results. Each
 * function pairs startCall, which gets a function id and a writer for the arguments, with
 * finishCall, which gets the decoder for the reply. None is a coroutine itself: it returns the
 * task finishCall makes. The writers capture parameters by reference, so they must have run before
 * the function returns.
 */
#include "metadata_fill_api.h"

#include "core_bridge/core_call.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

using corewire::WireReader;
using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

namespace {

// Decoder for the three operations that reply with a signed 64-bit count. It is not the reader's
// own readCount, which the book list decoder uses for a 32-bit number of records.
int64_t readCount(WireReader& r) { return r.readI64(); }

}  // namespace

QCoro::Task<int64_t> metadataFillBooksWithoutAuthor() {
    return finishCall(startCall(fn::metadataFillBooksWithoutAuthor, noArgs), readCount);
}

QCoro::Task<> metadataFillCancel() { return finishCall(startCall(fn::metadataFillCancel, noArgs), decodeUnit); }

QCoro::Task<int64_t> metadataFillCoversSourcesHaveNot() {
    return finishCall(startCall(fn::metadataFillCoversSourcesHaveNot, noArgs), readCount);
}

QCoro::Task<std::vector<corewire::CoreIncompleteBookDetail>> metadataFillIncomplete(const std::optional<QString>& scopeField,
                                                                                    bool withoutIsbn) {
    return finishCall(startCall(fn::metadataFillIncomplete,
                                [&](WireWriter& w) {
                                    // Holds the place of an optional argument that callers cannot
                                    // set. Without this flag the core would read the scope one
                                    // place too early.
                                    w.writePresence(false);
                                    writeOptString(w, scopeField);
                                    w.writeBool(withoutIsbn);
                                }),
                      corewire::sse_decode_list_core_incomplete_book_detail);
}

QCoro::Task<int64_t> metadataFillProcessable(const std::optional<QString>& scopeField) {
    return finishCall(startCall(fn::metadataFillProcessable, [&](WireWriter& w) { writeOptString(w, scopeField); }),
                      readCount);
}

// An empty optional is a valid reply and has to be told apart from a failed call, so callers check
// it before using the progress.
QCoro::Task<std::optional<corewire::CoreFillProgress>> metadataFillProgress() {
    return finishCall(startCall(fn::metadataFillProgress, noArgs), corewire::sse_decode_opt_core_fill_progress);
}

QCoro::Task<std::vector<corewire::CoreFilledBook>> metadataFillRecent(uint32_t limit) {
    // The default of 50 sits in the header, so metadataFillRecent() writes 50 here, and a limit of
    // 0 goes out as 0.
    return finishCall(startCall(fn::metadataFillRecent, [&](WireWriter& w) { w.writeU32(limit); }),
                      corewire::sse_decode_list_core_filled_book);
}

QCoro::Task<QString> metadataFillStart(const std::optional<QString>& languages, std::optional<uint32_t> limit,
                                       const std::optional<QString>& scopeField) {
    return finishCall(startCall(fn::metadataFillStart,
                                [&](WireWriter& w) {
                                    writeOptString(w, languages);
                                    // The lambda writes only the value; writeOpt deals with
                                    // whether there is one. A limit of 0 is thus sent as a present
                                    // 0, unlike an absent limit.
                                    corewire::writeOpt(w, limit, [](WireWriter& ww, uint32_t v) { ww.writeU32(v); });
                                    writeOptString(w, scopeField);
                                }),
                      decodeString);
}

QCoro::Task<corewire::CoreCompletenessStats> metadataFillStats() {
    return finishCall(startCall(fn::metadataFillStats, noArgs), corewire::sse_decode_core_completeness_stats);
}

QCoro::Task<uint32_t> metadataFillUndoBook(const QString& batchId, const QString& bookId) {
    return finishCall(startCall(fn::metadataFillUndoBook,
                                [&](WireWriter& w) {
                                    // Both ids are strings, so swapping them would still compile;
                                    // the batch has to go first.
                                    writeString(w, batchId);
                                    writeString(w, bookId);
                                }),
                      [](WireReader& r) { return r.readU32(); });
}

// Unlike the other two undo calls, which reply with a number, this one replies with a word for the
// outcome, and its key is a 64-bit journal id instead of a batch id.
QCoro::Task<QString> metadataFillUndoField(int64_t journalId) {
    return finishCall(startCall(fn::metadataFillUndoField, [&](WireWriter& w) { w.writeI64(journalId); }), decodeString);
}

QCoro::Task<uint32_t> metadataFillUndoRun(const QString& batchId) {
    return finishCall(startCall(fn::metadataFillUndoRun, [&](WireWriter& w) { writeString(w, batchId); }),
                      [](WireReader& r) { return r.readU32(); });
}

}  // namespace core_api
