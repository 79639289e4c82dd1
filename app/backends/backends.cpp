#include "backends/backends.h"

#include <QDebug>

#include "backends/http_backup_backend.h"
#include "backends/http_catalogue_backend.h"
#include "backends/http_collections_backend.h"
#include "backends/http_lending_backend.h"
#include "backends/native_backup_backend.h"
#include "backends/native_catalogue_backend.h"
#include "backends/native_collections_backend.h"
#include "backends/native_lending_backend.h"
#include "models/contact.h"
#include "platform/http_types.h"
#include "services/api_service.h"
#include "services/ffi_service.h"

Backends::Backends(Mode mode) : _mode(mode) {}

Backends::~Backends() = default;

std::unique_ptr<Backends> Backends::forMode(Mode mode, ApiService& api) {
    std::unique_ptr<Backends> b(new Backends(mode));
    const auto setupLibrary = [&api](QString name) -> QCoro::Task<> { co_await api.setup(name); };
    if (mode == Mode::Http) {
        Send toServer = [&api](HttpRequest request) { return api.sendToCore(std::move(request)); };
        b->_catalogue = std::make_unique<HttpCatalogueBackend>(toServer, HttpCatalogueBackend::Hooks{{}, setupLibrary});
        b->_collections = std::make_unique<HttpCollectionsBackend>(toServer);
        b->_lending = std::make_unique<HttpLendingBackend>(toServer);
        b->_backup = std::make_unique<HttpBackupBackend>(toServer);
        return b;
    }
    Send toLocalServer = [](HttpRequest request) { return ApiService::sendToLocalServer(std::move(request)); };
    HttpCatalogueBackend::Hooks hooks;
    hooks.setupLibrary = setupLibrary;
    hooks.recoverLibraryId = []() -> QCoro::Task<std::optional<int>> {
        const QList<Contact> contacts = co_await FfiService::instance().getContacts();
        if (contacts.isEmpty()) co_return std::nullopt;
        const std::optional<int> id = contacts.first().libraryOwnerId();
        qInfo().noquote() << QStringLiteral("🔍 Recovered library_id %1 from local contacts")
                                 .arg(id ? QString::number(*id) : QStringLiteral("null"));
        co_return id;
    };
    b->_catalogue = std::make_unique<NativeCatalogueBackend>(std::make_unique<HttpCatalogueBackend>(toLocalServer, hooks));
    b->_collections = std::make_unique<NativeCollectionsBackend>(std::make_unique<HttpCollectionsBackend>(toLocalServer));
    b->_lending = std::make_unique<NativeLendingBackend>(std::make_unique<HttpLendingBackend>(toLocalServer));
    b->_backup = std::make_unique<NativeBackupBackend>(FfiService::instance());
    return b;
}
