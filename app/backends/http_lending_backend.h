#pragma once

// Lending over the core's HTTP API.

#include "backends/backends.h"
#include "backends/lending_backend.h"

class HttpLendingBackend final : public LendingBackend {
public:
    // `peerOffers` carries the loan offers (the local server talks to the peer in both modes);
    // `send` when none.
    explicit HttpLendingBackend(Backends::Send send, Backends::Send peerOffers = {})
        : _transport(std::move(send)), _peerOffers(peerOffers ? std::move(peerOffers) : _transport) {}

    LENDING_BACKEND_OVERRIDES

private:
    // The reply when its status is `expected` (any 2xx when none); else a BackendError.
    QCoro::Task<struct HttpResponse> _send(struct HttpRequest request, std::optional<int> expected = std::nullopt);
    // The same over `transport`; `accepted` decides which statuses are answers.
    static QCoro::Task<struct HttpResponse> _sendOver(Backends::Send transport, struct HttpRequest request,
                                                      std::function<bool(int)> accepted);

    Backends::Send _transport;
    Backends::Send _peerOffers;
};
