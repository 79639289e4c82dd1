#pragma once

// The home of the own collection, shown for "/books", "/shelves" (its "tag" names one shelf) and
// "/collections": the books, the shelves (the shelf browser, or one shelf's books) and, while
// the collections module is on, the collections, as tabs over one stack that keeps every tab
// alive. One search filters the book lists, published 300 ms after the last keystroke; the app
// bar carries the search and, for a small library, the contextual help; two floating buttons
// scan or add a book on the book lists; the quick-actions sheet gets a row of the tab's own.

#include <chrono>
#include <functional>
#include <optional>

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "screens/library/book_list_screen.h"
#include "screens/quick_actions/quick_actions_sheet.h"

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
class QPushButton;
class RefreshTrigger;
class SearchNotifier;

class LibraryScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryScreen)

public:
    static constexpr int kBooksTab = 0;
    static constexpr int kShelvesTab = 1;
    static constexpr int kCollectionsTab = 2;
    static constexpr std::chrono::milliseconds kSearchDebounce{300};
    // Below this many books the app bar offers the screen's help.
    static constexpr int kHelpBelowBooks = 5;

    // The route that shows the screen: "/books", "/shelves" (its "tag" names the shelf) or
    // "/collections".
    struct Route {
        QString path = QStringLiteral("/books");
        QMap<QString, QString> query;
    };
    // The tab a route asks for and the shelf whose books the shelves tab shows.
    struct Configuration {
        int initialTab = kBooksTab;
        std::optional<QString> shelfTag;
        bool operator==(const Configuration&) const = default;
    };
    static Configuration configurationOf(const Route& route);

    LibraryScreen(Route route, BookListScreen::Dependencies deps, QWidget* parent = nullptr);
    ~LibraryScreen() override;

    // The router hands the existing screen a new route.
    void setRoute(const Route& route);
    // Builds the shelf browser of the shelves tab, handed the shelves change counter; without one
    // the tab shows a placeholder.
    using ShelvesBrowserFactory = std::function<QWidget*(RefreshTrigger* shelvesChanged, QWidget* parent)>;
    void setShelvesBrowserFactory(ShelvesBrowserFactory factory);
    // The browser once the shelves tab has shown it; else null.
    QWidget* shelvesBrowser() const { return _shelvesBrowser; }
    // Builds the collections tab's list; the tab is there while collections are enabled.
    using CollectionsTabFactory = std::function<QWidget*(QWidget* parent)>;
    void setCollectionsTabFactory(CollectionsTabFactory factory);
    // What the quick actions of the tabs reach; without it the sheet gets no row of the screen.
    void setQuickActionsServices(QuickActionsServices services);
    // The collection list once the collections tab was shown, else null.
    QWidget* collectionsList() const { return _collectionsList; }
    bool showsCollectionsTab() const;
    int tabCount() const;
    // Raised each time the collection list is made anew after an import.
    int collectionsGeneration() const { return _collectionsGeneration; }
    // Something outside the lists changed the books: every list reloads.
    void notifyBooksChanged();

    void openSearch();
    void closeSearch();
    bool isSearching() const { return _isSearching; }

    RefreshTrigger* refreshTrigger() const { return _booksRefresh; }
    RefreshTrigger* shelvesRefreshTrigger() const { return _shelvesRefresh; }
    SearchNotifier* searchNotifier() const { return _searchQuery; }
    BookListScreen* booksTab() const { return _booksList; }
    // The shelf's book list; null unless the screen shows one shelf.
    BookListScreen* shelfTab() const { return _shelfList; }
    int currentTab() const;
    QLineEdit* searchField() const { return _searchField; }
    // Above the books tab's list; hidden while it has nothing to show.
    BooksTopSlot* topSlot() const { return _topSlot; }
    // The app bar; built once the screen sits in the navigation shell.
    TomekinAppBar* appBar() const { return _appBar; }
    // The number of books of the last successful load; none before it.
    std::optional<int> bookCount() const { return _bookCount; }
    // The app bar's help button while it is offered, else null.
    QAbstractButton* helpButton() const { return _helpButton; }
    // The floating buttons; shown on a book list only.
    QPushButton* scanButton() const { return _scanFab; }
    QPushButton* addButton() const { return _addFab; }
    // The row handed to the quick-actions sheet (its content follows the tab).
    QWidget* quickActionsView() const { return _quickActionsView; }

    QCoro::Task<> scanThenAdd();
    QCoro::Task<> addBook();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _onSearchChanged(const QString& text);
    void _onTabTap(int index);
    void _selectTab(int index);
    void _handleTabSelection();
    void _buildBooksList();
    void _buildShelvesTab();
    void _ensureCollectionsList();
    void _ensureShelvesBrowser();
    // Adds or removes the collections tab after the module switch or the factory changed.
    void _followCollectionsSwitch();
    void _rebuildCollectionsList();
    int _tabOfConfiguration(const Configuration& configuration) const;
    void _connectTopSlot();
    void _connectBookCount();
    void _takeBookCount();
    // Hands the top slot the books of a load with their activity selection.
    QCoro::Task<> _updateTopSlot(QList<Book> books);
    // Builds the app bar when the shell around the screen is there and the bar is not yet.
    void _ensureAppBar();
    void _buildAppBar();
    // Opens the search with the route's "q" text, if any.
    void _applySearchQuery();
    void _buildFloatingButtons();
    void _styleFloatingButtons();
    void _placeFloatingButtons();
    void _updateFloatingButtons();
    void _buildQuickActions();
    // The add and scan routes' extras: the shown shelf, when the shelves tab shows one.
    QVariantMap _shelfExtras() const;
    QCoro::Task<> _afterAdd(LibraryNavigator* navigator, QVariant added);
    QCoro::Task<> _pushImport(QString location);

    Route _route;
    Configuration _configuration;
    BookListScreen::Dependencies _deps;
    RefreshTrigger* _booksRefresh = nullptr;
    RefreshTrigger* _shelvesRefresh = nullptr;
    ShelvesBrowserFactory _shelvesBrowserFactory;
    QWidget* _shelvesBrowser = nullptr;
    CollectionsTabFactory _collectionsFactory;
    // The collections tab is in the tab row and the stack.
    bool _collectionsEnabled = false;
    int _collectionsGeneration = 0;
    QWidget* _collectionsPage = nullptr;
    QWidget* _collectionsList = nullptr;
    std::optional<QuickActionsServices> _quickServices;
    SearchNotifier* _searchQuery = nullptr;
    QTimer* _searchDebounce = nullptr;
    bool _isSearching = false;
    QTabBar* _tabs = nullptr;
    StickyTabsHeader* _header = nullptr;
    QLineEdit* _searchField = nullptr;
    QStackedWidget* _content = nullptr;
    QWidget* _booksPage = nullptr;
    QWidget* _shelvesPage = nullptr;
    QWidget* _shelvesPlaceholder = nullptr;
    BookListScreen* _booksList = nullptr;
    BookListScreen* _shelfList = nullptr;
    // The "tag" of the last "/books" location: a new one gives the books tab a fresh list.
    std::optional<QString> _booksKey;
    std::optional<int> _bookCount;
    QVBoxLayout* _layout = nullptr;
    TomekinAppBar* _appBar = nullptr;
    QAbstractButton* _helpButton = nullptr;
    bool _helpShownInBar = false;
    BooksTopSlot* _topSlot = nullptr;
    // The latest top slot update: an earlier one still selecting is dropped.
    quint64 _topSlotUpdates = 0;
    QWidget* _fabs = nullptr;
    QPushButton* _scanFab = nullptr;
    QPushButton* _addFab = nullptr;
    QWidget* _quickActionsView = nullptr;
    QPointer<ScaffoldWithNav> _shell;
};
