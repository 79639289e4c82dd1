#include "poster.h"

#include <string>
#include <vector>

#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

namespace core {

namespace {

// The host decodes Strings as strict UTF-8 and would reject the whole reply otherwise; a
// message built from a file name or a library error may carry anything.
std::string toValidUtf8(std::string_view text) {
    std::string out(text);
    if (corewire::isValidUtf8(out.data(), out.size())) return out;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    return out;
}

}  // namespace

void Poster::setReplyBuffers(const ReplyBuffers& buffers) {
    // Cleared first and set last, so a reader never sees a post function without its allocator.
    _postOwned.store(nullptr, std::memory_order_release);
    _replyAlloc.store(buffers.alloc, std::memory_order_release);
    _replyGrow.store(buffers.grow, std::memory_order_release);
    _replyFree.store(buffers.free, std::memory_order_release);
    _postOwned.store(buffers.usable() ? buffers.postOwned : nullptr, std::memory_order_release);
}

Poster::ReplyBuffers Poster::replyBuffers() const {
    ReplyBuffers b;
    b.postOwned = _postOwned.load(std::memory_order_acquire);
    if (!b.postOwned) return {};
    b.alloc = _replyAlloc.load(std::memory_order_acquire);
    b.grow = _replyGrow.load(std::memory_order_acquire);
    b.free = _replyFree.load(std::memory_order_acquire);
    return b;
}

bool Poster::post(int64_t port, uint8_t action, const uint8_t* payload, size_t len) noexcept {
    const CorePostFn fn = postFn();
    if (!fn) return false;
    try {
        std::vector<uint8_t> message;
        message.reserve(len + 1);
        message.push_back(action);
        if (len > 0) message.insert(message.end(), payload, payload + len);
        if (message.size() > static_cast<size_t>(INT32_MAX)) return false;
        CoreMessage msg{message.data(), static_cast<int32_t>(message.size())};
        return fn(port, &msg);
    } catch (...) {
        return false;
    }
}

bool Poster::postMessage(int64_t port, const uint8_t* message, size_t len) noexcept {
    const CorePostFn fn = postFn();
    if (!fn || len == 0 || len > static_cast<size_t>(INT32_MAX)) return false;
    CoreMessage msg{message, static_cast<int32_t>(len)};
    return fn(port, &msg);
}

bool Poster::success(int64_t port, const uint8_t* payload, size_t len) noexcept {
    return post(port, CORE_ACTION_SUCCESS, payload, len);
}

bool Poster::error(int64_t port, std::string_view text) noexcept {
    return postText(port, CORE_ACTION_ERROR, text);
}

bool Poster::panic(int64_t port, std::string_view text) noexcept {
    return postText(port, CORE_ACTION_PANIC, text);
}

bool Poster::close(int64_t port) noexcept { return post(port, CORE_ACTION_CLOSE, nullptr, 0); }

bool Poster::postText(int64_t port, uint8_t action, std::string_view text) noexcept {
    try {
        corewire::WireWriter w;
        w.writeString(toValidUtf8(text));
        return post(port, action, w.data(), static_cast<size_t>(w.size()));
    } catch (...) {
        // Out of memory for the text: the bare action still settles the call.
        return post(port, action, nullptr, 0);
    }
}

}  // namespace core
