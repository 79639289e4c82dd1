#pragma once

// The catalogue over the core's HTTP API: the one place where these calls become JSON.
// Native mode uses it too, aimed at the core's local server, for what the core offers only
// over HTTP (copies, the outside search, the ISBN lookup).

#include <functional>
#include <optional>

#include "backends/backends.h"
#include "backends/catalogue_backend.h"

class HttpCatalogueBackend final : public CatalogueBackend {
public:
    // The library's own id where a copy names none: the stored one, else what `recover`
    // finds (native mode reads it from the contacts); `setupLibrary` repairs a library that
    // was never set up.
    struct Hooks {
        std::function<QCoro::Task<std::optional<int>>()> recoverLibraryId;
        std::function<QCoro::Task<>(QString libraryName)> setupLibrary;
    };

    HttpCatalogueBackend(Backends::Send send, Hooks hooks = {});

    CATALOGUE_BACKEND_OVERRIDES

    // The book map of the core's HTTP API for `changes`: only the keys it sets.
    static QJsonObject bookBody(const BookChanges& changes);
    static QJsonObject copyBody(const CopyChanges& changes);

private:
    QCoro::Task<HttpResponse> _send(HttpRequest request);
    QCoro::Task<Copy> _postCopy(QJsonObject body);

    Backends::Send _transport;
    Hooks _hooks;
};
