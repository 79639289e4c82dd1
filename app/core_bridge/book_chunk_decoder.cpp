/*
 * Decodes a book list that arrives in pieces, on helper threads and finally on the calling thread
 * too. Messages queue up through add, a free thread claims the next one under the mutex and
 * decodes it with the lock released, and finish waits for them all, checks the totals and hands
 * over. Errors are stored with their piece and rethrown only in finish, which must come after the
 * last add.
 */
#include "book_chunk_decoder.h"

#include <algorithm>
#include <string>

#include <QThread>

#include "corewire/core_abi.h"
#include "corewire/wire_reader.h"
#include "utils/errors.h"

namespace core_bridge {

namespace {

std::string pieceLabel(int index) { return "book list piece " + std::to_string(index); }

}  // namespace

BookChunkDecoder::BookChunkDecoder(BookListReceiver receiver, int helpers)
    : _receiver(std::move(receiver)), _helpers(std::max(0, helpers)) {
    // The helpers are numbered first; the calling thread, which joins in at the end, last.
    _receiver.start(_helpers + 1);
    _threads.reserve(size_t(_helpers));
    // Threads start only after the receiver's start has returned, so it can set up its per-thread
    // storage. With 3 helpers, start gets 4, the helpers are 0 to 2 and the calling thread is 3.
    for (int t = 0; t < _helpers; ++t) _threads.emplace_back([this, t] { helperLoop(t); });
}

BookChunkDecoder::~BookChunkDecoder() { stop(); }

// With 8 cores this gives 4, with 3 cores 2, and with one core still 1.
int BookChunkDecoder::helpersWanted() {
    // Beyond four the decoding is bound by the allocator and memory, not the cores; one core is
    // left to the core's own reading.
    return std::clamp(QThread::idealThreadCount() - 1, 1, 4);
}

void BookChunkDecoder::add(QByteArray message) {
    {
        std::lock_guard lock(_mutex);
        // A piece that comes after stop is dropped. Otherwise its place in the queue becomes its
        // index, which decode compares with the number in the message.
        if (_stopping) return;
        _pieces.push_back(Piece{.message = std::move(message)});
    }
    _arrived.notify_one();
}

void BookChunkDecoder::stop() {
    {
        std::lock_guard lock(_mutex);
        // Set under the mutex, so that a helper cannot miss it between testing its condition and
        // going to sleep. A piece already being decoded is completed before its thread joins.
        _stopping = true;
    }
    _arrived.notify_all();
    for (std::thread& t : _threads) {
        if (t.joinable()) t.join();
    }
    _threads.clear();
}

void BookChunkDecoder::helperLoop(int thread) {
    std::unique_lock lock(_mutex);
    while (true) {
        _arrived.wait(lock, [this] { return _stopping || _nextFree < _pieces.size(); });
        if (_stopping) return;
        // Called with the lock held and returns with it held again, as the wait above needs.
        decodeNext(thread, lock);
    }
}

bool BookChunkDecoder::decodeNext(int thread, std::unique_lock<std::mutex>& lock) {
    if (_nextFree >= _pieces.size()) return false;
    // Claiming under the lock gives each piece to exactly one thread.
    const int index = int(_nextFree++);
    Piece& piece = _pieces[size_t(index)];
    lock.unlock();
    std::exception_ptr failure;
    try {
        decode(thread, index, piece);
    } catch (...) {
        // An exception leaving a helper thread would end the program, so it is kept for finish.
        // The piece still counts as decoded, or finish would wait forever.
        failure = std::current_exception();
    }
    // Its records are all taken: the bytes they pointed into go now.
    QByteArray().swap(piece.message);
    lock.lock();
    piece.decoded = true;
    piece.failure = failure;
    _decoded.notify_all();
    return true;
}

void BookChunkDecoder::decode(int thread, int index, Piece& piece) {
    const QByteArray& m = piece.message;
    corewire::WireReader r(reinterpret_cast<const uint8_t*>(m.constData()), size_t(m.size()));
    const uint8_t action = r.readU8();
    if (action != CORE_ACTION_SUCCESS) {
        throw BridgeProtocolError(pieceLabel(index) + " has the action " + std::to_string(action));
    }
    const int32_t sequence = r.readI32();
    // Pieces are numbered from 0: the third message must carry 2. A lost or swapped piece shows up
    // here.
    if (sequence != index) {
        throw BridgeProtocolError(pieceLabel(index) + " came numbered " + std::to_string(sequence));
    }
    const int32_t count = r.readCount();
    if (_receiver.takeText) {
        // The text points into the message, which is released after decode, so the receiver must
        // copy what it keeps by the time pieceDone returns.
        for (int32_t i = 0; i < count; ++i) _receiver.takeText(thread, index, r.readStringView());
    } else {
        for (int32_t i = 0; i < count; ++i) _receiver.take(thread, index, corewire::sse_decode_core_book_view(r));
    }
    if (r.remaining() != 0) {
        throw BridgeProtocolError(pieceLabel(index) + " has " + std::to_string(r.remaining()) +
                                  " bytes after its records");
    }
    // Set only once the whole piece has proved well formed. A bad piece may already have passed
    // some records on, but gets no pieceDone.
    piece.records = count;
    if (_receiver.pieceDone) _receiver.pieceDone(thread, index);
}

void BookChunkDecoder::finish(int32_t records, int32_t pieces) {
    std::unique_lock lock(_mutex);
    // Also refuses a second finish after a successful one, since that one stops the decoder
    // itself.
    if (_stopping) throw StateError("the book list's decoding was stopped");
    // The calling thread decodes beside the helpers until nothing is waiting, then waits for them.
    while (decodeNext(_helpers, lock)) {
    }
    _decoded.wait(lock, [this] {
        return std::all_of(_pieces.begin(), _pieces.end(), [](const Piece& p) { return p.decoded; });
    });
    // In list order, so that the failure reported is the first one the list has.
    int32_t decoded = 0;
    for (size_t i = 0; i < _pieces.size(); ++i) {
        if (_pieces[i].failure) std::rethrow_exception(_pieces[i].failure);
        decoded += _pieces[i].records;
    }
    // Catches pieces missing at the end, which numbering cannot show: with 250 records in 3 pieces
    // announced, 200 in 2 fails here.
    if (int32_t(_pieces.size()) != pieces || decoded != records) {
        throw BridgeProtocolError("the book list announced " + std::to_string(records) + " records in " +
                                  std::to_string(pieces) + " pieces; " + std::to_string(decoded) + " records in " +
                                  std::to_string(_pieces.size()) + " pieces arrived");
    }
    const int batches = int(_pieces.size());
    // stop takes the same mutex, so it must be free first. With the helpers joined, finished runs
    // with no decoding beside it.
    lock.unlock();
    stop();
    _receiver.finished(records, batches);
}

}  // namespace core_bridge
