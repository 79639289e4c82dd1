#pragma once

// What the HTTP implementations of the network interfaces share: a request's time limits, and
// a relay reply fit for the log (it can carry mailbox write tokens).

#include <chrono>
#include <optional>

#include <QString>

#include "platform/http_types.h"

namespace http_peer_wire {

HttpRequest timed(HttpRequest r, std::optional<std::chrono::milliseconds> connect, std::optional<std::chrono::milliseconds> receive);

// The reply's body with every key naming a token dropped, at any depth; "null" without a body.
QString relayBodyForLog(const std::optional<HttpResponse>& reply);

}  // namespace http_peer_wire
