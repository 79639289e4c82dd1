/*
 * Builds the library page: a header with tabs or a search field, a stack of tab pages, an app bar,
 * floating buttons and the quick actions. A route is reduced to a tab and an optional shelf;
 * setRoute rebuilds a book list only when its tag changes and otherwise hands it the new query.
 * Tab changes go through _selectTab, which builds pages on first showing and refreshes the buttons
 * and cards. The book lists share a refresh counter and a debounced search text. Coroutines test a
 * QPointer to the screen before using it after a wait.
 */
#include "screens/library/library_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "screens/help/contextual_help.h"
#include "screens/library/library_navigator.h"
#include "screens/library/library_notifiers.h"
#include "screens/library/library_quick_actions.h"
#include "screens/placeholder_page.h"
#include "state/theme_provider.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/book_list_model.h"
#include "widgets/book_views/books_top_slot.h"
#include "widgets/book_views/recently_added_carousel.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/page_background.h"
#include "widgets/controls/sticky_tabs_header.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace library_screen {
namespace {

constexpr int kFabSize = 48;
constexpr int kFabIcon = 22;
constexpr int kFabGap = 8;
constexpr int kFabMargin = 24;

// The layout is installed here because callers add their content through page->layout() without
// testing it.
QWidget* holder(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    return page;
}

// Tells a missing tag from an empty one: without "tag" the result is nullopt, while "tag=" gives
// an empty string, which still counts as a tag.
std::optional<QString> tagOf(const LibraryScreen::Route& route) {
    if (!route.query.contains(QStringLiteral("tag"))) return std::nullopt;
    return route.query.value(QStringLiteral("tag"));
}

// A non-empty text: a scanned ISBN or the id of a saved book.
std::optional<QString> textOf(const QVariant& value) {
    // Tests the stored type instead of converting, because toString() would turn a bool true into
    // the text "true", which would then pass for an ISBN or an id.
    if (value.metaType() != QMetaType::fromType<QString>()) return std::nullopt;
    const QString text = value.toString();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Only a stored bool counts. toBool() alone would also accept the number 1 or the text "true".
bool isTrue(const QVariant& value) { return value.metaType() == QMetaType::fromType<bool>() && value.toBool(); }

}  // namespace
}  // namespace library_screen

// Only the shelves path yields a shelf: "/shelves?tag=x" gives the shelves tab with shelf x,
// whereas "/books?tag=x" gives the books tab without one, its tag reaching the list through the
// route query. An unknown path gives the books.
LibraryScreen::Configuration LibraryScreen::configurationOf(const Route& route) {
    if (route.path == QLatin1String("/shelves")) return {kShelvesTab, library_screen::tagOf(route)};
    if (route.path == QLatin1String("/collections")) return {kCollectionsTab, std::nullopt};
    return {kBooksTab, std::nullopt};
}

