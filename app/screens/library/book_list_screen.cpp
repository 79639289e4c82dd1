#include "screens/library/book_list_screen.h"

#include <QUrl>

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "models/book.h"
#include "models/tag.h"
#include "platform/preferences_store.h"
#include "state/book_refresh_notifier.h"
#include "state/ownership_preference_provider.h"
#include "state/sort_preference_provider.h"
#include "state/theme_provider.h"
#include "screens/library/book_list_data_source.h"
#include "screens/library/book_list_filter_bar.h"
#include "screens/library/book_list_mode_bars.h"
#include "widgets/book_views/book_list_model.h"
#include "screens/library/book_selection.h"
#include "screens/library/book_list_states.h"
#include "screens/library/book_row_delegate.h"
#include "screens/library/book_sort_control.h"
#include "screens/library/library_navigator.h"
#include "screens/library/library_notifiers.h"
#include "screens/library/reading_status_picker.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "widgets/book_views/book_status.h"
#include "utils/book_sort.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/page_background.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_views/book_cover_grid.h"
#include "widgets/book_views/premium_book_card.h"

namespace {

const QString kWanting = QStringLiteral("wanting");
// The library's "show borrowed books" as last read, for the first frame of the next start.
constexpr const char* kShowBorrowedKey = "list_show_borrowed_books";

bool isScope(const QString& value) {
    return value == QLatin1String("library") || value == QLatin1String("not_owned") || value == QLatin1String("all");
}

// A body page that scrolls its content, centred, at least as tall as the page.
QScrollArea* scrolling(QWidget* content, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setStyleSheet(style_sheets::clearScrollAreaFrame());
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    area->setWidget(content);
    return area;
}

}  // namespace

