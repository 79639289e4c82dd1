/*
 * Builds the widgets of one peer's catalogue page and redraws them from the state held by
 * PeerCatalogueEngine and PeerBookMarks. Both emit changed, which leads to render(); it recomputes
 * the list only when needed, then picks the body to show and updates the bars. Loading, borrowing
 * and read marks run as coroutines started through spawn() and counted in _running. The engine and
 * the marks must exist before the widgets are built, because the top bar and the book area take
 * them during construction.
 */
#include "screens/peer_catalogue/peer_book_list_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "backends/hub_directory_backend.h"
#include "state/theme_provider.h"
#include "screens/contacts/contact_actions_sheet.h"
#include "widgets/shell/page_navigation.h"
#include "screens/peer_catalogue/peer_book_marks.h"
#include "screens/peer_catalogue/peer_book_sheet.h"
#include "screens/peer_catalogue/peer_book_views.h"
#include "screens/peer_catalogue/peer_catalogue_sections.h"
#include "services/cover_cache_manager.h"
#include "services/cover_file_cache.h"
#include "theme/theme_data.h"
#include "utils/book_display.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/book_views/recently_added_carousel.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/messages/borrow_request_sent_snack_bar.h"
#include "widgets/shell/tomekin_app_bar.h"

using peer_catalogue_rules::PeerViewMode;

namespace {

// Values start at 0, which leaves -1 free for closing the sheet without an action, as closeThen in
// showBookDetails() uses it.
enum PeerSheetAction { kPeerSheetBorrow, kPeerSheetContact, kPeerSheetRead };

}  // namespace