// The configuration is computed from the member _route, since the parameter has been moved from by
// then. Members are initialised in the order they are declared, so _route has to be declared
// before _configuration.
LibraryScreen::LibraryScreen(Route route, BookListScreen::Dependencies deps, QWidget* parent)
    : QWidget(parent), _route(std::move(route)), _configuration(configurationOf(_route)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("libraryScreen"));
    // Falls back to showing the keys themselves, so the rest of the class can call translate
    // without testing it.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    const TranslateFn& translate = _deps.translate;
    setWindowTitle(translate(QStringLiteral("library")));
    _booksRefresh = new RefreshTrigger(this);
    _shelvesRefresh = new RefreshTrigger(this);
    _searchQuery = new SearchNotifier(this);
    _searchDebounce = new QTimer(this);
    _searchDebounce->setObjectName(QStringLiteral("searchDebounce"));
    _searchDebounce->setSingleShot(true);
    _searchDebounce->setInterval(kSearchDebounce);
    // The timer dies with the screen, so a screen left during the pause publishes nothing.
    connect(_searchDebounce, &QTimer::timeout, this, [this] { _searchQuery->setValue(_searchField->text()); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _layout = layout;

    // The tabs, or the search field while searching, on the header gradient under the app bar.
    _header = new StickyTabsHeader({translate(QStringLiteral("books")), translate(QStringLiteral("shelves"))}, translate,
                                   this);
    _header->setObjectName(QStringLiteral("libraryHeader"));
    _header->setThemeStyle(_deps.theme ? _deps.theme->themeStyle() : QString());
    _tabs = _header->tabBar();
    _tabs->setObjectName(QStringLiteral("libraryTabs"));
    _searchField = _header->searchField();
    _searchField->setObjectName(QStringLiteral("librarySearchField"));
    _header->setSearchHandlers([this] { openSearch(); }, [this] { closeSearch(); },
                               [this](const QString& text) { _onSearchChanged(text); });
    // Until the app bar carries the search, the tab row does.
    _header->setShowSearchButton(true);
    layout->addWidget(_header);

    _content = new QStackedWidget(this);
    _content->setObjectName(QStringLiteral("libraryTabContent"));
    _booksPage = library_screen::holder(_content);
    _shelvesPage = library_screen::holder(_content);
    _content->addWidget(_booksPage);
    _content->addWidget(_shelvesPage);
    layout->addWidget(_content, 1);

    // Filled by _buildQuickActions and lent to the app bar's quick-actions sheet, so its parent
    // can change. It has to exist before the first _selectTab below, which fills it.
    _quickActionsView = new QWidget(this);
    _quickActionsView->setObjectName(QStringLiteral("libraryQuickActions"));
    _quickActionsView->hide();

    connect(_header, &StickyTabsHeader::tabTapped, this, &LibraryScreen::_onTabTap);

    // Remembers which tag the books list is built with, so setRoute can tell a new filter from a
    // mere query change.
    if (_route.path == QLatin1String("/books")) _booksKey = library_screen::tagOf(_route);
    _buildBooksList();
    _buildShelvesTab();
    _buildFloatingButtons();
    if (_deps.theme) {
        _deps.theme->onChange(ThemeProvider::Setting::Modules, this, [this] { _followCollectionsSwitch(); });
        _deps.theme->onChange(ThemeProvider::Setting::Appearance, this, [this] {
            _header->setThemeStyle(_deps.theme->themeStyle());
            _styleFloatingButtons();
        });
    }
    // The order matters: the number of tabs is settled first, because the route's tab is checked
    // against it, and the search text comes last, when the lists that listen to it exist.
    _followCollectionsSwitch();
    _selectTab(_tabOfConfiguration(_configuration));
    _applySearchQuery();
}

LibraryScreen::~LibraryScreen() {
    // Still lent to an open quick-actions sheet: it would be handed back to no one.
    if (_quickActionsView && _quickActionsView->parentWidget() != this) _quickActionsView->deleteLater();
}

// Without a theme provider the factory alone decides.
bool LibraryScreen::showsCollectionsTab() const {
    return _collectionsFactory && (!_deps.theme || _deps.theme->collectionsEnabled());
}

int LibraryScreen::tabCount() const { return _tabs->count(); }

int LibraryScreen::currentTab() const { return _content->currentIndex(); }

// With the collections absent there are two tabs, so index 2 fails 2 < 2 and becomes the books
// tab; with three tabs it stands.
int LibraryScreen::_tabOfConfiguration(const Configuration& configuration) const {
    // A tab that is not there (the collections with the module off) gives the books.
    return configuration.initialTab < tabCount() ? configuration.initialTab : kBooksTab;
}

void LibraryScreen::_selectTab(int index) {
    _tabs->setCurrentIndex(index);
    _content->setCurrentIndex(index);
    // Has to follow both index changes, because the steps it runs decide by currentTab() what to
    // build and show.
    _handleTabSelection();
}

void LibraryScreen::_handleTabSelection() {
    _ensureShelvesBrowser();
    _ensureCollectionsList();
    _updateFloatingButtons();
    _buildQuickActions();
}

void LibraryScreen::_followCollectionsSwitch() {
    const bool wanted = showsCollectionsTab();
    if (wanted == _collectionsEnabled) return;
    // Read before a page is removed, since removing the current page makes the stack choose
    // another index.
    const int selected = currentTab();
    _collectionsEnabled = wanted;
    if (wanted) {
        // Page and tab are both appended, so both land at the same index. The class uses one index
        // for the tab bar and the stack, and that holds only while they are added and removed
        // together.
        _collectionsPage = library_screen::holder(_content);
        _content->addWidget(_collectionsPage);
        _tabs->addTab(_deps.translate(QStringLiteral("collections")));
    } else {
        QWidget* page = _collectionsPage;
        // Both members are cleared before the removal, so nothing reached from the calls below
        // finds the page on its way out. The list is a child of the page and goes with it.
        _collectionsPage = nullptr;
        _collectionsList = nullptr;
        _tabs->removeTab(kCollectionsTab);
        _content->removeWidget(page);
        page->hide();
        page->deleteLater();
    }
    // The selected tab stays while it is still there; else the books.
    _selectTab(selected >= 0 && selected < tabCount() ? selected : kBooksTab);
}

void LibraryScreen::_ensureCollectionsList() {
    // Built on its first showing, so that the other tabs never wait for the collections.
    if (_collectionsList || !_collectionsPage || !_collectionsFactory || currentTab() != kCollectionsTab) return;
    _collectionsList = _collectionsFactory(_collectionsPage);
    _collectionsPage->layout()->addWidget(_collectionsList);
}

// Drops the list, then builds a new one only if the collections tab is showing; otherwise the next
// visit to the tab builds it.
void LibraryScreen::_rebuildCollectionsList() {
    ++_collectionsGeneration;
    if (_collectionsList) {
        _collectionsList->hide();
        _collectionsList->deleteLater();
        _collectionsList = nullptr;
    }
    _ensureCollectionsList();
}

void LibraryScreen::setCollectionsTabFactory(CollectionsTabFactory factory) {
    _collectionsFactory = std::move(factory);
    _followCollectionsSwitch();
    // The route may have asked for the collections before the tab existed and been given the
    // books, so its tab is worked out again.
    _selectTab(_tabOfConfiguration(_configuration));
}

void LibraryScreen::setQuickActionsServices(QuickActionsServices services) {
    _quickServices = std::move(services);
    _buildQuickActions();
}

void LibraryScreen::_applySearchQuery() {
    // "q": the text handed over by the quick actions' search field.
    const QString text = _route.query.value(QStringLiteral("q"));
    if (text.isEmpty() || _route.path != QLatin1String("/books")) return;
    openSearch();
    _searchField->setText(text);
    // Handed over whole: no need to wait for more keystrokes.
    _searchDebounce->stop();
    _searchQuery->setValue(text);
}

void LibraryScreen::_buildBooksList() {
    // Deleted at once, which also takes the old list out of the page's layout before the new one
    // joins it. On the first build the pointer must already be null.
    delete _booksList;
    QMap<QString, QString> query;
    // Built under another tab's route, the list starts without a query, which keeps a shelf's tag
    // from filtering the whole library.
    if (_route.path == QLatin1String("/books")) query = _route.query;
    _booksList = new BookListScreen({.refreshTrigger = _booksRefresh, .searchNotifier = _searchQuery, .routeQuery = query},
                                    _deps, _booksPage);
    _booksList->setObjectName(QStringLiteral("booksTabList"));
    _booksPage->layout()->addWidget(_booksList);
    _connectTopSlot();
    _connectBookCount();
}

void LibraryScreen::_connectBookCount() {
    // The books tab loads the whole library (it filters on the device) and reloads on each raise
    // of the refresh counter: its loads are the count's, without asking the core twice.
    QAbstractItemModel* model = _booksList->model();
    // A rebuilt list has to be connected again, hence this method runs after each build. Following
    // two signals does no harm, as _takeBookCount returns early while loading, after an error and
    // on an unchanged count.
    if (model) connect(model, &QAbstractItemModel::modelReset, this, &LibraryScreen::_takeBookCount);
    connect(_booksList, &BookListScreen::viewStateChanged, this, &LibraryScreen::_takeBookCount);
}

void LibraryScreen::_takeBookCount() {
    // A failed load keeps the last count.
    if (!_booksList || _booksList->isLoading() || _booksList->loadError()) return;
    const int count = int(_booksList->allBooksCount());
    // An optional without a value differs from 0, so an empty library's first count is still
    // taken.
    if (_bookCount == count) return;
    _bookCount = count;
    // The bar is rebuilt only when the count crosses the limit, not for each book added, because a
    // rebuild replaces all its controls.
    if (_shell && _helpShownInBar != (*_bookCount < kHelpBelowBooks)) _buildAppBar();
}

void LibraryScreen::_connectTopSlot() {
    if (!_deps.theme) return;
    // The slot is created once and stays above the list when the list is rebuilt; only the
    // connections further down are made again, for the new list's model.
    if (!_topSlot) {
        // The recommendations come through its sources; without them it shows the activity alone.
        BooksTopSlotSources sources;
        ThemeProvider* theme = _deps.theme;
        sources.activitySelection = [theme](const QList<Book>& books) {
            return theme->carouselHiddenOwnLib() ? QList<Book>() : RecentlyAddedCarousel::activitySelection(books);
        };
        sources.activityView = [this, theme](const QList<Book>& books, const QList<Book>& selection, QWidget* header,
                                             QWidget* parent) -> QWidget* {
            RecentlyAddedCarousel::Options options;
            options.selection = selection;
            options.scope = RecentlyAddedCarouselScope::ownLib;
            options.header = header;
            options.framed = false;
            QPointer<LibraryScreen> self(this);
            options.onBookTap = [self](const Book& book) {
                // A book without an id has no details location to open.
                if (!self || !self->_deps.navigator || !book.id()) return;
                // The coroutine lambda captures nothing and takes parameters instead. Parameters
                // are copied into the coroutine's frame, whereas captures live in the lambda
                // object, a temporary that is gone by the time the push completes.
                zone::spawn([](LibraryNavigator* nav, QString location, Book b) -> QCoro::Task<> {
                    const QVariant extra = QVariant::fromValue(b);
                    co_await nav->push(location, extra);
                }(self->_deps.navigator, QStringLiteral("/books/") + *book.id(), book));
            };
            return new RecentlyAddedCarousel(books, *theme, _deps.translate, std::move(options), parent);
        };
        _topSlot = new BooksTopSlot(*_deps.theme, std::move(sources), _deps.translate, _booksPage);
        static_cast<QVBoxLayout*>(_booksPage->layout())->insertWidget(0, _topSlot);
    }
    QAbstractItemModel* model = _booksList->model();
    if (!model) return;
    auto update = [this] {
        // The activity is the whole library's, whatever the list shows.
        if (_topSlot && _booksList) zone::spawn(_updateTopSlot(_booksList->allBooks()));
    };
    // The slot is the context object, so these connections end with it. Several signals in a row
    // start several updates, and the counter in _updateTopSlot sorts out which result counts.
    connect(model, &QAbstractItemModel::modelReset, _topSlot, update);
    connect(model, &QAbstractItemModel::rowsInserted, _topSlot, update);
    connect(model, &QAbstractItemModel::rowsRemoved, _topSlot, update);
}

QCoro::Task<> LibraryScreen::_updateTopSlot(QList<Book> books) {
    QPointer<LibraryScreen> self(this);
    // Small updates are numbered too, so they also outdate a selection still running: if update 4
    // is on the worker when update 5 arrives, 4 resumes, sees 5 and leaves without touching the
    // slot.
    const quint64 update = ++_topSlotUpdates;
    // A large library's activity is selected off the UI thread, so that the list it came with
    // paints first; a small one's right away.
    constexpr qsizetype kSelectAsideFrom = 2000;
    // 1999 books go straight to the slot; from 2000 on the worker selects first.
    if (books.size() < kSelectAsideFrom || !_deps.theme) {
        _topSlot->setBooks(std::move(books));
        co_return;
    }
    // The setting and the time are read here, on the UI thread. The worker gets copies of them and
    // of the books, and reaches neither the screen nor the theme provider.
    const bool hidden = _deps.theme->carouselHiddenOwnLib();
    const QDateTime now = RecentlyAddedCarousel::now();
    QFuture<QList<Book>> selecting = QtConcurrent::run([books, hidden, now] {
        return hidden ? QList<Book>() : RecentlyAddedCarousel::activitySelection(books, now);
    });
    QList<Book> selection = co_await selecting;
    // `self` has to be tested first, because _topSlot and _topSlotUpdates are members of a screen
    // that may have gone during the wait.
    if (!self || !_topSlot || update != _topSlotUpdates) co_return;
    // Hidden or shown again meanwhile: the slot selects under the setting as it is now.
    if (_deps.theme->carouselHiddenOwnLib() != hidden) {
        _topSlot->setBooks(std::move(books));
        co_return;
    }
    _topSlot->setBooks(std::move(books), std::move(selection));
}

void LibraryScreen::_buildShelvesTab() {
    // The browser stays built under a shelf's books, so that coming back finds it as it was.
    if (_shelfList) {
        _shelfList->hide();
        _shelfList->deleteLater();
        _shelfList = nullptr;
    }
    const std::optional<QString> tag = _configuration.shelfTag;
    // Without a shelf the tab shows the browser, or the placeholder while no browser factory has
    // been set. With a shelf, both are only hidden and a book list takes their place.
    if (!tag) {
        if (_shelvesBrowser) _shelvesBrowser->show();
        if (_shelvesPlaceholder) _shelvesPlaceholder->show();
        if (!_shelvesBrowser && !_shelvesBrowserFactory && !_shelvesPlaceholder) {
            // The shelf browser belongs to the shelves screen; until it is there the tab says so.
            auto* placeholder = new PlaceholderPage(QStringLiteral("shelves"), QStringLiteral("/shelves"), _shelvesPage);
            placeholder->setObjectName(QStringLiteral("shelvesPlaceholder"));
            placeholder->setBackActionShown(false);
            _shelvesPage->layout()->addWidget(placeholder);
            _shelvesPlaceholder = placeholder;
        }
        _ensureShelvesBrowser();
        return;
    }
    if (_shelvesBrowser) _shelvesBrowser->hide();
    if (_shelvesPlaceholder) _shelvesPlaceholder->hide();
    QMap<QString, QString> query;
    if (_route.path == QLatin1String("/shelves")) query = _route.query;
    // The shelf's list follows the books counter, as the main list does, so an added book reloads
    // both. The shelves counter goes to the browser.
    _shelfList = new BookListScreen(
        {.refreshTrigger = _booksRefresh, .initialTag = tag, .shelfMode = true, .searchNotifier = _searchQuery, .routeQuery = query},
        _deps, _shelvesPage);
    _shelfList->setObjectName(QStringLiteral("shelfTabList"));
    _shelvesPage->layout()->addWidget(_shelfList);
}

void LibraryScreen::_ensureShelvesBrowser() {
    // Built on its first showing, as the collections are: a library of many shelves would
    // otherwise build them all before the books tab's first list is drawn.
    if (_shelvesBrowser || !_shelvesBrowserFactory || _configuration.shelfTag || currentTab() != kShelvesTab) return;
    if (_shelvesPlaceholder) {
        _shelvesPlaceholder->hide();
        _shelvesPlaceholder->deleteLater();
        _shelvesPlaceholder = nullptr;
    }
    _shelvesBrowser = _shelvesBrowserFactory(_shelvesRefresh, _shelvesPage);
    _shelvesPage->layout()->addWidget(_shelvesBrowser);
}

void LibraryScreen::setShelvesBrowserFactory(ShelvesBrowserFactory factory) {
    _shelvesBrowserFactory = std::move(factory);
    if (_shelvesBrowser) {
        // The old browser came from the previous factory, so it is discarded. The new one is built
        // when the shelves tab is next shown, or right away if it is showing now.
        delete _shelvesBrowser;
        _shelvesBrowser = nullptr;
    }
    // While a shelf's books are shown the browser can wait: leaving the shelf runs
    // _buildShelvesTab through setRoute.
    if (!_configuration.shelfTag) _buildShelvesTab();
}

void LibraryScreen::paintEvent(QPaintEvent* event) {
    paintPageBackground(this, _deps.theme);
    QWidget::paintEvent(event);
}

bool LibraryScreen::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The shell is looked up from the screen's own place among the widgets, which the constructor
    // cannot count on yet, so both being given a parent and being shown try again.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) _ensureAppBar();
    // The buttons lie outside the layout. A layout request can mean that the content area moved
    // without the screen being resized, for instance when the app bar is inserted, so they are
    // placed again.
    if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) _placeFloatingButtons();
    return handled;
}

void LibraryScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeFloatingButtons();
}

void LibraryScreen::_ensureAppBar() {
    ScaffoldWithNav* shell = ScaffoldWithNav::of(this);
    // Later show events under the same shell end here, which keeps the existing bar and avoids a
    // second connection.
    if (!shell || shell == _shell) return;
    // After a move to another shell, the old one's layout changes must no longer rebuild the bar.
    if (_shell) disconnect(_shell, nullptr, this, nullptr);
    _shell = shell;
    // The menu button follows the shell's navigation: there with the drawer only.
    connect(shell, &ScaffoldWithNav::layoutChanged, this, &LibraryScreen::_buildAppBar);
    _buildAppBar();
}

void LibraryScreen::_buildAppBar() {
    if (!_shell) return;
    const AppBarServices services = _shell->appBarServices();
    const TranslateFn& translate = _deps.translate;
    // The keyboard returns to the control of the same name in the new bar.
    QWidget* focused = focusWidget();
    const QString focusedName = _appBar && focused && _appBar->isAncestorOf(focused) ? focused->objectName() : QString();
    if (_appBar) {
        // The rebuild can be started from one of the bar's own controls, so the old bar is deleted
        // later. Hiding it at once keeps two bars from showing together until then.
        _appBar->hide();
        _appBar->deleteLater();
        _appBar = nullptr;
        _helpButton = nullptr;
    }
    QAbstractButton* search = buildHeaderIconButton(QStringLiteral("search"), translate(QStringLiteral("search_books")));
    search->setObjectName(QStringLiteral("appBarSearchBooks"));
    search->setShortcut(QKeySequence::Find);
    connect(search, &QAbstractButton::clicked, this, &LibraryScreen::openSearch);
    TomekinAppBarOptions options;
    options.title = translate(QStringLiteral("library"));
    options.leading = services.settings ? buildDrawerLeading(this, *services.settings, translate) : nullptr;
    options.automaticallyImplyLeading = false;
    options.showScanAndSearch = false;
    // The search button is a new object in each bar, carrying the same object name, which is how
    // the focus finds it again at the end of this method.
    options.extraAction = search;
    // A small library (or one not counted yet) is offered the screen's help.
    _helpShownInBar = !_bookCount || *_bookCount < kHelpBelowBooks;
    if (_helpShownInBar) {
        _helpButton = screen_help::buttonFor(screen_help::Screen::Library, translate);
        options.actions.append(_helpButton);
    }
    QPointer<LibraryScreen> self(this);
    options.onBookAdded = [self] {
        if (self) self->_booksRefresh->increment();
    };
    options.onShelfCreated = [self] {
        if (self) self->_shelvesRefresh->increment();
    };
    options.quickActionExtras = {_quickActionsView};
    // A shelf is known here by its tag alone, so the tag serves as both id and name.
    options.shelfId = _configuration.shelfTag;
    options.shelfName = _configuration.shelfTag;
    _appBar = new TomekinAppBar(services, std::move(options), this);
    _layout->insertWidget(0, _appBar);
    // Tab visits the bar before the tabs and the list below it.
    _appBar->placeFocusFirstIn(this);
    // The search lives in the app bar now.
    _header->setShowSearchButton(false);
    if (!focusedName.isEmpty()) {
        if (auto* again = _appBar->findChild<QWidget*>(focusedName)) again->setFocus(Qt::OtherFocusReason);
    }
}