BookListScreen::BookListScreen(Params params, Dependencies deps, QWidget* parent)
    : QWidget(parent), _params(std::move(params)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("bookListScreen"));
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    if (_deps.preferences) _filter.showBorrowed = _deps.preferences->getBool(QLatin1String(kShowBorrowedKey)).value_or(true);
    _model = new BookListModel(_deps.translate, this);
    _delegate = new BookRowDelegate(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _reorderBar = new ReorderHeaderBar(_deps.translate, this);
    _reorderBar->hide();
    layout->addWidget(_reorderBar);
    if (_deps.sortPrefs) {
        _sortControl = new BookSortControl(*_deps.sortPrefs, _deps.translate, this);
        connect(_sortControl, &BookSortControl::manualReorderRequested, this, &BookListScreen::enterReordering);
    }
    _filterBar = new BookListFilterBar(_deps.translate, _sortControl, this);
    layout->addWidget(_filterBar);
    _selectionBar = new BookSelectionBar(_deps.translate, this);
    _selectionBar->hide();
    layout->addWidget(_selectionBar);
    connect(_filterBar, &BookListFilterBar::statusEntryChosen, this, &BookListScreen::_onStatusEntry);
    connect(_filterBar, &BookListFilterBar::pillPressed, this, &BookListScreen::_onPillPressed);
    connect(_filterBar, &BookListFilterBar::resetPressed, this, &BookListScreen::_resetAllFilters);
    connect(_filterBar, &BookListFilterBar::viewModeChosen, this, [this](ViewMode mode) {
        setViewMode(mode);
    });
    connect(_filterBar, &BookListFilterBar::selectPressed, this, [this] { enterSelection(); });
    connect(_filterBar, &BookListFilterBar::wisherChosen, this, [this](const std::optional<QString>& name) {
        _filter.wisherFilter = name;
        _filterBooks();
    });
    connect(_selectionBar, &BookSelectionBar::closeRequested, this, &BookListScreen::exitSelection);
    connect(_selectionBar, &BookSelectionBar::selectAllRequested, this, &BookListScreen::toggleSelectAll);
    connect(_selectionBar, &BookSelectionBar::fileRequested, this, [this] { zone::spawn(fileSelection()); });
    connect(_reorderBar, &ReorderHeaderBar::sortByAuthorRequested, this, &BookListScreen::autoSortByAuthor);
    connect(_reorderBar, &ReorderHeaderBar::saveRequested, this, [this] { zone::spawn(saveOrder()); });
    connect(_reorderBar, &ReorderHeaderBar::cancelRequested, this, &BookListScreen::cancelReordering);
    // Every list starts as a grid of covers; the mode is not stored.
    _viewMode = ViewMode::coverGrid;

    _body = new QStackedWidget(this);
    layout->addWidget(_body, 1);

    _loadingPage = new QWidget(_body);
    auto* loadingLayout = new QVBoxLayout(_loadingPage);
    auto* spinner = new ProgressSpinner(palette().color(QPalette::Highlight), 36, 3.5, _loadingPage);
    spinner->setObjectName(QStringLiteral("bookListProgress"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    _body->addWidget(_loadingPage);

    auto* zero = new BookListZeroState(_deps.translate);
    connect(zero, &BookListZeroState::scanRequested, this, [this] { zone::spawn(_scanFirstBook()); });
    connect(zero, &BookListZeroState::searchOnlineRequested, this, [this] { zone::spawn(_searchBookOnline()); });
    _zeroPage = scrolling(zero, _body);
    _body->addWidget(_zeroPage);

    _list = new QListView(_body);
    _list->setObjectName(QStringLiteral("bookListView"));
    _list->setModel(_model);
    _list->setItemDelegate(_delegate);
    _list->setUniformItemSizes(true);
    _list->setLayoutMode(QListView::Batched);
    _list->setBatchSize(200);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setMouseTracking(true);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setStyleSheet(style_sheets::clearListView());
    _list->viewport()->setAutoFillBackground(false);
    _body->addWidget(_list);
    // The list mode's own view, when it has one, is made on first use; the rows stand in otherwise.
    _list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { _longPressAt(_list, pos); });
    // Manual order: rows move by drag, or with Ctrl+Up and Ctrl+Down.
    _list->setDragDropMode(QAbstractItemView::NoDragDrop);
    _list->setDefaultDropAction(Qt::MoveAction);
    _list->setDragDropOverwriteMode(false);
    _list->setDropIndicatorShown(true);
    for (auto [key, step] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Up), -1}, std::pair{QKeySequence(Qt::CTRL | Qt::Key_Down), 1}}) {
        auto* move = new QAction(this);
        move->setShortcut(key);
        move->setShortcutContext(Qt::WidgetShortcut);
        _list->addAction(move);
        const int by = step;
        connect(move, &QAction::triggered, this, [this, by] {
            const int row = _list->currentIndex().row();
            if (!_reordering || row < 0) return;
            // A drop position: one above, or below the next row.
            if (moveVisibleRow(row, by < 0 ? row - 1 : row + 2))
                _list->setCurrentIndex(_model->index(by < 0 ? row - 1 : row + 1));
        });
    }
    connect(_model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int end, const QModelIndex&, int destination) {
                // The visible list follows the rows the view moved.
                const int count = end - start + 1;
                if (start < 0 || end >= int(_visible.size())) return;
                std::vector<int> moving(_visible.begin() + start, _visible.begin() + end + 1);
                _visible.erase(_visible.begin() + start, _visible.begin() + end + 1);
                const int at = destination > start ? destination - count : destination;
                _visible.insert(_visible.begin() + at, moving.begin(), moving.end());
                emit viewStateChanged();
            });

    _groupGrid = new CollectionGroupGrid(_deps.translate, _body);
    _body->addWidget(_groupGrid);

    _emptyState = new BookListEmptyState;
    _emptyState->setMinimumHeight(0);
    _emptyPage = scrolling(_emptyState, _body);
    _body->addWidget(_emptyPage);

    _errorState = new BookListErrorState(_deps.translate);
    connect(_errorState, &BookListErrorState::retryRequested, this, [this] { zone::spawn(_fetchBooks()); });
    _errorPage = scrolling(_errorState, _body);
    _body->addWidget(_errorPage);

    // The views open a book, or change its status, after the click has been handled.
    connect(_delegate, &BookRowDelegate::openRequested, this, [this](const QModelIndex& index) {
        if (const Book* book = _model->bookAt(index.row())) {
            QTimer::singleShot(0, this, [this, b = *book] {
                if (_selection) {
                    toggleSelected(b);
                } else {
                    zone::spawn(_onBookTap(b));
                }
            });
        }
    });
    connect(_delegate, &BookRowDelegate::statusRequested, this, [this](const QModelIndex& index) {
        if (const Book* book = _model->bookAt(index.row())) {
            QTimer::singleShot(0, this, [this, b = *book] { zone::spawn(_onStatusTap(b)); });
        }
    });
    auto* open = new QAction(this);
    open->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    open->setShortcutContext(Qt::WidgetShortcut);
    _list->addAction(open);
    connect(open, &QAction::triggered, this, [this] { _bookActivated(_list->currentIndex()); });
    // A back action leaves the selection, not the screen.
    auto* back = new QAction(this);
    back->setShortcut(QKeySequence(Qt::Key_Escape));
    back->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(back);
    connect(back, &QAction::triggered, this, [this] {
        if (_selection) exitSelection();
    });
    // Stands for pull to refresh.
    auto* reload = new QAction(this);
    reload->setShortcut(QKeySequence::Refresh);
    reload->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(reload);
    connect(reload, &QAction::triggered, this, [this] { zone::spawn(_fetchBooks()); });
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &BookListScreen::_handleBodyScroll);

    // Creation, in the settled order.
    _appState = QGuiApplication::applicationState();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &BookListScreen::didChangeAppLifecycleState);
    if (_params.initialTag) _filter.tagFilter = _params.initialTag;
    if (_params.refreshTrigger) {
        connect(_params.refreshTrigger, &RefreshTrigger::changed, this, &BookListScreen::_handleRefreshTrigger);
    }
    if (_params.searchNotifier) {
        connect(_params.searchNotifier, &SearchNotifier::changed, this, &BookListScreen::_handleExternalSearchChange);
        _filter.searchText = _params.searchNotifier->value();
    }
    QTimer::singleShot(0, this, &BookListScreen::_afterFirstFrame);
    zone::spawn(_fetchBooks());
    QTimer::singleShot(0, this, &BookListScreen::_afterFirstFrameAndProviders);
    _applyStatusOptions();
    setRouteQuery(_params.routeQuery);
    _applyBody();
    _applyBars();
}

BookListScreen::~BookListScreen() = default;

void BookListScreen::_afterFirstFrame() {
    if (_deps.bookRefresh) {
        connect(_deps.bookRefresh, &BookRefreshNotifier::changed, this, &BookListScreen::_handleRefreshTrigger);
    }
    if (_deps.sortPrefs) {
        connect(_deps.sortPrefs, &SortPreferenceProvider::changed, this, &BookListScreen::_handleSortPrefChanged);
    }
    if (_deps.ownershipPrefs && !_ownershipPrefsRead) {
        _ownershipPrefsRead = true;
        connect(_deps.ownershipPrefs, &OwnershipPreferenceProvider::changed, this,
                &BookListScreen::_handleOwnershipPrefChanged);
    }
}

