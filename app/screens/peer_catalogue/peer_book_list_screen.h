#pragma once

// A connected library's catalogue (route "/peers/:id/books"): the app bar with search, sync and
// the view switch, the library's directory header, where the books come from and how old they
// are, the recently added strip, the books in three modes with paging on scroll, the empty and
// offline views, and the sheet of one book with borrowing and read marks. The loading itself is
// the peer catalogue engine's; this page draws its state after every change.

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/book.h"
#include "models/contact_card.h"
#include "models/hub_profile.h"
#include "state/peer_catalogue_engine.h"
#include "screens/peer_catalogue/peer_catalogue_rules.h"
#include "utils/translation_lookup.h"

class PeerBookArea;
class PeerBookMarks;
class PeerBookServices;
class PeerBookSheet;
class PeerStalenessBar;
class QLabel;
class QLineEdit;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;
class ShellAppBarSlot;
class ShellNavigator;
class ThemeProvider;

class PeerBookListScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerBookListScreen)

public:
    struct Dependencies {
        // What the engine reaches; the directory's profile of the peer is read through its hub.
        std::optional<PeerCatalogueRoads> roads;
        std::unique_ptr<PeerBookServices> services;
        ThemeProvider* settings = nullptr;
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
        // Time, timers and switches of the loading (also the clock of the age line).
        PeerCatalogueEngine::Dependencies engine;
        // The user takes part in the directory (its profile is read only then).
        std::function<bool()> hubEnabled = [] { return false; };
        // The library's shared contact card, when there is one; unset: none is known.
        std::function<QCoro::Task<std::optional<ContactCard>>(QString nodeId)> loadContactCard;
        // Refreshes the name the directory gives the node; unset: nothing.
        std::function<void(QString nodeId)> refreshName;
        // Starts loading at once (tests may start the engine themselves).
        bool start = true;
    };

    enum class Body { loading, books, relaySkeleton, empty, offline };

    PeerBookListScreen(PeerCatalogueInputs inputs, Dependencies deps, QWidget* parent = nullptr);
    ~PeerBookListScreen() override;

    PeerCatalogueEngine& engine() const { return *_engine; }
    PeerBookMarks& marks() const { return *_marks; }
    PeerBookArea* bookArea() const { return _area; }
    PeerStalenessBar* stalenessBar() const { return _staleness; }
    QWidget* directoryHeader() const { return _header; }
    QLineEdit* searchField() const { return _search; }
    // The page's own top controls (the shell's bar carries the same ones when there is a shell).
    QWidget* syncButton() const { return _syncButton; }
    QWidget* viewSwitch() const { return _viewButton; }
    QWidget* searchToggle() const { return _searchButton; }

    peer_catalogue_rules::PeerViewMode viewMode() const { return _viewMode; }
    peer_catalogue_rules::PeerViewMode shownMode() const;
    Body body() const { return _bodyState; }
    bool isSearching() const;
    // The books in the book area now.
    const QList<Book>& shownBooks() const { return _shown; }
    const std::optional<HubProfile>& hubProfile() const { return _profile; }
    // Tasks this page started and that did not end (tests wait for 0, with the engine's).
    int runningTasks() const { return *_running; }

    // The app bar's actions.
    void toggleSearch();
    void cycleViewMode();
    void sync();
    // The search field's change handler.
    void filterBooks(const QString& query);
    // Opens the book sheet (also from every view mode and the strip).
    PeerBookSheet* showBookDetails(const Book& book);
    // The sheet open now; null when none is.
    PeerBookSheet* openSheet() const;
    // Draws the state again (the age line follows the clock).
    void render();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<> loadHubContactInfo();
    void spawn(QCoro::Task<> task);
    void buildTopBar(QVBoxLayout* outer);
    void updateTopBar();
    void rebuildHeader();
    void rebuildCarousel();
    void onScrolled(int offset);
    void onNotice(const QString& key, bool isError, bool sent);
    void runSheetAction(const Book& book, int action);
    QString coverUrlOf(const Book& book) const;
    QList<Book> withPeerCovers(const QList<Book>& books) const;

    Dependencies _deps;
    std::unique_ptr<PeerCatalogueEngine> _engine;
    std::unique_ptr<PeerBookServices> _services;
    PeerBookMarks* _marks = nullptr;
    std::shared_ptr<int> _running = std::make_shared<int>(0);

    peer_catalogue_rules::PeerViewMode _viewMode = peer_catalogue_rules::PeerViewMode::coverGrid;
    Body _bodyState = Body::loading;
    std::optional<QString> _typed;
    // The engine's revisions at the last drawing.
    int _seenLoad = 0;
    int _seenShown = 0;
    int _carouselLoad = 0;
    bool _rendered = false;
    std::optional<QString> _sourceTyped;
    QList<Book> _shown;
    QList<Book> _carouselBooks;
    std::optional<HubProfile> _profile;
    std::optional<ContactCard> _card;
    int64_t _headerTotal = -1;

    ShellAppBarSlot* _appBar = nullptr;
    QWidget* _topBar = nullptr;
    QLabel* _title = nullptr;
    QLabel* _caption = nullptr;
    QLineEdit* _search = nullptr;
    QWidget* _searchButton = nullptr;
    QWidget* _syncButton = nullptr;
    QWidget* _viewButton = nullptr;
    QString _barKey;
    QStackedWidget* _pages = nullptr;
    QWidget* _loadingPage = nullptr;
    QWidget* _contentPage = nullptr;
    QVBoxLayout* _contentLayout = nullptr;
    QWidget* _header = nullptr;
    PeerStalenessBar* _staleness = nullptr;
    QProgressBar* _relayProgress = nullptr;
    QWidget* _carousel = nullptr;
    QStackedWidget* _bookPages = nullptr;
    PeerBookArea* _area = nullptr;
    QWidget* _skeleton = nullptr;
    QWidget* _empty = nullptr;
    QWidget* _offline = nullptr;
    QPointer<PeerBookSheet> _sheet;
    QTimer _ageTimer;
};
