#pragma once

// The book list as the core sends it while it still reads: in pieces of consecutive records,
// each decoded on a helper thread as soon as it arrives, and the whole finished in order once
// the reply says how many records and pieces there were.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <QByteArray>

#include "corewire/records/core_book.h"

namespace core_bridge {

// Where the records go as they are decoded, their texts still in the piece's bytes.
struct BookListReceiver {
    // On the calling thread, before any record: how many threads may decode (0 .. threads-1).
    std::function<void(int threads)> start;
    // On decoding thread `thread`: the next record of piece `batch`. A thread decodes whole
    // pieces, one after another, each in order; no two threads share a number.
    std::function<void(int thread, int batch, const corewire::CoreBookView&)> take;
    // In place of `take`, for a list whose records are texts: the next text of piece `batch`,
    // still in the piece's bytes.
    std::function<void(int thread, int batch, std::string_view text)> takeText;
    // On decoding thread `thread` (may be empty): every record of piece `batch` was taken. The
    // pieces come in any order, but each after its own records.
    std::function<void(int thread, int batch)> pieceDone;
    // On the calling thread once every piece is decoded: the records and pieces of the list.
    std::function<void(int32_t records, int batches)> finished;
};

class BookChunkDecoder final {
public:
    // Calls the receiver's start and starts `helpers` threads (none: the calling thread decodes
    // everything in finish).
    BookChunkDecoder(BookListReceiver receiver, int helpers);
    ~BookChunkDecoder();
    BookChunkDecoder(const BookChunkDecoder&) = delete;
    BookChunkDecoder& operator=(const BookChunkDecoder&) = delete;

    // A whole piece message, from the thread that posts them, in the order they come.
    void add(QByteArray message);
    // On the calling thread once the reply has come: decodes what is left beside the helpers and
    // hands the list over. Fails with the error of the first bad piece in list order, or when the
    // pieces are not the ones the reply announced (a piece missing, out of place or miscounted).
    void finish(int32_t records, int32_t pieces);
    // Stops and joins the helpers; what was not decoded is dropped. Called again, does nothing.
    void stop();

    // The helper threads worth starting on this machine.
    static int helpersWanted();

private:
    struct Piece {
        QByteArray message;
        int32_t records = 0;
        bool decoded = false;
        std::exception_ptr failure;
    };

    void helperLoop(int thread);
    // Decodes the next piece nobody has taken; false when none is waiting.
    bool decodeNext(int thread, std::unique_lock<std::mutex>& lock);
    void decode(int thread, int index, Piece& piece);

    BookListReceiver _receiver;
    int _helpers = 0;
    std::mutex _mutex;
    std::condition_variable _arrived;
    std::condition_variable _decoded;
    // A deque never moves its elements, so a piece is decoded outside the lock while more arrive.
    std::deque<Piece> _pieces;
    size_t _nextFree = 0;
    bool _stopping = false;
    std::vector<std::thread> _threads;
};

}  // namespace core_bridge