void BookListScreen::_afterFirstFrameAndProviders() {
    if (_deps.syncAllPeers) _deps.syncAllPeers();
    if (_deps.theme) {
        _deps.theme->onChange({ThemeProvider::Setting::Language, ThemeProvider::Setting::Modules}, this,
                              &BookListScreen::_handleThemePrefChanged);
        _lastGrouping = std::pair{_deps.theme->groupByCollections(), _deps.theme->collectionsEnabled()};
        _deps.theme->onChange({ThemeProvider::Setting::Display, ThemeProvider::Setting::Modules}, this,
                              &BookListScreen::_handleGroupingPrefChanged);
        // The groups are built by the filter pass that follows the load.
        if (_lastGrouping->first && _lastGrouping->second) {
            _viewMode = ViewMode::groupedCollections;
            _applyBody();
            _applyBars();
        }
    }
    const QMap<QString, QString>& query = _params.routeQuery;
    if (!_params.initialTag && query.contains(QStringLiteral("tag")))
        _filter.tagFilter = query.value(QStringLiteral("tag"));
    if (query.contains(QStringLiteral("status"))) _filter.statusFilter = query.value(QStringLiteral("status"));
    const QString owned = query.value(QStringLiteral("owned"));
    if (isScope(owned)) {
        _filter.ownershipScope = owned;
    } else if (!_filter.ownershipScope && _deps.ownershipPrefs) {
        _filter.ownershipScope = _deps.ownershipPrefs->ownershipScope();
    }
    if (_filter.tagFilter || _filter.statusFilter || _filter.ownershipScope) _filterBooks();
}

void BookListScreen::setRouteQuery(const QMap<QString, QString>& query) {
    _params.routeQuery = query;
    bool changed = false;
    const std::optional<QString> tag =
        query.contains(QStringLiteral("tag")) ? std::optional(query.value(QStringLiteral("tag"))) : std::nullopt;
    if (tag != _filter.tagFilter) {
        _filter.tagFilter = tag;
        changed = true;
    }
    if (query.contains(QStringLiteral("status")) && _filter.statusFilter != query.value(QStringLiteral("status"))) {
        _filter.statusFilter = query.value(QStringLiteral("status"));
        changed = true;
    }
    const QString owned = query.value(QStringLiteral("owned"));
    if (isScope(owned) && _filter.ownershipScope != owned) {
        _filter.ownershipScope = owned;
        changed = true;
    }
    if (changed) _filterBooks();
}

void BookListScreen::didChangeAppLifecycleState(Qt::ApplicationState state) {
    // Only a return counts: the first activation after start-up is not one.
    if (state != Qt::ApplicationActive && _appState == Qt::ApplicationActive) _leftForeground = true;
    const bool resumed = state == Qt::ApplicationActive && _leftForeground;
    if (resumed) _leftForeground = false;
    _appState = state;
    if (resumed) zone::spawn(_fetchBooks());
}

QCoro::Task<> BookListScreen::_fetchBooks(bool silent) {
    QPointer<BookListScreen> self(this);
    const quint64 load = ++_loadsStarted;
    if (!silent) {
        ++_visibleLoadsRunning;
        _loading = true;
        _applyBody();
    }
    BookListDataSource* source = _deps.dataSource;
    // Whether this load's visible count was taken back already: it is, once the books show.
    bool counted = false;
    try {
        if (!source) throw StateError("no data source");
        // The configuration and the shelves are asked for beside the books, not after them.
        QCoro::Task<QList<Book>> booksRead = source->getBooks();
        QCoro::Task<std::optional<LibraryConfig>> configRead = source->getLibraryConfig();
        QCoro::Task<QList<Tag>> tagsRead = source->getTags();
        QList<Book> books = co_await std::move(booksRead);
        if (!self) co_return;
        // The keys and the order in force of a large library are built off the UI thread, while
        // the configuration and the shelves are still on their way.
        std::optional<QFuture<std::shared_ptr<const book_filters::BookListIndex>>> building;
        if (load > _lastAppliedLoad) {
            const SortBy field = _deps.sortPrefs ? _deps.sortPrefs->sortBy() : SortBy::author;
            const SortDir direction = _deps.sortPrefs ? _deps.sortPrefs->sortDir() : SortDir::asc;
            // The load on screen lends the keys of the books that did not change.
            std::shared_ptr<const book_filters::BookListIndex> previous = _index;
            auto build = [field, direction, previous](QList<Book> all) {
                auto built = std::make_shared<const book_filters::BookListIndex>(std::move(all), previous);
                built->order(field, direction);
                return built;
            };
            building = QtConcurrent::run(build, std::move(books));
        }
        // With no shelf to narrow to, the books show as soon as they are ordered: the
        // configuration and the shelves, behind the start's other reads, follow.
        const bool shelvesNeeded = _filter.tagFilter.has_value();
        std::optional<QList<Tag>> tags;
        if (shelvesNeeded) tags = co_await std::move(tagsRead);
        if (!self) co_return;
        if (building) {
            // Kept out of the awaited expression: GCC 12 miscompiles temporaries there.
            QFuture<std::shared_ptr<const book_filters::BookListIndex>> built = *building;
            std::shared_ptr<const book_filters::BookListIndex> index = co_await built;
            if (!self) co_return;
            if (load > _lastAppliedLoad) {
                _lastAppliedLoad = load;
                _loadError.reset();
                _index = std::move(index);
                _showNewBadge = newBadgeIsInformative(_index->books());
                if (tags) _tags = *tags;
                _wishlistAvailabilityRequested = false;
                _availability.clear();
            }
        }
        if (!silent) _loading = --_visibleLoadsRunning > 0;
        counted = true;
        _filterBooks();
        const std::optional<LibraryConfig> config = co_await std::move(configRead);
        if (!self) co_return;
        if (!tags) tags = co_await std::move(tagsRead);
        if (!self || load != _lastAppliedLoad) co_return;
        bool narrowed = false;
        if (config) {
            const bool showBorrowed = config->showBorrowedBooks;
            // Remembered so that the next start's first frame already shows what this one does.
            if (_deps.preferences && _deps.preferences->getBool(QLatin1String(kShowBorrowedKey)) != showBorrowed)
                _deps.preferences->setBool(QLatin1String(kShowBorrowedKey), showBorrowed);
            narrowed = showBorrowed != _filter.showBorrowed;
            _filter.showBorrowed = showBorrowed;
        }
        if (!shelvesNeeded) _tags = *tags;
        if (narrowed) _filterBooks();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self) co_return;
        if (!silent && !counted) _loading = --_visibleLoadsRunning > 0;
        // Books already on screen stay; with none, the failure shows rather than a library
        // that looks empty.
        if (allBooksCount() == 0) {
            _loadError = errorText(error);
            _errorState->setMessage(*_loadError);
        }
        _applyBody();
        qWarning().noquote() << QStringLiteral("Error loading books: ") + errorText(error);
    }
}