void LibraryScreen::setRoute(const Route& route) {
    const Configuration configuration = configurationOf(route);
    // Has to be compared before _configuration is overwritten below.
    const bool shelfChanged = configuration.shelfTag != _configuration.shelfTag;
    _route = route;
    _configuration = configuration;
    // Each list follows its own locations only, so that a visit to another tab leaves it as it was.
    if (route.path == QLatin1String("/books")) {
        const std::optional<QString> booksKey = library_screen::tagOf(route);
        // Going from "/books" to "/books?tag=a" builds a new list; going from "/books" to
        // "/books?q=x" leaves the tag unset and only passes on the new query.
        if (booksKey != _booksKey) {
            _booksKey = booksKey;
            _buildBooksList();
        } else {
            _booksList->setRouteQuery(route.query);
        }
    }
    if (shelfChanged) {
        _buildShelvesTab();
        // The sheet's add button files the new book on the shelf shown.
        _buildAppBar();
    } else if (_shelfList && route.path == QLatin1String("/shelves")) {
        _shelfList->setRouteQuery(route.query);
    }
    // Follows the rebuilding, so the tab is shown with its new content and the buttons and cards
    // are chosen for the new shelf. A search text comes after that, as it may need the books tab.
    _selectTab(_tabOfConfiguration(_configuration));
    _applySearchQuery();
}

