#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "corewire/core_abi.h"

namespace core {

// Sends messages (action byte + payload) to the host's ports through the post function the host
// handed over. Without a post function a message is dropped, which still counts as its reply.
class Poster final {
public:
    // The host's reply buffers (see CoreRuntimeApi); null members when it has none.
    struct ReplyBuffers {
        CoreReplyAllocFn alloc = nullptr;
        CoreReplyGrowFn grow = nullptr;
        CoreReplyFreeFn free = nullptr;
        CorePostOwnedFn postOwned = nullptr;
        bool usable() const { return alloc && grow && free && postOwned; }
    };

    void setPostFn(CorePostFn fn) { _post.store(fn, std::memory_order_release); }
    CorePostFn postFn() const { return _post.load(std::memory_order_acquire); }
    void setReplyBuffers(const ReplyBuffers& buffers);
    ReplyBuffers replyBuffers() const;

    // False when the host refused the port (unknown or closed) or nothing could be sent.
    bool post(int64_t port, uint8_t action, const uint8_t* payload, size_t len) noexcept;

    bool success(int64_t port, const uint8_t* payload, size_t len) noexcept;
    // A whole message whose first byte is already its action: large replies go out uncopied.
    bool postMessage(int64_t port, const uint8_t* message, size_t len) noexcept;
    // The text travels as a wire String.
    bool error(int64_t port, std::string_view text) noexcept;
    bool panic(int64_t port, std::string_view text) noexcept;
    bool close(int64_t port) noexcept;

private:
    bool postText(int64_t port, uint8_t action, std::string_view text) noexcept;

    std::atomic<CorePostFn> _post{nullptr};
    std::atomic<CoreReplyAllocFn> _replyAlloc{nullptr};
    std::atomic<CoreReplyGrowFn> _replyGrow{nullptr};
    std::atomic<CoreReplyFreeFn> _replyFree{nullptr};
    std::atomic<CorePostOwnedFn> _postOwned{nullptr};
};

}  // namespace core