void BookListScreen::_handleRefreshTrigger() {
    zone::spawn(_fetchBooks(true));
    QTimer::singleShot(_deps.doubleCheckDelay, this, [this] {
        qInfo().noquote() << QStringLiteral("🔄 Smart Refresh: Executing silent double-check...");
        zone::spawn(_fetchBooks(true));
    });
}

void BookListScreen::_handleExternalSearchChange() {
    const QString text = _params.searchNotifier ? _params.searchNotifier->value() : QString();
    if (text == _filter.searchText) return;
    _filter.searchText = text;
    _filterBooks();
}

void BookListScreen::_handleSortPrefChanged() { _filterBooks(); }

void BookListScreen::_handleOwnershipPrefChanged() {
    const std::optional<QString> scope = _deps.ownershipPrefs->ownershipScope();
    if (scope == _filter.ownershipScope) return;
    _filter.ownershipScope = scope;
    _filterBooks();
}

void BookListScreen::_handleThemePrefChanged() {
    _applyStatusOptions();
    _list->viewport()->update();
    update();
}

void BookListScreen::_applyStatusOptions() {
    const TranslateFn translate = _deps.translate;
    // The reading statuses in every setup; a copy status stored on a book still gets its label.
    _delegate->setStatusOptions(
        book_status::getStatusOptions(translate, false),
        [translate](const QString& value) { return book_status::readingStatusLabel(translate, value); });
}

void BookListScreen::_filterBooks() {
    // Asked once per load: a pass before the first load has no load to ask for.
    if (_filter.statusFilter == kWanting && !_wishlistAvailabilityRequested && _lastAppliedLoad > 0) {
        _wishlistAvailabilityRequested = true;
        zone::spawn(_loadWishlistAvailability());
    }
    if (!_index) _index = std::make_shared<const book_filters::BookListIndex>();
    const SortBy field = _deps.sortPrefs ? _deps.sortPrefs->sortBy() : SortBy::author;
    const SortDir direction = _deps.sortPrefs ? _deps.sortPrefs->sortDir() : SortDir::asc;
    book_filters::FilterResult result = book_filters::filterPass(*_index, _filter, _tags, field, direction);
    _visible = result.visible;
    _hiddenCount = result.hiddenCount;
    _model->setRows(_index, std::move(result.visible));
    if (_sortControl) _sortControl->setHasTagFilter(_filter.tagFilter.has_value());
    _applyBody();
    _applyBars();
    _syncViewSelection();
    if (_viewMode == ViewMode::groupedCollections) zone::spawn(_fetchCollectionGroups());
    emit viewStateChanged();
}

bool BookListScreen::_isZeroState() const {
    return allBooksCount() == 0 && !_loading && !_loadError && _filter.searchText.isEmpty() && !_filter.tagFilter &&
           !_filter.statusFilter;
}

qsizetype BookListScreen::allBooksCount() const { return _index ? _index->size() : 0; }

QList<Book> BookListScreen::visibleBooks() const {
    QList<Book> books;
    books.reserve(qsizetype(_visible.size()));
    for (int i : _visible) books.append(_index->books()[i]);
    return books;
}

BookListScreen::Body BookListScreen::body() const {
    if (_loading) return Body::loading;
    if (_loadError) return Body::error;
    if (_isZeroState()) return Body::zeroState;
    if (!_visible.empty()) return Body::list;
    return Body::emptyState;
}

