#pragma once

// The own library's book list: every book loaded at once, filtered and sorted on the device and
// shown as a list. Embedded by the library screen in its books tab and its shelf tab; it has no
// app bar of its own.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "screens/library/book_view_mode.h"
#include "utils/book_filters.h"
#include "utils/translation_lookup.h"
#include "widgets/book_views/bulk_shelving_flow.h"
#include "widgets/book_views/collection_stack_widget.h"

class Book;
class BookListDataSource;
class BookListFilterBar;
class BookSelectionBar;
class CollectionGroupGrid;
class PreferencesStore;
class QAbstractItemView;
class ReorderHeaderBar;
class BookListEmptyState;
class BookListErrorState;
class BookListModel;
class BookRefreshNotifier;
class BookRowDelegate;
class BookSortControl;
class LibraryNavigator;
class OwnershipPreferenceProvider;
class QListView;
class QStackedWidget;
class RefreshTrigger;
class SearchNotifier;
class SortPreferenceProvider;
class Tag;
class ThemeProvider;

class BookListScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookListScreen)

public:
    // What the host gives when it builds the screen.
    struct Params {
        RefreshTrigger* refreshTrigger = nullptr;
        std::optional<QString> initialTag;
        // The shelf tab: clearing the tag or resetting the filters leaves for "/shelves".
        bool shelfMode = false;
        SearchNotifier* searchNotifier = nullptr;
        // The current route's query parameters.
        QMap<QString, QString> routeQuery;
    };

    // The services and state holders the screen reads; the pointers outlive the screen. A hook
    // left empty does nothing.
    struct Dependencies {
        BookListDataSource* dataSource = nullptr;
        BookRefreshNotifier* bookRefresh = nullptr;
        SortPreferenceProvider* sortPrefs = nullptr;
        OwnershipPreferenceProvider* ownershipPrefs = nullptr;
        ThemeProvider* theme = nullptr;
        LibraryNavigator* navigator = nullptr;
        TranslateFn translate;
        std::function<void()> syncAllPeers;
        // Asks whether the user owns the book after a status change; true when it recorded
        // ownership.
        std::function<QCoro::Task<bool>(QWidget* context, Book book, QString status)> resolveOwnershipForStatusChange;
        // A short message in a snack bar; without it the screen shows its own.
        std::function<void(const QString& message)> showMessage;
        std::chrono::milliseconds doubleCheckDelay{1000};

        // Where the chosen view mode is kept; null: every list starts with the cover grid.
        PreferencesStore* preferences = nullptr;
        // The view of a mode; unset modes fall back to book_view_mode's registered factory, then
        // to the rows of the list view.
        std::function<BookViewFactory(ViewMode)> viewFactory;
        // The shelf of spines, which is no item view: made once over the list's model; `open`
        // opens the book of a row. Unset: the shelf mode shows the rows.
        std::function<QWidget*(QAbstractItemModel* model, QWidget* parent, std::function<void(int row)> open)> shelfFactory;
        // Stores the manual order of the given books; failures are raised.
        std::function<QCoro::Task<>(QStringList bookIds)> reorderBooks;
        // The bulk shelving flow; true once the books were filed.
        std::function<QCoro::Task<bool>(QWidget* context, QStringList bookIds, std::optional<BulkShelvingSource> source)>
            bulkShelve;
        // Every collection in order with the ids of its books; failures are raised.
        std::function<QCoro::Task<CollectionMembers>()> collectionMembers;
        // The wishlist providers as (ISBN, library name) pairs, in order; empty on failure or
        // without the core.
        std::function<QCoro::Task<QList<std::pair<QString, QString>>>()> wishlistProviders;
    };

    // `error`: the last load failed and there are no books to keep showing.
    enum class Body { loading, zeroState, list, emptyState, error };

    BookListScreen(Params params, Dependencies deps, QWidget* parent = nullptr);
    ~BookListScreen() override;

    // The route (its query parameters) changed.
    void setRouteQuery(const QMap<QString, QString>& query);
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    const book_filters::FilterState& filterState() const { return _filter; }
    int hiddenCount() const { return _hiddenCount; }
    bool isLoading() const { return _loading; }
    bool isZeroState() const { return _isZeroState(); }
    Body body() const;
    qsizetype allBooksCount() const;
    QList<Book> visibleBooks() const;
    BookListModel* model() const { return _model; }
    QListView* listView() const { return _list; }
    BookListEmptyState* emptyState() const { return _emptyState; }
    BookListErrorState* errorState() const { return _errorState; }
    // The failure of the last load, while the error body stands in for the list.
    const std::optional<QString>& loadError() const { return _loadError; }
    BookSortControl* sortControl() const { return _sortControl; }

    // Every book of the last load.
    QList<Book> allBooks() const;
    ViewMode viewMode() const { return _viewMode; }
    void setViewMode(ViewMode mode);
    // The view showing the visible books in the current mode (null in the grouped mode).
    QAbstractItemView* currentView() const;
    BookListFilterBar* filterBar() const { return _filterBar; }
    BookSelectionBar* selectionBar() const { return _selectionBar; }
    ReorderHeaderBar* reorderBar() const { return _reorderBar; }
    CollectionGroupGrid* groupGrid() const { return _groupGrid; }
    const QList<CollectionGroup>& collectionGroups() const { return _groups; }

    // Selection mode: absent while not selecting.
    const std::optional<QSet<QString>>& selection() const { return _selection; }
    QStringList visibleSelectedIds() const;
    bool allVisibleSelected() const;
    std::optional<BulkShelvingSource> selectionSource() const;
    void enterSelection(const std::optional<Book>& book = std::nullopt);
    void toggleSelected(const Book& book);
    void toggleSelectAll();
    void exitSelection();
    QCoro::Task<> fileSelection();

    // Manual reordering of a shelf.
    bool isReordering() const { return _reordering; }
    void enterReordering();
    // Moves the visible row `from` to drop position `to` (before the row now at `to`).
    bool moveVisibleRow(int from, int to);
    void autoSortByAuthor();
    QCoro::Task<> saveOrder();
    void cancelReordering();

    // ISBN to the label of the libraries that can provide it; empty unless wished books show.
    QHash<QString, QString> availabilityLabels() const;