PeerBookListScreen::PeerBookListScreen(PeerCatalogueInputs inputs, Dependencies deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("peerBookListScreen"));
    // Taken out of _deps because _marks works through a reference to these services, so this page
    // has to keep owning them.
    _services = std::move(_deps.services);
    // Copied before inputs is moved into the engine, since _marks still needs both values
    // afterwards.
    const QString storedUrl = inputs.peerUrl;
    const int peerId = inputs.peerId;
    _engine = std::make_unique<PeerCatalogueEngine>(*_deps.roads, std::move(inputs), _deps.engine);
    _marks = new PeerBookMarks(*_services, storedUrl, peerId, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildTopBar(outer);

    _pages = new QStackedWidget(this);
    outer->addWidget(_pages, 1);
    _loadingPage = new QWidget(_pages);
    auto* ll = new QVBoxLayout(_loadingPage);
    auto* spinner = new QProgressBar(_loadingPage);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    spinner->setMaximumHeight(6);
    ll->addStretch(1);
    ll->addWidget(spinner, 0, Qt::AlignCenter);
    ll->addStretch(1);
    _pages->addWidget(_loadingPage);

    _contentPage = new QWidget(_pages);
    // The fixed order is staleness bar, relay progress, books; rebuildHeader() and
    // rebuildCarousel() later insert the header at the top and the strip right above the books.
    _contentLayout = new QVBoxLayout(_contentPage);
    _contentLayout->setContentsMargins(0, 0, 0, 0);
    _contentLayout->setSpacing(0);
    _staleness = new PeerStalenessBar(_deps.translate, _contentPage);
    _contentLayout->addWidget(_staleness);
    _relayProgress = new QProgressBar(_contentPage);
    _relayProgress->setObjectName(QStringLiteral("peerRelayProgress"));
    _relayProgress->setTextVisible(false);
    _relayProgress->setMaximumHeight(4);
    _relayProgress->hide();
    _contentLayout->addWidget(_relayProgress);
    _bookPages = new QStackedWidget(_contentPage);
    BookViewDeps viewDeps{.translate = _deps.translate, .theme = _deps.settings};
    _area = new PeerBookArea(*_marks, viewDeps, _bookPages);
    _bookPages->addWidget(_area);
    _skeleton = peer_catalogue_views::relaySkeleton(_deps.translate, _bookPages);
    _bookPages->addWidget(_skeleton);
    _contentLayout->addWidget(_bookPages, 1);
    _pages->addWidget(_contentPage);

    connect(_area, &PeerBookArea::openBook, this, [this](const Book& b) { showBookDetails(b); });
    connect(_area, &PeerBookArea::borrowBook, this, [this](const Book& b) { spawn(_marks->requestBorrow(b)); });
    connect(_area, &PeerBookArea::nearEnd, this, [this] { spawn(_engine->loadMoreBooks()); });
    connect(_area, &PeerBookArea::scrolled, this, &PeerBookListScreen::onScrolled);
    connect(_engine.get(), &PeerCatalogueEngine::changed, this, &PeerBookListScreen::render);
    connect(_engine.get(), &PeerCatalogueEngine::notice, this, [this](const QString& key, bool isError, const QString& detail) {
        QString text = _deps.translate(key);
        if (!detail.isEmpty()) text += QStringLiteral(": ") + detail;
        isError ? AppSnackBar::error(this, text) : AppSnackBar::success(this, text);
    });
    connect(_marks, &PeerBookMarks::changed, this, &PeerBookListScreen::render);
    connect(_marks, &PeerBookMarks::notice, this, &PeerBookListScreen::onNotice);
    if (_deps.settings) {
        connect(_deps.settings, &ThemeProvider::changed, this, [this](ThemeProvider::Settings what) {
            if (what & ThemeProvider::Setting::ViewState) return;  // the strip folding itself
            // render() rebuilds the strip only after a new load, so a settings change rebuilds it
            // here; render() itself reads the cover and borrowing settings anew.
            rebuildCarousel();
            render();
        });
    }
    // The age line moves on with the clock.
    _ageTimer.setInterval(30'000);
    connect(&_ageTimer, &QTimer::timeout, this, [this] { _staleness->update(_engine->state(), _engine->effectiveUrl(), _deps.engine.now()); });
    _ageTimer.start();

    // The inputs can open the page with a search already running. setText() does not emit
    // textEdited, so filterBooks() is not called and the engine's own result stays in use.
    if (_engine->state().isSearching) {
        _search->setText(_engine->state().searchText);
    }
    render();
    if (_deps.start) {
        _engine->start();
        spawn(_marks->loadPendingBorrowRequests());
        spawn(loadHubContactInfo());
    }
}

// The sheet was built with a reference to _marks, so it is closed first, while the marks still
// exist; the engine is closed before the members go.
PeerBookListScreen::~PeerBookListScreen() {
    if (_sheet) {
        if (ModalBottomSheet* overlay = ModalBottomSheet::openOn(this)) overlay->close();
    }
    _engine->close();
}

// Starts a task without waiting for it and counts it in _running until it ends. The counter is a
// shared pointer held by the coroutine itself, so it can still be lowered when the task finishes
// after this page is gone.
void PeerBookListScreen::spawn(QCoro::Task<> task) {
    std::shared_ptr<int> running = _running;
    ++*running;
    // The lambda captures nothing: task and counter are parameters, which move into the coroutine
    // frame, whereas captures would be gone once the temporary lambda is destroyed.
    zone::spawn([](QCoro::Task<> t, std::shared_ptr<int> counter) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            --*counter;
            throw;
        }
        --*counter;
    }(std::move(task), running));
}

// ---- Top bar

