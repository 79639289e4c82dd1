#pragma once

// The catalogue over the core in this process: core records in and out, no JSON. What the core
// offers only over its HTTP API (copies, the outside search, the ISBN lookup) goes to its local
// server through `localServer`.

#include <memory>

#include "backends/catalogue_backend.h"

class FfiService;
class HttpCatalogueBackend;
namespace corewire {
struct CoreBook;
}

class NativeCatalogueBackend final : public CatalogueBackend {
public:
    NativeCatalogueBackend(FfiService& core, std::unique_ptr<HttpCatalogueBackend> localServer);
    ~NativeCatalogueBackend() override;

    CATALOGUE_BACKEND_OVERRIDES

    // `changes` laid over `stored`; an untouched field keeps its stored value as stored.
    static corewire::CoreBook applied(const BookChanges& changes, corewire::CoreBook stored);

private:
    FfiService& _core;
    std::unique_ptr<HttpCatalogueBackend> _localServer;
};