// Raises both counters, because a change to the books can also alter what the shelf browser shows.
void LibraryScreen::notifyBooksChanged() {
    _booksRefresh->increment();
    _shelvesRefresh->increment();
}

void LibraryScreen::_onTabTap(int index) {
    if (index < 0 || index >= tabCount()) return;
    if (index == kCollectionsTab && !(_deps.theme ? _deps.theme->collectionsEnabled() : _collectionsEnabled)) return;
    // The tab switches right away instead of waiting for the navigator. When the new location
    // comes back through setRoute, the same tab is selected again.
    _selectTab(index);
    if (_deps.navigator) {
        // Replaced, never pushed; the shelves tab leaves a shown shelf for the browser.
        _deps.navigator->go(index == kShelvesTab       ? QStringLiteral("/shelves")
                            : index == kCollectionsTab ? QStringLiteral("/collections")
                                                       : QStringLiteral("/books"));
    }
}

void LibraryScreen::openSearch() {
    // Done before the field takes the focus, so that the switch to the books tab cannot come after
    // it.
    if (currentTab() != kBooksTab) _onTabTap(kBooksTab);
    _isSearching = true;
    _header->setSearching(true);
    _searchField->setFocus(Qt::ShortcutFocusReason);
}

void LibraryScreen::closeSearch() {
    // From the search row (its field or its arrow) the keyboard goes back to the tab row.
    QWidget* focused = QApplication::focusWidget();
    // Noted before the search mode ends, since hiding a focused field moves the focus elsewhere.
    const bool hadFocus = focused && _header->isAncestorOf(focused);
    // Clearing the field reports a change: the timer it starts is stopped right after.
    _searchField->clear();
    _searchDebounce->stop();
    _searchQuery->setValue(QString());
    _isSearching = false;
    _header->setSearching(false);
    if (hadFocus) _tabs->setFocus(Qt::OtherFocusReason);
}

