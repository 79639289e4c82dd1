#pragma once

// Lending over the core in this process; the contacts holding a book, the borrowed copies and
// sales, which the core offers only over HTTP, go to its local server.

#include <memory>

#include "backends/lending_backend.h"

class FfiService;
class HttpLendingBackend;

class NativeLendingBackend final : public LendingBackend {
public:
    NativeLendingBackend(FfiService& core, std::unique_ptr<HttpLendingBackend> localServer);
    ~NativeLendingBackend() override;

    LENDING_BACKEND_OVERRIDES

private:
    FfiService& _core;
    std::unique_ptr<HttpLendingBackend> _localServer;
};