void BookListScreen::_applyBody() {
    switch (body()) {
        case Body::loading:
            _body->setCurrentWidget(_loadingPage);
            return;
        case Body::zeroState:
            _body->setCurrentWidget(_zeroPage);
            return;
        case Body::list:
            if (_viewMode == ViewMode::groupedCollections) {
                _body->setCurrentWidget(_groupGrid);
            } else if (_viewMode == ViewMode::spineShelf && _shelfView()) {
                _body->setCurrentWidget(_shelf);
            } else {
                _body->setCurrentWidget(_viewFor(_viewMode));
            }
            return;
        case Body::error:
            _body->setCurrentWidget(_errorPage);
            return;
        case Body::emptyState:
            break;
    }
    const TranslateFn& translate = _deps.translate;
    if (_hiddenCount < 1) {
        const bool anyFilter =
            _filter.tagFilter || !_filter.searchText.isEmpty() || _filter.statusFilter || _filter.ownershipScope;
        _emptyState->present(translate(QStringLiteral("no_books_found")),
                             translate(QStringLiteral("search_empty_desc")), QStringLiteral("search_off"),
                             anyFilter ? translate(QStringLiteral("reset_filters")) : QString(),
                             anyFilter ? std::function<void()>([this] { _resetAllFilters(); }) : nullptr);
    } else {
        const QString message = translate(QStringLiteral("shelf_hidden_by_ownership_desc"))
                                    .replace(QStringLiteral("{count}"), QString::number(_hiddenCount));
        _emptyState->present(translate(QStringLiteral("shelf_hidden_by_ownership")), message,
                             QStringLiteral("visibility_off"), translate(QStringLiteral("show_all_ownership")),
                             [this] { _showAllOwnership(); });
    }
    _emptyState->setMinimumHeight(window() ? int(window()->height() * 0.6) : 0);
    _body->setCurrentWidget(_emptyPage);
}

void BookListScreen::_resetAllFilters() {
    if (_params.shelfMode) {
        if (_deps.navigator) _deps.navigator->go(QStringLiteral("/shelves"));
        return;
    }
    _filter.statusFilter.reset();
    _filter.tagFilter.reset();
    _filter.searchText.clear();
    _filterBooks();
}

void BookListScreen::_showAllOwnership() {
    _filter.ownershipScope = QStringLiteral("all");
    if (_deps.ownershipPrefs) _deps.ownershipPrefs->setScope(QStringLiteral("all"));
    _filterBooks();
}

QCoro::Task<> BookListScreen::_onBookTap(Book book) {
    if (_selection) {
        toggleSelected(book);
        co_return;
    }
    if (!book.id() || !_deps.navigator) co_return;
    QPointer<BookListScreen> self(this);
    const QString location = QStringLiteral("/books/") + *book.id();
    const QVariant changed = co_await _deps.navigator->push(location, QVariant::fromValue(book));
    if (!self) co_return;
    if (changed.typeId() == QMetaType::Bool && changed.toBool()) co_await _fetchBooks(true);
}

QCoro::Task<> BookListScreen::_onStatusTap(Book book) {
    QPointer<BookListScreen> self(this);
    // The pill sets the book's reading status, never a copy status.
    const bool institutional = false;
    const std::optional<QString> chosen =
        co_await showReadingStatusPicker(this, _deps.translate, book.readingStatus(), institutional);
    if (!self || !chosen) co_return;
    co_await _onStatusChanged(std::move(book), *chosen);
}

QCoro::Task<> BookListScreen::_onStatusChanged(Book book, QString status) {
    if (!book.id()) co_return;
    QPointer<BookListScreen> self(this);
    try {
        bool ownershipRecorded = false;
        if (_deps.resolveOwnershipForStatusChange) {
            ownershipRecorded = co_await _deps.resolveOwnershipForStatusChange(this, book, status);
            if (!self) co_return;
        }
        BookChanges changes;
        changes.readingStatus = std::optional<QString>(status);
        if (ownershipRecorded) changes.owned = true;
        if (!_deps.dataSource) throw StateError("no data source");
        co_await _deps.dataSource->updateBook(*book.id(), changes);
        if (!self) co_return;
        co_await _fetchBooks(true);
    } catch (...) {
        if (self) _showMessage(_deps.translate(QStringLiteral("error_save_failed")));
    }
}

QCoro::Task<> BookListScreen::_scanFirstBook() {
    if (!_deps.navigator) co_return;
    QPointer<BookListScreen> self(this);
    LibraryNavigator* navigator = _deps.navigator;
    // Literals and braced lists stay out of the awaited expressions: GCC 12 miscompiles them there.
    const QString scan = QStringLiteral("/scan");
    const QString add = QStringLiteral("/books/add");
    const QVariant isbn = co_await navigator->push(scan);
    if (!self || isbn.typeId() != QMetaType::QString) co_return;
    QVariantMap extra;
    extra.insert(QStringLiteral("isbn"), isbn.toString());
    const QVariant added = co_await navigator->push(add, extra);
    if (!self) co_return;
    if (added.typeId() == QMetaType::Bool && added.toBool()) co_await _fetchBooks();
}

QCoro::Task<> BookListScreen::_searchBookOnline() {
    if (!_deps.navigator) co_return;
    QPointer<BookListScreen> self(this);
    const QString location = QStringLiteral("/search/external");
    const QVariant changed = co_await _deps.navigator->push(location);
    if (!self) co_return;
    if (changed.typeId() == QMetaType::Bool && changed.toBool()) co_await _fetchBooks();
}

