#include "screens/library/library_screen.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "state/theme_provider.h"
#include "widgets/book_views/book_list_model.h"
#include "screens/library/library_navigator.h"
#include "screens/library/library_notifiers.h"
#include "screens/placeholder_page.h"
#include "theme/app_design.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/page_background.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/books_top_slot.h"
#include "widgets/book_views/recently_added_carousel.h"
#include "widgets/controls/sticky_tabs_header.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace {

constexpr int kBooksTab = 0;
constexpr int kShelvesTab = 1;
constexpr int kCollectionsTab = 2;

QWidget* holder(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    return page;
}

}  // namespace

LibraryScreen::LibraryScreen(Route route, BookListScreen::Dependencies deps, QWidget* parent)
    : QWidget(parent), _route(std::move(route)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("libraryScreen"));
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    const TranslateFn& translate = _deps.translate;
    setWindowTitle(translate(QStringLiteral("library")));
    _booksRefresh = new RefreshTrigger(this);
    _shelvesRefresh = new RefreshTrigger(this);
    _searchQuery = new SearchNotifier(this);
    _searchDebounce = new QTimer(this);
    _searchDebounce->setObjectName(QStringLiteral("searchDebounce"));
    _searchDebounce->setSingleShot(true);
    _searchDebounce->setInterval(std::chrono::milliseconds(300));
    connect(_searchDebounce, &QTimer::timeout, this, [this] { _searchQuery->setValue(_searchField->text()); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _layout = layout;

    // The tabs, or the search field while searching, on the header gradient under the app bar.
    _header = new StickyTabsHeader({translate(QStringLiteral("books")), translate(QStringLiteral("shelves")),
                                    translate(QStringLiteral("collections"))},
                                   translate, this);
    _header->setObjectName(QStringLiteral("libraryHeader"));
    _header->setThemeStyle(_deps.theme ? _deps.theme->themeStyle() : QString());
    _tabs = _header->tabBar();
    _tabs->setObjectName(QStringLiteral("libraryTabs"));
    _tabSearch = _header->searchButton();
    _searchField = _header->searchField();
    _searchField->setObjectName(QStringLiteral("librarySearchField"));
    _header->setSearchHandlers([this] { openSearch(); }, [this] { closeSearch(); },
                               [this](const QString& text) { _onSearchChanged(text); });
    _header->setShowSearchButton(true);
    layout->addWidget(_header);
    if (_deps.theme) {
        _deps.theme->onChange(ThemeProvider::Setting::Appearance, this,
                             [this] { _header->setThemeStyle(_deps.theme->themeStyle()); });
    }

    _content = new QStackedWidget(this);
    _booksPage = holder(_content);
    _shelvesPage = holder(_content);
    _collectionsPage = holder(_content);
    _content->addWidget(_booksPage);
    _content->addWidget(_shelvesPage);
    _content->addWidget(_collectionsPage);
    layout->addWidget(_content, 1);

    connect(_header, &StickyTabsHeader::tabTapped, this, &LibraryScreen::_onTabTap);
    connect(_content, &QStackedWidget::currentChanged, this, &LibraryScreen::_ensureShelvesBrowser);

    _booksKey = _route.query.contains(QStringLiteral("tag")) ? std::optional(_route.query.value(QStringLiteral("tag")))
                                                             : std::nullopt;
    _buildBooksList();
    _buildShelvesTab();
    _followCollectionsSwitch();
    const int tab = _tabOfRoute(_route);
    _tabs->setCurrentIndex(tab);
    _content->setCurrentIndex(tab);
    _applySearchQuery();
}

bool LibraryScreen::showsCollectionsTab() const {
    return _collectionsFactory && (!_deps.theme || _deps.theme->collectionsEnabled());
}

int LibraryScreen::_tabOfRoute(const Route& route) const {
    if (route.path == QLatin1String("/shelves")) return kShelvesTab;
    if (route.path == QLatin1String("/collections") && showsCollectionsTab()) return kCollectionsTab;
    return kBooksTab;
}

void LibraryScreen::_followCollectionsSwitch() {
    _tabs->setTabVisible(kCollectionsTab, showsCollectionsTab());
    if (!_deps.theme) return;
    _deps.theme->onChange(ThemeProvider::Setting::Modules, this, [this] {
        _tabs->setTabVisible(kCollectionsTab, showsCollectionsTab());
        if (!showsCollectionsTab() && currentTab() == kCollectionsTab) _onTabTap(kBooksTab);
    });
}

void LibraryScreen::_ensureCollectionsList() {
    // Built on its first showing, so that the other tabs never wait for the collections.
    if (_collectionsList || !_collectionsFactory || _content->currentIndex() != kCollectionsTab) return;
    _collectionsList = _collectionsFactory(_collectionsPage);
    _collectionsPage->layout()->addWidget(_collectionsList);
}

void LibraryScreen::setCollectionsTabFactory(CollectionsTabFactory factory) {
    _collectionsFactory = std::move(factory);
    _tabs->setTabVisible(kCollectionsTab, showsCollectionsTab());
    const int tab = _tabOfRoute(_route);
    _tabs->setCurrentIndex(tab);
    _content->setCurrentIndex(tab);
    _ensureCollectionsList();
}

LibraryScreen::~LibraryScreen() = default;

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

std::optional<QString> LibraryScreen::_shelfTagOf(const Route& route) {
    if (route.path != QLatin1String("/shelves") || !route.query.contains(QStringLiteral("tag"))) return std::nullopt;
    return route.query.value(QStringLiteral("tag"));
}

void LibraryScreen::_buildBooksList() {
    delete _booksList;
    _booksList = new BookListScreen(
        {.refreshTrigger = _booksRefresh, .searchNotifier = _searchQuery, .routeQuery = _route.query}, _deps,
        _booksPage);
    _booksList->setObjectName(QStringLiteral("booksTabList"));
    _booksPage->layout()->addWidget(_booksList);
    _connectTopSlot();
}

void LibraryScreen::_connectTopSlot() {
    if (!_deps.theme) return;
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
                if (!self || !self->_deps.navigator || !book.id()) return;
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
    connect(model, &QAbstractItemModel::modelReset, _topSlot, update);
    connect(model, &QAbstractItemModel::rowsInserted, _topSlot, update);
    connect(model, &QAbstractItemModel::rowsRemoved, _topSlot, update);
}

QCoro::Task<> LibraryScreen::_updateTopSlot(QList<Book> books) {
    QPointer<LibraryScreen> self(this);
    const quint64 update = ++_topSlotUpdates;
    // A large library's activity is selected off the UI thread, so that the list it came with
    // paints first; a small one's right away.
    constexpr qsizetype kSelectAsideFrom = 2000;
    if (books.size() < kSelectAsideFrom || !_deps.theme) {
        _topSlot->setBooks(std::move(books));
        co_return;
    }
    const bool hidden = _deps.theme->carouselHiddenOwnLib();
    const QDateTime now = RecentlyAddedCarousel::now();
    QFuture<QList<Book>> selecting = QtConcurrent::run([books, hidden, now] {
        return hidden ? QList<Book>() : RecentlyAddedCarousel::activitySelection(books, now);
    });
    QList<Book> selection = co_await selecting;
    if (!self || !_topSlot || update != _topSlotUpdates) co_return;
    // Hidden or shown again meanwhile: the slot selects under the setting as it is now.
    if (_deps.theme->carouselHiddenOwnLib() != hidden) {
        _topSlot->setBooks(std::move(books));
        co_return;
    }
    _topSlot->setBooks(std::move(books), std::move(selection));
}

void LibraryScreen::_buildShelvesTab() {
    qDeleteAll(_shelvesPage->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    _shelfList = nullptr;
    _shelvesBrowser = nullptr;
    const std::optional<QString> tag = _shelfTagOf(_route);
    _shelvesBrowserDue = !tag && _shelvesBrowserFactory;
    if (_shelvesBrowserDue) {
        _ensureShelvesBrowser();
        return;
    }
    if (!tag) {
        // The shelf browser belongs to the shelves screen; until it is there the tab says so.
        auto* placeholder = new PlaceholderPage(QStringLiteral("shelves"), QStringLiteral("/shelves"), _shelvesPage);
        placeholder->setObjectName(QStringLiteral("shelvesPlaceholder"));
        placeholder->setBackActionShown(false);
        _shelvesPage->layout()->addWidget(placeholder);
        return;
    }
    _shelfList = new BookListScreen({.refreshTrigger = _booksRefresh,
                                     .initialTag = tag,
                                     .shelfMode = true,
                                     .searchNotifier = _searchQuery,
                                     .routeQuery = _route.query},
                                    _deps, _shelvesPage);
    _shelfList->setObjectName(QStringLiteral("shelfTabList"));
    _shelvesPage->layout()->addWidget(_shelfList);
}

void LibraryScreen::_ensureShelvesBrowser() {
    // Built on its first showing, as the collections are: a library of many shelves would
    // otherwise build them all before the books tab's first list is drawn.
    if (!_shelvesBrowserDue || _content->currentIndex() != kShelvesTab) return;
    _shelvesBrowserDue = false;
    _shelvesBrowser = _shelvesBrowserFactory(_shelvesRefresh, _shelvesPage);
    _shelvesPage->layout()->addWidget(_shelvesBrowser);
}

void LibraryScreen::paintEvent(QPaintEvent* event) {
    paintPageBackground(this, _deps.theme);
    QWidget::paintEvent(event);
}

bool LibraryScreen::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) _ensureAppBar();
    return handled;
}