void PeerBookListScreen::buildTopBar(QVBoxLayout* outer) {
    const ThemeData& t = ThemeData::current();
    _topBar = new QWidget(this);
    _topBar->setObjectName(QStringLiteral("peerTopBar"));
    _topBar->setAttribute(Qt::WA_StyledBackground);
    _topBar->setStyleSheet(QStringLiteral("#peerTopBar { background: %1; } #peerTopBar QLabel { color: %2; }")
                               .arg(t.appBar.background.name(), t.appBar.foreground.name()));
    _topBar->setMinimumHeight(56);
    auto* row = new QHBoxLayout(_topBar);
    row->setContentsMargins(4, 4, 8, 4);
    row->setSpacing(4);
    QAbstractButton* back = buildHeaderIconButton(QStringLiteral("arrow_back"), _deps.translate(QStringLiteral("back")), _topBar);
    back->setObjectName(QStringLiteral("peerBack"));
    back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    connect(back, &QAbstractButton::clicked, this, [this] { page_nav::back(this, _deps.navigator); });
    row->addWidget(back);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    _title = new QLabel(_engine->inputs().peerName, _topBar);
    _title->setObjectName(QStringLiteral("peerTitle"));
    QFont tf = _title->font();
    tf.setPixelSize(20);
    tf.setWeight(QFont::DemiBold);
    _title->setFont(tf);
    _title->setMinimumWidth(60);
    // An ignored width hint lets a long peer name shrink down to the 60 pixel minimum instead of
    // widening the bar and pushing out the buttons.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(_title);
    _caption = new QLabel(_engine->inputs().caption.value_or(QString()), _topBar);
    _caption->setObjectName(QStringLiteral("peerCaption"));
    QFont cf = _caption->font();
    cf.setPixelSize(12);
    cf.setItalic(true);
    _caption->setFont(cf);
    _caption->setVisible(!_caption->text().isEmpty());
    titles->addWidget(_caption);
    _search = new QLineEdit(_topBar);
    _search->setObjectName(QStringLiteral("peerSearchField"));
    _search->setPlaceholderText(_deps.translate(QStringLiteral("peer_library_search_hint")));
    _search->setFrame(false);
    _search->setClearButtonEnabled(false);
    _search->setAccessibleName(_deps.translate(QStringLiteral("peer_library_search_hint")));
    // textEdited fires for typing only, not for setText() or clear(), which is why toggleSearch()
    // calls filterBooks() itself.
    connect(_search, &QLineEdit::textEdited, this, &PeerBookListScreen::filterBooks);
    titles->addWidget(_search);
    row->addLayout(titles, 1);
    outer->addWidget(_topBar);
    updateTopBar();
}

// Rebuilds the action buttons when something they depend on has changed. render() calls this on
// its way to drawing the body, so the early return otherwise keeps the buttons, and the keyboard
// focus on them, in place.
void PeerBookListScreen::updateTopBar() {
    const PeerCatalogueState& s = _engine->state();
    const bool covers = !_deps.settings || _deps.settings->peerCoverDisplayEnabled();
    const bool busy = s.isSyncing || s.isRefreshing;
    // One character each for searching, busy and covers, then the view mode: searching while idle
    // with covers on begins with 101. _barKey starts empty, so the first call goes through.
    const QString key = QStringLiteral("%1%2%3%4").arg(s.isSearching).arg(busy).arg(covers).arg(int(_viewMode));
    if (key == _barKey) return;
    _barKey = key;
    _title->setVisible(!s.isSearching);
    _caption->setVisible(!s.isSearching && !_caption->text().isEmpty());
    _search->setVisible(s.isSearching);
    auto* row = static_cast<QHBoxLayout*>(_topBar->layout());
    // The focused button is about to be replaced, so its object name is kept; the new buttons
    // carry the same names and the loop at the end hands the focus back.
    const bool hadFocus = _topBar->isAncestorOf(QApplication::focusWidget());
    const QString focusedName = hadFocus ? QApplication::focusWidget()->objectName() : QString();
    for (QWidget* old : {_searchButton, _syncButton, _viewButton}) {
        if (!old) continue;
        row->removeWidget(old);
        old->hide();
        // Deleted later, because this can run inside the clicked signal of one of these buttons:
        // cycleViewMode() calls render(), which comes here.
        old->deleteLater();
    }
    _searchButton = _syncButton = _viewButton = nullptr;
    QAbstractButton* search = buildHeaderIconButton(s.isSearching ? QStringLiteral("close") : QStringLiteral("search"),
                                                    _deps.translate(QStringLiteral("search")), _topBar);
    search->setObjectName(QStringLiteral("peerSearchToggle"));
    search->setShortcut(QKeySequence::Find);
    connect(search, &QAbstractButton::clicked, this, &PeerBookListScreen::toggleSearch);
    row->addWidget(search);
    _searchButton = search;
    if (!s.isSearching) {
        QAbstractButton* syncButton = buildHeaderIconButton(busy ? QStringLiteral("hourglass_top") : QStringLiteral("sync"),
                                                            _deps.translate(QStringLiteral("sync_library")), _topBar);
        syncButton->setObjectName(QStringLiteral("peerSync"));
        syncButton->setEnabled(!busy);
        connect(syncButton, &QAbstractButton::clicked, this, &PeerBookListScreen::sync);
        row->addWidget(syncButton);
        _syncButton = syncButton;
        if (covers) {
            QAbstractButton* view = buildHeaderIconButton(peer_catalogue_rules::modeIcon(_viewMode),
                                                          _deps.translate(QStringLiteral("toggle_view")), _topBar);
            view->setObjectName(QStringLiteral("peerViewSwitch"));
            connect(view, &QAbstractButton::clicked, this, &PeerBookListScreen::cycleViewMode);
            row->addWidget(view);
            _viewButton = view;
        }
    }
    // Tab order: back, title field, then the actions as shown.
    if (hadFocus) {
        for (QWidget* w : {_searchButton, _syncButton, _viewButton}) {
            if (w && w->objectName() == focusedName) w->setFocus();
        }
    }
}

