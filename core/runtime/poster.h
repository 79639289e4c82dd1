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
    void setPostFn(CorePostFn fn) { _post.store(fn, std::memory_order_release); }
    CorePostFn postFn() const { return _post.load(std::memory_order_acquire); }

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
};

}  // namespace core