void BookListScreen::_handleGroupingPrefChanged() {
    if (!_deps.theme) return;
    const std::pair<bool, bool> now{_deps.theme->groupByCollections(), _deps.theme->collectionsEnabled()};
    if (_lastGrouping && *_lastGrouping == now) return;
    _lastGrouping = now;
    const bool grouped = now.first && now.second;
    if (grouped && _viewMode != ViewMode::groupedCollections) {
        setViewMode(ViewMode::groupedCollections);
    } else if (!grouped && _viewMode == ViewMode::groupedCollections) {
        setViewMode(ViewMode::coverGrid);
    }
}

bool BookListScreen::_handleBodyScroll(int offset) {
    if (!_deps.theme || _deps.theme->carouselHiddenOwnLib()) return false;
    if (offset > 60) {
        _deps.theme->setCarouselCollapsedOwnLib(true);
    } else if (offset <= 12) {
        _deps.theme->setCarouselCollapsedOwnLib(false);
    }
    return false;
}

void BookListScreen::_showMessage(const QString& message) {
    if (_deps.showMessage) {
        _deps.showMessage(message);
        return;
    }
    AppSnackBar::error(this, message, {.duration = std::chrono::seconds(4)});
}

void BookListScreen::paintEvent(QPaintEvent* event) {
    paintPageBackground(this, _deps.theme);
    QWidget::paintEvent(event);
}

// ---- Views ---------------------------------------------------------------------------------------

QList<Book> BookListScreen::allBooks() const { return _index ? _index->books() : QList<Book>(); }

QWidget* BookListScreen::_shelfView() {
    if (!_shelf && _deps.shelfFactory) {
        _shelf = _deps.shelfFactory(_model, _body, [this](int row) { _bookActivated(_model->index(row)); });
        if (_shelf) _body->addWidget(_shelf);
    }
    return _shelf;
}

QAbstractItemView* BookListScreen::_viewFor(ViewMode mode) {
    if (mode == ViewMode::groupedCollections) return nullptr;
    // Manual reordering drags the rows of the list view, whatever shows the list mode otherwise.
    if (mode == ViewMode::list && _reordering) return _list;
    if (QAbstractItemView* view = _views.value(int(mode))) return view;
    BookViewFactory factory = _deps.viewFactory ? _deps.viewFactory(mode) : BookViewFactory();
    if (!factory) factory = book_view_mode::factoryFor(mode);
    QAbstractItemView* view = factory ? factory(_model, _body) : nullptr;
    if (!view) {
        // No view of its own: the rows of the list view stand in.
        _views.insert(int(mode), _list);
        return _list;
    }
    if (view->model() != _model) view->setModel(_model);
    _wireView(view);
    _body->addWidget(view);
    _views.insert(int(mode), view);
    return view;
}

void BookListScreen::_wireView(QAbstractItemView* view) {
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) { _longPressAt(view, pos); });
    connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // After the click has been handled, as the rows do.
        QTimer::singleShot(0, this, [this, row = index.row()] { _bookActivated(_model->index(row)); });
    });
    // The painted views' status indicators open the status picker.
    if (auto* grid = qobject_cast<BookCoverGrid*>(view))
        connect(grid, &BookCoverGrid::statusRequested, this, &BookListScreen::_statusRequested);
    if (auto* cards = qobject_cast<BookCardListView*>(view))
        connect(cards, &BookCardListView::statusRequested, this, &BookListScreen::_statusRequested);
    auto* open = new QAction(view);
    open->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    open->setShortcutContext(Qt::WidgetShortcut);
    view->addAction(open);
    connect(open, &QAction::triggered, this, [this, view] { _bookActivated(view->currentIndex()); });
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &BookListScreen::_handleBodyScroll);
}

void BookListScreen::_statusRequested(const QModelIndex& index) {
    const Book* book = _model->bookAt(index.row());
    if (!book) return;
    // After the click has been handled; in selection mode the tap toggles the book instead.
    QTimer::singleShot(0, this, [this, b = *book] {
        if (_selection) toggleSelected(b);
        else zone::spawn(_onStatusTap(b));
    });
}

void BookListScreen::_bookActivated(const QModelIndex& index) {
    const Book* book = _model->bookAt(index.row());
    if (!book) return;
    if (_selection) {
        toggleSelected(*book);
        return;
    }
    zone::spawn(_onBookTap(*book));
}

void BookListScreen::_longPressAt(QAbstractItemView* view, const QPoint& pos) {
    // The shelf of spines offers no long press, nor does a list being reordered.
    if (_selection || _reordering || _viewMode == ViewMode::spineShelf) return;
    QModelIndex index = view->indexAt(pos);
    if (!index.isValid()) index = view->currentIndex();
    const Book* book = _model->bookAt(index.row());
    if (book) enterSelection(*book);
}

QAbstractItemView* BookListScreen::currentView() const {
    if (_viewMode == ViewMode::groupedCollections) return nullptr;
    if (_viewMode == ViewMode::list && _reordering) return _list;
    return _views.value(int(_viewMode), _list);
}

void BookListScreen::setViewMode(ViewMode mode) {
    if (mode == _viewMode) return;
    QAbstractItemView* before = currentView();
    const QModelIndex current = before ? before->currentIndex() : QModelIndex();
    _viewMode = mode;
    if (QAbstractItemView* after = _viewFor(mode); after && after != before && current.isValid())
        after->setCurrentIndex(current);
    _applyBody();
    _applyBars();
    _syncViewSelection();
    if (mode == ViewMode::groupedCollections) zone::spawn(_fetchCollectionGroups());
    emit viewStateChanged();
}