// Starting a running timer restarts it, so while keys keep coming within the interval nothing is
// published; the text is read from the field when the timer fires.
void LibraryScreen::_onSearchChanged(const QString&) { _searchDebounce->start(); }

// ---- Floating buttons ---------------------------------------------------------------------------

void LibraryScreen::_buildFloatingButtons() {
    // Floats above the content as a direct child of the screen and is not added to its layout, so
    // _placeFloatingButtons has to position it by hand.
    _fabs = new QWidget(this);
    _fabs->setObjectName(QStringLiteral("libraryFloatingButtons"));
    auto* column = new QVBoxLayout(_fabs);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(library_screen::kFabGap);
    const auto make = [this, column](const char* name, const char* labelKey) {
        auto* button = new QPushButton(_fabs);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(library_screen::kFabSize, library_screen::kFabSize);
        button->setIconSize(QSize(library_screen::kFabIcon, library_screen::kFabIcon));
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(_deps.translate(QLatin1String(labelKey)));
        // The buttons show only an icon, so the label is also given to screen readers.
        button->setAccessibleName(button->toolTip());
        column->addWidget(button);
        SnackBarMessenger::markFloatingAction(button);
        return button;
    };
    _scanFab = make("library_scan_fab", "scan_isbn");
    _addFab = make("addBookButton", "add_book_button");
    connect(_scanFab, &QPushButton::clicked, this, [this] { zone::spawn(scanThenAdd()); });
    connect(_addFab, &QPushButton::clicked, this, [this] { zone::spawn(addBook()); });
    _styleFloatingButtons();
    _fabs->adjustSize();
}

