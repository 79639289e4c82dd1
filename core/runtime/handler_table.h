#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace corewire {
class WireReader;
class WireWriter;
}  // namespace corewire

namespace core {

class Database;
class Runtime;
class StreamHub;

// Thrown by a handler for a request the host can never send (e.g. a sink port that is not a
// number). Like a wire decoding error, it becomes a panic reply, not an error reply.
class MalformedRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a handler sees of one request: the arguments to read, the result to write, and the
// runtime's services.
class OpContext final {
public:
    OpContext(Runtime& runtime, int32_t funcId, int64_t replyPort, corewire::WireReader& args,
              corewire::WireWriter& result)
        : _runtime(runtime), _funcId(funcId), _replyPort(replyPort), _args(args), _result(result) {}

    corewire::WireReader& args() { return _args; }
    corewire::WireWriter& result() { return _result; }
    int32_t funcId() const { return _funcId; }
    int64_t replyPort() const { return _replyPort; }

    Runtime& runtime() { return _runtime; }
    // The open database; throws "E_NOT_INITIALIZED: ..." before initBackend or after shutdown.
    std::shared_ptr<Database> database();
    StreamHub& streams();

private:
    Runtime& _runtime;
    int32_t _funcId;
    int64_t _replyPort;
    corewire::WireReader& _args;
    corewire::WireWriter& _result;
};

using Handler = std::function<void(OpContext&)>;

// Operation handlers by function id.
class HandlerTable final {
public:
    enum class Failure : uint8_t {
        ErrorReply,  // a std::exception becomes action 1 with what() as the text
        Panic,       // for ops the host has no error decoder for: failures become action 3
    };
    struct Entry {
        Handler handler;
        Failure failure = Failure::ErrorReply;
    };

    // Throws std::logic_error when the id already has a handler.
    void add(int32_t funcId, Handler handler);
    void addWithoutErrorType(int32_t funcId, Handler handler);

    const Entry* find(int32_t funcId) const;
    size_t size() const { return _entries.size(); }

private:
    void insert(int32_t funcId, Entry entry);

    std::unordered_map<int32_t, Entry> _entries;
};

}  // namespace core
