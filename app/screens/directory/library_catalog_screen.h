#pragma once

// A directory library's catalogue as the hub holds it (route "/directory/:nodeId"): the library's
// profile and contact, its books as covers with a ribbon on the recent ones, a search over title,
// author and ISBN, and the sheet of one book. Whether the books show at all follows this
// library's follow of that one: none, waiting for approval, or following.

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_hub.h"
#include "models/contact_card.h"
#include "models/hub_profile.h"
#include "screens/directory/catalogue_book_sheet.h"
#include "utils/translation_lookup.h"

class CatalogueBackend;
class CatalogueEntryGrid;
class CatalogueProfileHeader;
class HubDirectoryProvider;
class HubDirectoryBackend;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;
class ShellAppBarSlot;
class ShellNavigator;
class ThemeProvider;

class LibraryCatalogScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryCatalogScreen)

public:
    struct Dependencies {
        HubDirectoryBackend* hubDirectory = nullptr;
        CatalogueBackend* catalogue = nullptr;
        HubDirectoryProvider* hub = nullptr;
        ThemeProvider* settings = nullptr;
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
        // Unset: the catalogue backend's lookup.
        CatalogueBookSheet::MetadataLookup lookupMetadata;
        // The language code of the current locale.
        std::function<QString()> languageCode;
        // A book was added to the own library: the lists reload and the hub catalogue is marked.
        std::function<void()> booksChanged;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    };

    enum class Body { loading, error, pending, notFollowing, empty, books };

    LibraryCatalogScreen(QString nodeId, Dependencies deps, QWidget* parent = nullptr);
    ~LibraryCatalogScreen() override;

    const QString& nodeId() const { return _nodeId; }
    Body body() const { return _body; }
    const std::optional<HubProfile>& profile() const { return _profile; }
    const QList<corewire::CoreCatalogEntry>& entries() const { return _entries; }
    QList<corewire::CoreCatalogEntry> filteredEntries() const;
    const std::optional<QString>& error() const { return _error; }
    const ContactCard& contactCard() const { return _contactCard; }
    bool isPairedPeer() const { return _isPairedPeer; }
    const CatalogueSession& session() const { return *_session; }
    QString title() const;
    // The parts drawn now (null when not shown).
    CatalogueProfileHeader* profileHeader() const { return _header; }
    CatalogueEntryGrid* entryGrid() const { return _grid; }
    QLineEdit* searchField() const { return _search; }
    QWidget* bodyWidget() const;
    QLabel* resultsLine() const { return _results; }
    bool searchActive() const { return _searchActive; }
    // Tasks this page started and that did not end (tests wait for 0).
    int runningTasks() const { return *_running; }

    QCoro::Task<> load();
    void toggleSearch();
    void setSearchQuery(const QString& query);
    // The sheet of an entry; the sheet open now (null when none).
    CatalogueBookSheet* showBookDetail(const corewire::CoreCatalogEntry& entry);
    CatalogueBookSheet* openSheet() const { return _sheet.data(); }
    QCoro::Task<> followLibrary();

private:
    QCoro::Task<> decryptContact();
    QCoro::Task<> resolvePairing();
    void spawn(QCoro::Task<> task);
    void render();
    void rebuildContent();
    void refreshGrid();
    QWidget* replacePage(QWidget* page);
    QList<QWidget*> barActions();

    QString _nodeId;
    Dependencies _deps;
    std::shared_ptr<int> _running = std::make_shared<int>(0);
    std::optional<HubProfile> _profile;
    QList<corewire::CoreCatalogEntry> _entries;
    bool _loading = true;
    std::optional<QString> _error;
    std::shared_ptr<CatalogueSession> _session = std::make_shared<CatalogueSession>();
    ContactCard _contactCard;
    bool _isPairedPeer = false;
    QString _searchQuery;
    bool _searchActive = false;
    Body _body = Body::loading;
    // What the body was last drawn from, so a notification that changes nothing keeps it.
    QString _drawnKey;

    ShellAppBarSlot* _appBar = nullptr;
    QStackedWidget* _pages = nullptr;
    QWidget* _loadingPage = nullptr;
    QWidget* _page = nullptr;
    CatalogueProfileHeader* _header = nullptr;
    QWidget* _searchRow = nullptr;
    QLineEdit* _search = nullptr;
    QLabel* _results = nullptr;
    CatalogueEntryGrid* _grid = nullptr;
    QPointer<CatalogueBookSheet> _sheet;
};