void LibraryScreen::_styleFloatingButtons() {
    const ThemeData& theme = ThemeData::current();
    // As the other pages' floating buttons: the primary colour with its own ink, legible in both looks.
    const QColor background = theme.colors.primary;
    const QColor foreground = theme.colors.onPrimary;
    // The first arg call fills %1 and %2 together, and each later call fills the lowest marker
    // left, so the order of the calls has to follow the numbers. The radius is half the button
    // size, 48 / 2 = 24, which makes a circle; lighter(112) is 12 % brighter for the hover.
    const QString style = QStringLiteral(
                              "QPushButton { background: %1; border: none; border-radius: %3px; }"
                              "QPushButton:hover { background: %2; }"
                              "QPushButton:focus { border: 2px solid %4; }")
                              .arg(background.name(), background.lighter(112).name())
                              .arg(library_screen::kFabSize / 2)
                              .arg(foreground.name());
    _scanFab->setIcon(material_icon::icon(QStringLiteral("qr_code_scanner"), foreground, library_screen::kFabIcon));
    _addFab->setIcon(material_icon::icon(QStringLiteral("add"), foreground, library_screen::kFabIcon));
    _scanFab->setStyleSheet(style);
    _addFab->setStyleSheet(style);
}

void LibraryScreen::_placeFloatingButtons() {
    if (!_fabs || !_content) return;
    const QRect area = _content->geometry();
    const QSize size = _fabs->sizeHint();
    // QRect::right() is left + width - 1, hence the + 1 to reach the true edge. For an area 800
    // wide starting at 0, 799 + 1 - 24 - 48 puts the left edge at 728, so the buttons end at 776
    // and leave the margin of 24. Vertically the column takes two buttons and a gap, 48 + 8 + 48 =
    // 104.
    _fabs->setGeometry(area.right() + 1 - library_screen::kFabMargin - size.width(), area.bottom() + 1 - library_screen::kFabMargin - size.height(),
                       size.width(), size.height());
    _fabs->raise();
}

void LibraryScreen::_updateFloatingButtons() {
    if (!_fabs) return;
    // On the book lists only: the books, or the shelves tab while it shows one shelf.
    const int tab = currentTab();
    const bool shown = tab == kBooksTab || (tab == kShelvesTab && _configuration.shelfTag);
    _fabs->setVisible(shown);
    if (shown) _placeFloatingButtons();
}