bool PeerBookListScreen::isSearching() const { return _engine->state().isSearching; }

// The chosen mode stays in _viewMode while the drawn mode is derived from it and the cover
// setting, so changing that setting does not lose the choice. Missing settings count as covers on.
PeerViewMode PeerBookListScreen::shownMode() const {
    return peer_catalogue_rules::shownMode(_viewMode, !_deps.settings || _deps.settings->peerCoverDisplayEnabled());
}

void PeerBookListScreen::toggleSearch() {
    const PeerCatalogueState& s = _engine->state();
    if (s.isSearching) {
        _search->clear();
        // Search is switched off before filterBooks() runs; otherwise filterBooks() would see
        // isSearching() and switch it on again with the empty text.
        _engine->setSearch(false, QString());
        filterBooks(QString());
        return;
    }
    _engine->setSearch(true, QString());
    _search->setFocus();
    // The search covers the whole catalogue.
    if (!_engine->state().isFullSnapshot && _engine->state().isOnline) spawn(_engine->loadAllRemainingBooks());
}

void PeerBookListScreen::cycleViewMode() {
    _viewMode = peer_catalogue_rules::nextMode(_viewMode);
    render();
    // The button was replaced during render(), so the focus goes to the new one and repeated key
    // presses keep cycling. It is null during a search or with covers off.
    if (_viewButton) _viewButton->setFocus();
}

void PeerBookListScreen::sync() { spawn(_engine->syncBooks(true)); }

void PeerBookListScreen::filterBooks(const QString& query) {
    // A set value, even an empty one, makes render() filter the loaded books by it; unset means
    // the engine's filteredBooks are shown.
    _typed = query;
    // Later loads keep to the same words (title or author), as an initial search does.
    if (isSearching()) _engine->setSearch(true, query);
    render();
}

void PeerBookListScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && isSearching()) {
        toggleSearch();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- Directory header

QCoro::Task<> PeerBookListScreen::loadHubContactInfo() {
    // Fills the header from two independent sources: the contact card, then the directory profile.
    // Without a node id neither is asked.
    const std::optional<QString> nodeId = _engine->inputs().nodeId;
    if (!nodeId || nodeId->isEmpty()) co_return;
    // The page may be closed during an await, so self is checked after each one before any member
    // is touched.
    QPointer<PeerBookListScreen> self(this);
    if (_deps.loadContactCard) {
        std::optional<ContactCard> card;
        try {
            card = co_await _deps.loadContactCard(*nodeId);
        } catch (...) {
        }
        if (!self) co_return;
        if (card) {
            _card = card;
            rebuildHeader();
        }
    }
    // The switch gates the directory alone; the card above is loaded whatever it says.
    if (!_deps.hubEnabled || !_deps.hubEnabled()) co_return;
    try {
        const std::optional<corewire::CoreHubProfile> profile = co_await _deps.roads->hub.hubDirectoryGetProfile(*nodeId);
        if (!self) co_return;
        if (profile) {
            _profile = HubProfile::fromCore(*profile);
            rebuildHeader();
        }
        if (_deps.refreshName) _deps.refreshName(*nodeId);
    } catch (...) {
        // The header is extra: without the directory the page shows the books alone.
    }
}

void PeerBookListScreen::rebuildHeader() {
    if (_header) {
        _header->hide();
        _header->deleteLater();
        _header = nullptr;
    }
    // Stored even when no header is built, because render() compares it with the current total to
    // decide about a rebuild.
    _headerTotal = _engine->state().totalBooks;
    // A card alone makes no header; it is used once a profile has arrived.
    if (!_profile) return;
    auto* holder = new QWidget(_contentPage);
    auto* hl = new QVBoxLayout(holder);
    hl->setContentsMargins(16, 12, 16, 4);
    hl->addWidget(new PeerDirectoryHeader(*_profile, _card, _engine->inputs().peerName, _headerTotal, _deps.translate,
                                          _deps.settings, holder));
    _header = holder;
    _contentLayout->insertWidget(0, holder);
}

// ---- Recently added strip

void PeerBookListScreen::rebuildCarousel() {
    if (_carousel) {
        _carousel->hide();
        _carousel->deleteLater();
        _carousel = nullptr;
    }
    if (!_deps.settings || _carouselBooks.isEmpty()) return;
    RecentlyAddedCarousel::Options options;
    options.scope = RecentlyAddedCarouselScope::peerLib;
    options.onBookTap = [this](const Book& b) { showBookDetails(b); };
    auto* strip = new RecentlyAddedCarousel(_carouselBooks, *_deps.settings, _deps.translate, options, _contentPage);
    strip->setObjectName(QStringLiteral("peerRecentlyAdded"));
    _carousel = strip;
    // The index is looked up each time because an inserted header shifts the positions; the strip
    // lands directly above the books either way.
    _contentLayout->insertWidget(_contentLayout->indexOf(_bookPages), strip);
}

void PeerBookListScreen::onScrolled(int offset) {
    if (!_deps.settings || _deps.settings->carouselHiddenPeerLib()) return;
    // Two thresholds keep the strip from flickering: at 61 it folds, back at 40 nothing changes,
    // and at 12 it opens again. The setting is written only when it would differ.
    if (offset > 60 && !_deps.settings->carouselCollapsedPeerLib()) _deps.settings->setCarouselCollapsedPeerLib(true);
    else if (offset <= 12 && _deps.settings->carouselCollapsedPeerLib()) _deps.settings->setCarouselCollapsedPeerLib(false);
}

// ---- Drawing the state

QString PeerBookListScreen::coverUrlOf(const Book& book) const {
    return peer_catalogue_rules::peerCoverUrl(book, _engine->effectiveUrl(), _engine->inputs().peerUrl).value_or(QString());
}

QList<Book> PeerBookListScreen::withPeerCovers(const QList<Book>& books) const {
    QList<Book> out;
    out.reserve(books.size());
    for (const Book& b : books) {
        const QString url = coverUrlOf(b);
        // A resolved address replaces the book's own; without one, an address the book carries is
        // cleared so that the view does not use it. A book with neither is passed on as it is.
        const Book shown = url.isEmpty() && !b.coverUrl() ? b : b.copyWithCoverUrl(url.isEmpty() ? std::nullopt : std::optional<QString>(url));
        out.append(peer_catalogue_rules::asShownToThisReader(shown));
    }
    return out;
}

void PeerBookListScreen::render() {
    const PeerCatalogueState& s = _engine->state();
    // A load replaces what the typing filter made.
    if (s.loadRevision != _seenLoad) {
        _seenLoad = s.loadRevision;
        _typed.reset();
    }
    // The list is rebuilt on the first pass, when the typed words differ from those last used, or,
    // with nothing typed, when the engine's shown list has a new revision. Typing "sea" sets
    // _typed against an unset _sourceTyped and rebuilds; the next load unsets _typed and rebuilds
    // again from filteredBooks.
    if (!_rendered || _typed != _sourceTyped || (!_typed && s.shownRevision != _seenShown)) {
        _rendered = true;
        _seenShown = s.shownRevision;
        _sourceTyped = _typed;
        _shown = withPeerCovers(_typed ? peer_catalogue_rules::typingFilter(s.books, *_typed) : s.filteredBooks);
        _area->setBooks(_shown);
    }
    // The strip follows loads and takes all the loaded books, so the typing filter does not narrow
    // it.
    if (s.loadRevision != _carouselLoad) {
        _carouselLoad = s.loadRevision;
        _carouselBooks.clear();
        _carouselBooks.reserve(s.books.size());
        for (const Book& b : s.books) _carouselBooks.append(peer_catalogue_rules::asShownToThisReader(b));
        rebuildCarousel();
    }
    // Each call asks about a limited batch of ISBNs not asked before; a reply with entries makes
    // _marks emit changed, which leads back here for the next batch.
    _marks->ensureLibraryStatus(_shown);
    updateTopBar();

    const bool showContent = s.isOnline || (_deps.engine.offlineCachingEnabled && _deps.engine.offlineCachingEnabled()) ||
                             !s.books.isEmpty() || s.isRelayLoading;
    // Loading is tested before offline, so a page still loading does not flash the offline view.
    if (s.isLoading) {
        _bodyState = Body::loading;
        _pages->setCurrentWidget(_loadingPage);
        return;
    }
    if (!showContent) {
        _bodyState = Body::offline;
        // The view is made for one state, so each pass replaces it. deleteLater() is used because
        // its own retry callback can be what led to this render().
        if (_offline) {
            _pages->removeWidget(_offline);
            _offline->deleteLater();
        }
        _offline = peer_catalogue_views::offlineView(s, _deps.translate, [this] { spawn(_engine->loadCachedBooksFirst()); }, _pages);
        _pages->addWidget(_offline);
        _pages->setCurrentWidget(_offline);
        return;
    }
    _pages->setCurrentWidget(_contentPage);
    // The header is rebuilt when the total changes and one side is at least 1: from 0 to 25 or
    // back it is, from the initial -1 to 0 it is not.
    if (_profile && _headerTotal != s.totalBooks && (s.totalBooks >= 1 || _headerTotal >= 1)) rebuildHeader();
    _staleness->update(s, _engine->effectiveUrl(), _deps.engine.now());
    // A total of 0 would give the range 0 to 0, which QProgressBar shows as a busy indicator, so
    // the bar waits for a known total.
    const bool relayBar = s.isRelayLoading && s.relayTotalBooks > 0;
    _relayProgress->setVisible(relayBar);
    if (relayBar) {
        _relayProgress->setRange(0, int(s.relayTotalBooks));
        _relayProgress->setValue(s.relayLoadedCount);
    }
    _area->setShowBorrow(!_deps.settings || _deps.settings->canBorrowBooks());
    // Decided by the filtered list: a search without hits lands in the skeleton or empty branch
    // even though books are loaded.
    if (!_shown.isEmpty()) {
        _bodyState = Body::books;
        _area->setMode(shownMode());
        _area->setPaging(s.hasMore, s.isLoadingMore, int(s.books.size()), s.totalBooks);
        // setBooks() runs only for a new list, so changed marks reach the drawn books through this
        // refresh.
        _area->refresh();
        _bookPages->setCurrentWidget(_area);
    } else if (s.isRelayLoading) {
        _bodyState = Body::relaySkeleton;
        _bookPages->setCurrentWidget(_skeleton);
    } else {
        _bodyState = Body::empty;
        if (_empty) {
            _bookPages->removeWidget(_empty);
            _empty->deleteLater();
        }
        _empty = peer_catalogue_views::emptyView(s, _deps.translate, [this] { sync(); }, _bookPages);
        _bookPages->addWidget(_empty);
        _bookPages->setCurrentWidget(_empty);
    }
    if (_sheet) _sheet->update();
}

// ---- The book sheet and its actions

PeerBookSheet* PeerBookListScreen::showBookDetails(const Book& book) {
    if (ModalBottomSheet* open = ModalBottomSheet::openOn(this)) open->close();
    PeerBookSheet::Options options;
    const QString url = coverUrlOf(book);
    if (!url.isEmpty()) options.coverUrl = url;
    options.canBorrowBooks = !_deps.settings || _deps.settings->canBorrowBooks();
    options.card = _card;
    // Three quarters of the window height but at least 360: a window of 800 gives 600, one of 400
    // would give 300 and gets 360.
    options.height = std::max(360, (window() ? window()->height() : height()) * 3 / 4);
    auto* sheet = new PeerBookSheet(book, *_marks, options, _deps.translate);
    _sheet = sheet;
    ModalBottomSheet* overlay = ModalBottomSheet::open(this, sheet, ThemeData::current().colors.surface, 16);
    QPointer<ModalBottomSheet> guard(overlay);
    // Closes the overlay before the action runs, so that a snack bar or contact sheet does not
    // have to share the page with it. The book is copied in because the caller's reference may be
    // gone when a button is pressed; guard covers an overlay already destroyed.
    const auto closeThen = [this, guard, book](int action) {
        if (guard) guard->close();
        if (action >= 0) runSheetAction(book, action);
    };
    connect(sheet, &PeerBookSheet::closeRequested, this, [closeThen] { closeThen(-1); });
    connect(sheet, &PeerBookSheet::borrowRequested, this, [closeThen] { closeThen(kPeerSheetBorrow); });
    connect(sheet, &PeerBookSheet::contactRequested, this, [closeThen] { closeThen(kPeerSheetContact); });
    connect(sheet, &PeerBookSheet::readRequested, this, [closeThen] { closeThen(kPeerSheetRead); });
    connect(sheet, &PeerBookSheet::coverRetryRequested, this, [this, url] {
        if (url.isEmpty()) return;
        // Both cached forms are dropped before the refresh; with either left, the redraw could
        // come back with the old result.
        PeerBookCoverCacheManager::instance()->removeFile(CoverImageStore::instance().networkUrlFor(url));
        CoverImageStore::instance().invalidate(url);
        _area->refresh();
    });
    if (QWidget* first = sheet->borrowButton() && sheet->borrowButton()->isEnabled() ? static_cast<QWidget*>(sheet->borrowButton())
                                                                                       : sheet->closeButton()) {
        first->setFocus();
    }
    return sheet;
}

PeerBookSheet* PeerBookListScreen::openSheet() const { return _sheet.data(); }

void PeerBookListScreen::runSheetAction(const Book& book, int action) {
    switch (action) {
        case kPeerSheetBorrow: spawn(_marks->requestBorrow(book)); break;
        case kPeerSheetRead: spawn(_marks->recordRead(book)); break;
        case kPeerSheetContact:
            // The contact action needs a card and does nothing without one.
            if (_card) {
                spawn(contact_actions_sheet::showContactActionsSheet(this, *_card, true, ContactMessageContext{_deps.translate, _deps.settings},
                                                                     BookDisplay::titleOf(_deps.translate, book), book.author()));
            }
            break;
        default: break;
    }
}

void PeerBookListScreen::onNotice(const QString& key, bool isError, bool sent) {
    // requestBorrow() sets sent for a delivered request; that case has its own snack bar and
    // ignores key.
    if (sent) {
        borrow_request_sent_snack_bar::showBorrowRequestSentSnackBar(this, true, std::nullopt, _deps.translate);
        return;
    }
    const QString text = _deps.translate(key);
    isError ? AppSnackBar::error(this, text) : AppSnackBar::success(this, text);
}