// ---- Bars ----------------------------------------------------------------------------------------

void BookListScreen::_applyBars() {
    BookListFilterBar::State state;
    state.filter = _filter;
    state.shown = int(_visible.size());
    state.reordering = _reordering;
    state.viewMode = _viewMode;
    state.canBorrowBooks = !_deps.theme || _deps.theme->canBorrowBooks();
    state.canLendBooks = !_deps.theme || _deps.theme->canLendBooks();
    state.collectionsGrouping = _deps.theme && _deps.theme->collectionsEnabled();
    if (_filter.statusFilter == kWanting) {
        QList<Book> wished;
        for (const Book& book : allBooks()) {
            if (book.isWished()) wished.append(book);
        }
        state.wishers = book_filters::wishersIn(wished);
    }
    _filterBar->setState(state);
    _filterBar->setVisible(!_selection);
    _selectionBar->setVisible(_selection.has_value());
    if (_selection) _selectionBar->setCounts(int(visibleSelectedIds().size()), allVisibleSelected());
    _reorderBar->setVisible(_reordering);
}

void BookListScreen::_onStatusEntry(const QString& value) {
    if (value == QLatin1String("clear")) {
        _filter.statusFilter.reset();
    } else if (value.startsWith(QLatin1String("own:"))) {
        const QString scope = value.mid(4);
        _filter.ownershipScope = scope;
        if (_deps.ownershipPrefs) _deps.ownershipPrefs->setScope(scope);
    } else {
        _filter.statusFilter = value;
    }
    _filterBooks();
}

void BookListScreen::_onPillPressed() {
    if (_params.shelfMode) {
        if (_deps.navigator) _deps.navigator->go(QStringLiteral("/shelves"));
        return;
    }
    _filter.tagFilter.reset();
    _filterBooks();
}

// ---- Selection -----------------------------------------------------------------------------------

QStringList BookListScreen::visibleSelectedIds() const {
    return _selection ? book_selection::visibleSelectedIds(*_selection, visibleBooks()) : QStringList();
}

bool BookListScreen::allVisibleSelected() const {
    return book_selection::allVisibleSelected(_selection.value_or(QSet<QString>()), visibleBooks());
}

std::optional<BulkShelvingSource> BookListScreen::selectionSource() const {
    return book_selection::selectionSource(_tags, _filter.tagFilter);
}

void BookListScreen::enterSelection(const std::optional<Book>& book) {
    if (_reordering) return;
    QSet<QString> ids;
    if (book && book->id()) ids.insert(*book->id());
    _selection = ids;
    if (_viewMode != ViewMode::coverGrid && _viewMode != ViewMode::list) {
        _modeBeforeSelection = _viewMode;
        setViewMode(ViewMode::coverGrid);
    }
    _applyBars();
    _syncViewSelection();
    if (_selectionBar->isVisible()) _selectionBar->selectAllButton()->setFocus();
    emit viewStateChanged();
}

void BookListScreen::toggleSelected(const Book& book) {
    if (!book.id() || !_selection) return;
    if (_selection->contains(*book.id())) {
        _selection->remove(*book.id());
    } else {
        _selection->insert(*book.id());
    }
    _applyBars();
    _syncViewSelection();
    emit viewStateChanged();
}

void BookListScreen::toggleSelectAll() {
    if (!_selection) return;
    _selection = book_selection::toggledAll(*_selection, visibleBooks());
    _applyBars();
    _syncViewSelection();
    emit viewStateChanged();
}

void BookListScreen::exitSelection() {
    if (!_selection) return;
    _selection.reset();
    const std::optional<ViewMode> restore = std::exchange(_modeBeforeSelection, std::nullopt);
    if (restore) setViewMode(*restore);
    _applyBars();
    _syncViewSelection();
    emit viewStateChanged();
}

QCoro::Task<> BookListScreen::fileSelection() {
    const QStringList ids = visibleSelectedIds();
    if (ids.isEmpty() || !_deps.bulkShelve) co_return;
    QPointer<BookListScreen> self(this);
    const std::optional<BulkShelvingSource> source = selectionSource();
    const bool filed = co_await _deps.bulkShelve(this, ids, source);
    if (!self) co_return;
    if (filed) exitSelection();
}

void BookListScreen::_syncViewSelection() {
    QVariantMap labels;
    const QHash<QString, QString> available = availabilityLabels();
    for (auto it = available.cbegin(); it != available.cend(); ++it) labels.insert(it.key(), it.value());
    // No property at all outside selection mode; a list, possibly empty, inside it.
    QVariant selected;
    if (_selection) selected = QStringList(_selection->cbegin(), _selection->cend());
    for (QAbstractItemView* view : std::as_const(_views)) {
        if (!view) continue;
        if (view->property(book_view_mode::kAvailabilityProperty).toMap() != labels) {
            view->setProperty(book_view_mode::kAvailabilityProperty, labels);
            view->viewport()->update();
        }
        view->setProperty(book_view_mode::kShowNewBadgeProperty, _showNewBadge);
        view->setProperty(book_view_mode::kSelectedIdsProperty, selected);
        if (!view->selectionModel()) continue;
        if (!_selection) {
            if (view->selectionMode() == QAbstractItemView::MultiSelection) {
                view->clearSelection();
                view->setSelectionMode(QAbstractItemView::SingleSelection);
            }
            continue;
        }
        view->setSelectionMode(QAbstractItemView::MultiSelection);
        QItemSelection chosen;
        for (int row = 0; row < _model->rowCount(); ++row) {
            const Book* book = _model->bookAt(row);
            if (book && book->id() && _selection->contains(*book->id())) chosen.select(_model->index(row), _model->index(row));
        }
        view->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
        view->viewport()->update();
    }
}

