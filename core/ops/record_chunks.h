#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "core/runtime/poster.h"
#include "corewire/core_abi.h"
#include "corewire/wire_writer.h"

namespace core {

// A list's records sent to the host's sink while they are still being read, a fixed number
// per message: [action][I32 sequence from 0][I32 records][records]. Each message is built in the
// host's memory when it lends some, so it reaches the host uncopied.
class RecordChunks final {
public:
    RecordChunks(Poster& poster, int64_t sink) : _poster(poster), _host(poster.replyBuffers()), _sink(sink) {}

    corewire::WireWriter& writerFor(int32_t position) {
        if (position % kChunkRecords == 0) {
            if (_writer) post();
            open();
        }
        ++_records;
        return *_writer;
    }

    // Posts the last message; the number of messages.
    int32_t finish() {
        if (_writer) post();
        return _sequence;
    }

private:
    // Enough for the records' texts without regrowing, few enough that the host decodes a piece
    // while the next one is read.
    static constexpr int32_t kChunkRecords = 256;
    static constexpr size_t kChunkBytes = 256 * 1024;
    static constexpr int32_t kCountAt = 5;

    void open() {
        if (_host.usable()) {
            _writer.emplace(_host.alloc, _host.grow, _host.free);
        } else {
            _writer.emplace();
        }
        _writer->reserveCapacity(kChunkBytes);
        _writer->writeU8(CORE_ACTION_SUCCESS);
        _writer->writeI32(_sequence);
        _writer->writeI32(0);
        _records = 0;
    }

    void post() {
        _writer->overwriteI32(kCountAt, _records);
        bool taken = false;
        if (_host.usable()) {
            const corewire::WireWriter::Buffer message = _writer->release();
            taken = _host.postOwned(_sink, message.ptr, message.len);
        } else {
            taken = _poster.postMessage(_sink, _writer->data(), static_cast<size_t>(_writer->size()));
        }
        _writer.reset();
        ++_sequence;
        // The host no longer listens: reading on would be for nobody.
        if (!taken) throw std::runtime_error("the list's receiver has gone");
    }

    Poster& _poster;
    const Poster::ReplyBuffers _host;
    const int64_t _sink;
    std::optional<corewire::WireWriter> _writer;
    int32_t _sequence = 0;
    int32_t _records = 0;
};

}  // namespace core