QVariantMap LibraryScreen::_shelfExtras() const {
    QVariantMap extras;
    if (currentTab() == kShelvesTab && _configuration.shelfTag) {
        extras.insert(QStringLiteral("shelfId"), *_configuration.shelfTag);
        extras.insert(QStringLiteral("shelfName"), *_configuration.shelfTag);
    }
    return extras;
}

QCoro::Task<> LibraryScreen::scanThenAdd() {
    QPointer<LibraryScreen> self(this);
    LibraryNavigator* navigator = _deps.navigator;
    if (!navigator) co_return;
    // Taken before the first wait, so the book is filed on the shelf shown when the button was
    // pressed, even if the user changes tabs meanwhile.
    QVariantMap extras = _shelfExtras();
    // An empty map is replaced by an invalid QVariant, so the opened route receives no extra at
    // all instead of an empty one.
    const QVariant scanExtra = extras.isEmpty() ? QVariant() : QVariant(extras);
    const QVariant scanned = co_await navigator->push(QStringLiteral("/scan"), scanExtra);
    const std::optional<QString> isbn = library_screen::textOf(scanned);
    // Leaving the scanner without a code ends the flow here, before the add form opens.
    if (!self || !isbn) co_return;
    // The shelf entries stay in the map, so a scan from a shelf sends shelfId, shelfName and isbn
    // to the form together.
    extras.insert(QStringLiteral("isbn"), *isbn);
    const QVariant added = co_await navigator->push(QStringLiteral("/books/add"), QVariant(extras));
    if (!self) co_return;
    co_await _afterAdd(navigator, added);
}

QCoro::Task<> LibraryScreen::addBook() {
    QPointer<LibraryScreen> self(this);
    LibraryNavigator* navigator = _deps.navigator;
    if (!navigator) co_return;
    const QVariantMap extras = _shelfExtras();
    const QVariant addExtra = extras.isEmpty() ? QVariant() : QVariant(extras);
    const QVariant added = co_await navigator->push(QStringLiteral("/books/add"), addExtra);
    if (!self) co_return;
    co_await _afterAdd(navigator, added);
}

QCoro::Task<> LibraryScreen::_afterAdd(LibraryNavigator* navigator, QVariant added) {
    // An invalid or null result means that nothing was added. Any other result reloads the lists,
    // but only a non-empty text also opens the details: a bool true refreshes and stops there.
    if (!added.isValid() || added.isNull()) co_return;
    _booksRefresh->increment();
    const std::optional<QString> id = library_screen::textOf(added);
    if (!id) co_return;
    const QString details = QStringLiteral("/books/") + *id;
    co_await navigator->push(details);
}

// ---- Quick actions ------------------------------------------------------------------------------

void LibraryScreen::_buildQuickActions() {
    if (!_quickActionsView) return;
    library_quick_actions::Hooks hooks;
    // The hooks are built anew on each call, as the services arrive only after construction and
    // the row depends on the current tab.
    if (_quickServices) hooks.services = *_quickServices;
    if (!hooks.services.translate) hooks.services.translate = _deps.translate;
    QPointer<LibraryScreen> self(this);
    hooks.onDone = [self] {
        if (self) self->notifyBooksChanged();
    };
    hooks.discover = [self](QWidget* card) {
        // The sheet is closed before the new location is pushed. The screen is tested after that,
        // since the card's handler can outlive it in the sheet.
        QuickActionsSheet::closeSheetOf(card);
        if (self) zone::spawn(self->_pushImport(QStringLiteral("/curated-lists")));
    };
    hooks.importList = [self](QWidget* card) {
        QuickActionsSheet::closeSheetOf(card);
        if (self) zone::spawn(self->_pushImport(QStringLiteral("/shared-lists/import")));
    };
    // Without the services the cards would have nowhere to go.
    library_quick_actions::buildInto(_quickActionsView, _quickServices ? currentTab() : -1, hooks);
}

QCoro::Task<> LibraryScreen::_pushImport(QString location) {
    QPointer<LibraryScreen> self(this);
    LibraryNavigator* navigator = _deps.navigator;
    if (!navigator) co_return;
    const QVariant result = co_await navigator->push(location);
    // Anything but true (a cancelled import) changes nothing.
    if (!self || !library_screen::isTrue(result)) co_return;
    // The book lists reload through the counter. The collections list is given no such counter
    // when it is built, so it is replaced as a whole.
    _booksRefresh->increment();
    _rebuildCollectionsList();
}