// ---- Manual order --------------------------------------------------------------------------------

void BookListScreen::enterReordering() {
    if (_selection) exitSelection();
    _reordering = true;
    setViewMode(ViewMode::list);
    _list->setDragDropMode(QAbstractItemView::InternalMove);
    _list->setDragEnabled(true);
    _applyBars();
    _applyBody();
    emit viewStateChanged();
}

bool BookListScreen::moveVisibleRow(int from, int to) {
    const int count = int(_visible.size());
    if (from < 0 || from >= count || to < 0 || to > count || to == from || to == from + 1) return false;
    return _model->moveRows(QModelIndex(), from, 1, QModelIndex(), to);
}

void BookListScreen::autoSortByAuthor() {
    if (!_index) return;
    std::vector<int> order = _visible;
    const QList<Book>& books = _index->books();
    std::stable_sort(order.begin(), order.end(), [&books](int a, int b) {
        return book_sort::compareBooks(books[a], books[b], SortBy::author, SortDir::asc) < 0;
    });
    _visible = order;
    _model->setRows(_index, std::move(order));
    AppSnackBar::info(this, _deps.translate(QStringLiteral("sorted_by_author_az")));
    if (SnackBar* bar = SnackBarMessenger::of(this)->current(); bar && bar->closeTimer()) {
        bar->closeTimer()->setInterval(2000);
        bar->startTimer();
    }
    emit viewStateChanged();
}

QCoro::Task<> BookListScreen::saveOrder() {
    QPointer<BookListScreen> self(this);
    _loading = true;
    try {
        QStringList ids;
        for (const Book& book : visibleBooks()) {
            if (!book.id()) throw StateError("a book without id");
            ids.append(*book.id());
        }
        if (!_deps.reorderBooks) throw StateError("no order store");
        co_await _deps.reorderBooks(ids);
        if (!self) co_return;
        _reordering = false;
        _loading = false;
        _list->setDragDropMode(QAbstractItemView::NoDragDrop);
        _list->setDragEnabled(false);
        _applyBars();
        _applyBody();
        AppSnackBar::success(this, _deps.translate(QStringLiteral("shelf_order_saved")));
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (!self) co_return;
        _loading = false;
        _applyBody();
        _showMessage(_deps.translate(QStringLiteral("error_saving_order")) + QStringLiteral(": ") + error);
    }
    emit viewStateChanged();
}

void BookListScreen::cancelReordering() {
    _reordering = false;
    _list->setDragDropMode(QAbstractItemView::NoDragDrop);
    _list->setDragEnabled(false);
    _applyBars();
    _applyBody();
    zone::spawn(_fetchBooks());
}

// ---- Groups and wishlist availability ------------------------------------------------------------

QCoro::Task<> BookListScreen::_fetchCollectionGroups() {
    if (!_deps.collectionMembers) co_return;
    QPointer<BookListScreen> self(this);
    _groupsLoading = true;
    _groupGrid->setLoading(true);
    try {
        const CollectionMembers members = co_await _deps.collectionMembers();
        if (!self) co_return;
        _groups = groupBooksByCollection(members.collections, members.members, visibleBooks());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error building collection groups: ") + errorText(std::current_exception());
    }
    if (!self) co_return;
    _groupsLoading = false;
    CollectionGroupGrid::Options options;
    options.onBookTap = [this](const Book& book) { zone::spawn(_onBookTap(book)); };
    options.onCollectionTap = [this](const Collection& collection) {
        if (!_deps.navigator) return;
        // The page works from the record; the id in the path is only its address.
        zone::spawn([](LibraryNavigator* nav, QString location, QVariant extra) -> QCoro::Task<> {
            co_await nav->push(location, extra);
        }(_deps.navigator, QStringLiteral("/collections/") + QString::fromUtf8(QUrl::toPercentEncoding(collection.id())),
          QVariant::fromValue(collection)));
    };
    options.onLongPress = [this](const Book& book) { enterSelection(book); };
    _groupGrid->setGroups(_groups, options);
    _groupGrid->setLoading(false);
    emit viewStateChanged();
}

QCoro::Task<> BookListScreen::_loadWishlistAvailability() {
    if (!_deps.wishlistProviders) co_return;
    QPointer<BookListScreen> self(this);
    const QList<std::pair<QString, QString>> providers = co_await _deps.wishlistProviders();
    if (!self || providers.isEmpty()) co_return;
    QHash<QString, QStringList> map;
    for (const auto& [isbn, name] : providers) map[isbn].append(name);
    _availability = map;
    _syncViewSelection();
    emit viewStateChanged();
}

QHash<QString, QString> BookListScreen::availabilityLabels() const {
    QHash<QString, QString> labels;
    if (_filter.statusFilter != kWanting || _availability.isEmpty()) return labels;
    for (auto it = _availability.cbegin(); it != _availability.cend(); ++it) {
        labels.insert(it.key(),
                      _deps.translate(QStringLiteral("wishlist_badge_available")).replace(QStringLiteral("{source}"), it.value().join(QStringLiteral(", "))));
    }
    return labels;
}