signals:
    // The visible list, the selection or the mode changed.
    void viewStateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> _fetchBooks(bool silent = false);
    void _handleRefreshTrigger();
    void _handleExternalSearchChange();
    void _handleSortPrefChanged();
    void _handleOwnershipPrefChanged();
    void _handleThemePrefChanged();
    void _filterBooks();
    void _resetAllFilters();
    void _showAllOwnership();
    QCoro::Task<> _onBookTap(Book book);
    QCoro::Task<> _onStatusTap(Book book);
    QCoro::Task<> _onStatusChanged(Book book, QString status);
    QCoro::Task<> _scanFirstBook();
    QCoro::Task<> _searchBookOnline();
    bool _handleBodyScroll(int offset);
    bool _isZeroState() const;
    void _handleGroupingPrefChanged();
    QCoro::Task<> _fetchCollectionGroups();
    QCoro::Task<> _loadWishlistAvailability();
    void _onStatusEntry(const QString& value);
    void _onPillPressed();
    void _applyBars();
    void _syncViewSelection();
    void _wireView(QAbstractItemView* view);
    QAbstractItemView* _viewFor(ViewMode mode);
    void _bookActivated(const QModelIndex& index);
    void _statusRequested(const QModelIndex& index);
    void _longPressAt(QAbstractItemView* view, const QPoint& pos);

    void _afterFirstFrame();
    void _afterFirstFrameAndProviders();
    void _applyBody();
    void _applyStatusOptions();
    void _showMessage(const QString& message);

    Params _params;
    Dependencies _deps;

    std::shared_ptr<const book_filters::BookListIndex> _index;
    QList<Tag> _tags;
    book_filters::FilterState _filter;
    std::vector<int> _visible;
    int _hiddenCount = 0;
    bool _loading = true;
    std::optional<QString> _loadError;
    bool _wishlistAvailabilityRequested = false;
    bool _ownershipPrefsRead = false;
    // Loads may overlap: each is numbered, and one that finishes after a later one has been
    // applied is dropped, so an old slow answer never replaces newer data.
    quint64 _loadsStarted = 0;
    quint64 _lastAppliedLoad = 0;
    int _visibleLoadsRunning = 0;
    Qt::ApplicationState _appState = Qt::ApplicationActive;
    bool _leftForeground = false;

    BookListModel* _model = nullptr;
    BookRowDelegate* _delegate = nullptr;
    BookSortControl* _sortControl = nullptr;
    QStackedWidget* _body = nullptr;
    QWidget* _loadingPage = nullptr;
    QWidget* _zeroPage = nullptr;
    QListView* _list = nullptr;
    QWidget* _emptyPage = nullptr;
    BookListEmptyState* _emptyState = nullptr;
    QWidget* _errorPage = nullptr;
    BookListErrorState* _errorState = nullptr;

    ViewMode _viewMode = ViewMode::coverGrid;
    std::optional<ViewMode> _modeBeforeSelection;
    std::optional<QSet<QString>> _selection;
    bool _reordering = false;
    QList<CollectionGroup> _groups;
    bool _groupsLoading = false;
    std::optional<std::pair<bool, bool>> _lastGrouping;
    QHash<QString, QStringList> _availability;
    // New-book bands only where some book of the last load is not new.
    bool _showNewBadge = false;
    QHash<int, QAbstractItemView*> _views;
    BookListFilterBar* _filterBar = nullptr;
    BookSelectionBar* _selectionBar = nullptr;
    ReorderHeaderBar* _reorderBar = nullptr;
    CollectionGroupGrid* _groupGrid = nullptr;
    QWidget* _shelf = nullptr;
    QWidget* _shelfView();
};