void LibraryScreen::_ensureAppBar() {
    ScaffoldWithNav* shell = ScaffoldWithNav::of(this);
    if (!shell || shell == _shell) return;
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
    if (_appBar) {
        _appBar->hide();
        _appBar->deleteLater();
        _appBar = nullptr;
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
    options.extraAction = search;
    options.onBookAdded = [this] { notifyBooksChanged(); };
    options.onShelfCreated = [this] { notifyBooksChanged(); };
    options.shelfId = _shelfTagOf(_route);
    options.shelfName = options.shelfId;
    _appBar = new TomekinAppBar(services, std::move(options), this);
    _layout->insertWidget(0, _appBar);
    // Tab visits the bar before the tabs and the list below it.
    _appBar->placeFocusFirstIn(this);
    // The search lives in the app bar now.
    _header->setShowSearchButton(false);
}

void LibraryScreen::setRoute(const Route& route) {
    const bool shelfChanged = _shelfTagOf(route) != _shelfTagOf(_route);
    _route = route;
    const std::optional<QString> booksKey = route.query.contains(QStringLiteral("tag"))
                                                ? std::optional(route.query.value(QStringLiteral("tag")))
                                                : std::nullopt;
    if (booksKey != _booksKey) {
        _booksKey = booksKey;
        _buildBooksList();
    } else {
        _booksList->setRouteQuery(route.query);
    }
    if (shelfChanged) {
        _buildShelvesTab();
    } else if (_shelfList) {
        _shelfList->setRouteQuery(route.query);
    }
    const int tab = _tabOfRoute(route);
    _tabs->setCurrentIndex(tab);
    _content->setCurrentIndex(tab);
    _ensureCollectionsList();
    _applySearchQuery();
}

int LibraryScreen::currentTab() const { return _content->currentIndex(); }

void LibraryScreen::notifyBooksChanged() {
    _booksRefresh->increment();
    _shelvesRefresh->increment();
}

void LibraryScreen::setShelvesBrowserFactory(ShelvesBrowserFactory factory) {
    _shelvesBrowserFactory = std::move(factory);
    if (!_shelfTagOf(_route)) _buildShelvesTab();
}

void LibraryScreen::_onTabTap(int index) {
    if (index < 0) return;
    _tabs->setCurrentIndex(index);
    _content->setCurrentIndex(index);
    _ensureCollectionsList();
    if (_deps.navigator) {
        _deps.navigator->go(index == kShelvesTab       ? QStringLiteral("/shelves")
                            : index == kCollectionsTab ? QStringLiteral("/collections")
                                                       : QStringLiteral("/books"));
    }
}

void LibraryScreen::openSearch() {
    if (currentTab() != kBooksTab) _onTabTap(kBooksTab);
    _header->setSearching(true);
    _searchField->setFocus();
}

void LibraryScreen::closeSearch() {
    _searchField->clear();
    _searchDebounce->stop();
    _searchQuery->setValue(QString());
    _header->setSearching(false);
}

void LibraryScreen::_onSearchChanged(const QString&) { _searchDebounce->start(); }
