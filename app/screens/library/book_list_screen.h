#pragma once

// The own library's book list: every book loaded at once, filtered and sorted on the device and
// shown as a list. Embedded by the library screen in its books tab and its shelf tab; it has no
// app bar of its own.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QMap>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "utils/book_filters.h"
#include "utils/translation_lookup.h"

class Book;
class BookListDataSource;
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
        std::function<void()> ensureFavoritesLoaded;
        std::function<void()> loadWishlistAvailability;
        // Asks whether the user owns the book after a status change; true when it recorded
        // ownership.
        std::function<QCoro::Task<bool>(QWidget* context, Book book, QString status)> resolveOwnershipForStatusChange;
        // A short message in a snack bar; without it the screen shows its own.
        std::function<void(const QString& message)> showMessage;
        std::chrono::milliseconds doubleCheckDelay{1000};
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
};
