#pragma once

// The library screen as far as the book list needs it: the books tab and, when opened for one
// shelf, the shelf tab, both around a BookListScreen; one refresh trigger and one search for
// both, the search published 300 ms after the last keystroke.

#include <functional>
#include <optional>

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "screens/library/book_list_screen.h"

class QLineEdit;
class ScaffoldWithNav;
class TomekinAppBar;
class BooksTopSlot;
class QStackedWidget;
class StickyTabsHeader;
class QTabBar;
class QTimer;
class QVBoxLayout;
class QAbstractButton;
class QToolButton;
class RefreshTrigger;
class SearchNotifier;

class LibraryScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryScreen)

public:
    // The route that shows the screen: "/books", or "/shelves" (its "tag" names the shelf).
    struct Route {
        QString path = QStringLiteral("/books");
        QMap<QString, QString> query;
    };

    LibraryScreen(Route route, BookListScreen::Dependencies deps, QWidget* parent = nullptr);
    ~LibraryScreen() override;

    // The router hands the existing screen a new route.
    void setRoute(const Route& route);
    // Builds the shelf browser of the shelves tab, handed the shelves change counter; without one
    // the tab shows a placeholder.
    using ShelvesBrowserFactory = std::function<QWidget*(RefreshTrigger* shelvesChanged, QWidget* parent)>;
    void setShelvesBrowserFactory(ShelvesBrowserFactory factory);
    // The browser once the shelves tab has shown it, while that tab shows one; else null.
    QWidget* shelvesBrowser() const { return _shelvesBrowser; }
    // Builds the collections tab's list; the tab is there while collections are enabled.
    using CollectionsTabFactory = std::function<QWidget*(QWidget* parent)>;
    void setCollectionsTabFactory(CollectionsTabFactory factory);
    // The collection list once the collections tab was shown, else null.
    QWidget* collectionsList() const { return _collectionsList; }
    bool showsCollectionsTab() const;
    // Something outside the lists changed the books (the app bar, an add or scan action, the
    // collections): every list reloads.
    void notifyBooksChanged();

    void openSearch();
    void closeSearch();

    RefreshTrigger* refreshTrigger() const { return _booksRefresh; }
    SearchNotifier* searchNotifier() const { return _searchQuery; }
    BookListScreen* booksTab() const { return _booksList; }
    // The shelf's book list; null unless the screen was opened for a shelf.
    BookListScreen* shelfTab() const { return _shelfList; }
    int currentTab() const;
    QLineEdit* searchField() const { return _searchField; }
    // Above the books tab's list; hidden while it has nothing to show.
    BooksTopSlot* topSlot() const { return _topSlot; }
    // The app bar; built once the screen sits in the navigation shell.
    TomekinAppBar* appBar() const { return _appBar; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void _onSearchChanged(const QString& text);
    void _onTabTap(int index);
    void _buildBooksList();
    void _buildShelvesTab();
    void _ensureCollectionsList();
    void _ensureShelvesBrowser();
    void _followCollectionsSwitch();
    int _tabOfRoute(const Route& route) const;
    void _connectTopSlot();
    // Hands the top slot the books of a load with their activity selection.
    QCoro::Task<> _updateTopSlot(QList<Book> books);
    static std::optional<QString> _shelfTagOf(const Route& route);
    // Builds the app bar when the shell around the screen is there and the bar is not yet.
    void _ensureAppBar();
    void _buildAppBar();
    // Opens the search with the route's "q" text, if any.
    void _applySearchQuery();

    Route _route;
    BookListScreen::Dependencies _deps;
    RefreshTrigger* _booksRefresh = nullptr;
    RefreshTrigger* _shelvesRefresh = nullptr;
    ShelvesBrowserFactory _shelvesBrowserFactory;
    QWidget* _shelvesBrowser = nullptr;
    // The browser is wanted on the shelves tab and not built yet.
    bool _shelvesBrowserDue = false;
    CollectionsTabFactory _collectionsFactory;
    QWidget* _collectionsPage = nullptr;
    QWidget* _collectionsList = nullptr;
    SearchNotifier* _searchQuery = nullptr;
    QTimer* _searchDebounce = nullptr;
    QTabBar* _tabs = nullptr;
    StickyTabsHeader* _header = nullptr;
    QLineEdit* _searchField = nullptr;
    QStackedWidget* _content = nullptr;
    QWidget* _booksPage = nullptr;
    QWidget* _shelvesPage = nullptr;
    BookListScreen* _booksList = nullptr;
    BookListScreen* _shelfList = nullptr;
    std::optional<QString> _booksKey;
    QVBoxLayout* _layout = nullptr;
    TomekinAppBar* _appBar = nullptr;
    BooksTopSlot* _topSlot = nullptr;
    // The latest top slot update: an earlier one still selecting is dropped.
    quint64 _topSlotUpdates = 0;
    QAbstractButton* _tabSearch = nullptr;
    QPointer<ScaffoldWithNav> _shell;
};
