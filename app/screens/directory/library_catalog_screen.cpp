/*
 * Shows the catalogue of one directory library and opens a sheet for a chosen book. load() fetches
 * the profile, the entries and the own books, and render() picks the page to show from them and
 * the follow status. render() skips its work while its key is unchanged, so code that alters data
 * outside the key has to clear _drawnKey first. The contact card and then the pairing follow in
 * tasks of their own, each redrawing the page if it finds something. Searching bypasses render()
 * and only refreshes the grid.
 */
#include "screens/directory/library_catalog_screen.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "backends/catalogue_backend.h"
#include "backends/hub_directory_backend.h"
#include "models/book.h"
#include "models/book_metadata.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "screens/directory/catalogue_sections.h"
#include "screens/directory/directory_catalogue_rules.h"
#include "theme/material_palette.h"
#include "widgets/shell/page_navigation.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/counted_spawn.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

// Draws the page gradient of the theme behind the page.
class CatalogueGradientPage final : public QWidget {
public:
    CatalogueGradientPage(const ThemeProvider* settings, QWidget* parent) : QWidget(parent), _settings(settings) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The theme applied now, which follows the theme setting.
        const QString theme = ThemeData::current().themeId.isEmpty() && _settings ? _settings->themeStyle() : ThemeData::current().themeId;
        painter.fillRect(rect(), AppDesign::pageGradientForTheme(theme).toGradient(QRectF(rect())));
    }

private:
    const ThemeProvider* _settings;
};

// Adapts the backend's answer to the map the book sheet works with. A missing backend and a book
// without metadata both give an empty result.
CatalogueBookSheet::MetadataLookup catalogueMetadataLookup(CatalogueBackend* catalogue) {
    // This closure is itself a coroutine. Its captured pointer is read only before the wait, and
    // afterwards the code uses nothing but locals.
    return [catalogue](QString isbn, QString lang) -> QCoro::Task<std::optional<directory_rules::BookMetadata>> {
        if (!catalogue) co_return std::nullopt;
        const std::optional<BookMetadata> found = co_await catalogue->lookupBookMetadata(isbn, lang);
        if (!found) co_return std::nullopt;
        directory_rules::BookMetadata map;
        const BookMetadata::Fields fields = found->fields();
        for (const auto& [key, value] : fields) map.insert(key, value);
        co_return map;
    };
}

}  // namespace

LibraryCatalogScreen::LibraryCatalogScreen(QString nodeId, Dependencies deps, QWidget* parent)
    : QWidget(parent), _nodeId(std::move(nodeId)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("libraryCatalogScreen"));
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    // Filled in only if the caller brought no lookup of its own; libraryCatalog() brings none and
    // so gets this one.
    if (!_deps.lookupMetadata) _deps.lookupMetadata = catalogueMetadataLookup(_deps.catalogue);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The bar is given as a function because its title and search icon change: load() and
    // toggleSearch() ask for a rebuild once they have changed what it reads.
    _appBar = new ShellAppBarSlot(this, outer, [this](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = title();
        QAbstractButton* back = buildHeaderIconButton(QStringLiteral("arrow_back"), _deps.translate(QStringLiteral("back")));
        back->setObjectName(QStringLiteral("catalogueBack"));
        back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
        connect(back, &QAbstractButton::clicked, this, [this] { page_nav::back(this, _deps.navigator); });
        options.leading = back;
        options.automaticallyImplyLeading = false;
        options.actions = barActions();
        return options;
    });
    auto* background = new CatalogueGradientPage(_deps.settings, this);
    auto* bl = new QVBoxLayout(background);
    bl->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(background);
    bl->addWidget(_pages);
    outer->addWidget(background, 1);
    // Made once and kept in the stack, unlike the other pages; replacePage() falls back to it when
    // it is given null.
    _loadingPage = new QWidget(_pages);
    auto* ll = new QVBoxLayout(_loadingPage);
    ll->addWidget(new ProgressSpinner(ThemeData::current().colors.primary, 36, 3.5, _loadingPage), 0, Qt::AlignCenter);
    _pages->addWidget(_loadingPage);

    // The desktop's pull-to-refresh.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, [this] { spawn(load()); });
    auto* find = new QShortcut(QKeySequence::Find, this);
    // Only ever opens the search, so pressing the shortcut again does not close it and lose the
    // text.
    connect(find, &QShortcut::activated, this, [this] {
        if (!_searchActive) toggleSearch();
    });
    // The follow status lives in the provider, so this signal alone can turn the page from not
    // following to pending or to the books without a new load.
    if (_deps.hub) connect(_deps.hub, &HubDirectoryProvider::changed, this, &LibraryCatalogScreen::render);
    render();
    spawn(load());
}

// An open sheet holds a pointer to this screen as its host, so it is closed before the screen
// goes.
LibraryCatalogScreen::~LibraryCatalogScreen() {
    if (_sheet) {
        if (ModalBottomSheet* overlay = ModalBottomSheet::openOn(this)) overlay->close();
    }
}

void LibraryCatalogScreen::spawn(QCoro::Task<> task) {
    zone::spawnCounted(std::move(task), _running);
}

QString LibraryCatalogScreen::title() const {
    return _profile ? _profile->displayName : _deps.translate(QStringLiteral("directory_catalog_title"));
}

QList<QWidget*> LibraryCatalogScreen::barActions() {
    const QString icon = _searchActive ? QStringLiteral("close") : QStringLiteral("search");
    const QString tip = _deps.translate(_searchActive ? QStringLiteral("cancel") : QStringLiteral("search_books"));
    QAbstractButton* toggle = buildHeaderIconButton(icon, tip);
    toggle->setObjectName(QStringLiteral("catalogueSearchToggle"));
    connect(toggle, &QAbstractButton::clicked, this, &LibraryCatalogScreen::toggleSearch);
    return {toggle};
}

// ---- Loading

QCoro::Task<> LibraryCatalogScreen::load() {
    QPointer<LibraryCatalogScreen> self(this);
    // Only a load with nothing on show switches to the spinner. A refresh leaves the present books
    // in place until the new ones have arrived.
    if (_entries.isEmpty()) {
        _loading = true;
        _error.reset();
        render();
    }
    const QString nodeId = _nodeId;
    HubDirectoryBackend* directory = _deps.hubDirectory;
    CatalogueBackend* catalogue = _deps.catalogue;
    std::optional<QString> failure;
    try {
        std::optional<corewire::CoreHubProfile> profile;
        std::vector<corewire::CoreCatalogEntry> catalog;
        if (directory) {
            profile = co_await directory->hubDirectoryGetProfile(nodeId);
            if (!self) co_return;
            catalog = co_await directory->hubDirectoryGetCatalog(nodeId);
            if (!self) co_return;
        }
        QList<Book> own;
        const std::optional<QString> noTitle, noTag;
        if (catalogue) own = co_await catalogue->getBooks(noTitle, noTag);
        if (!self) co_return;
        // The fields are written only after all the answers are in, so a request that fails on the
        // way leaves the former profile, entries and own ISBNs as they were.
        _profile = profile ? std::optional<HubProfile>(HubProfile::fromCore(*profile)) : std::nullopt;
        _entries = directory_rules::sortEntries(QList<corewire::CoreCatalogEntry>(catalog.begin(), catalog.end()), _deps.now());
        // Emptied in place and not replaced, because an open book sheet shares this session
        // object. Own books without an ISBN are left out, as there is nothing to match them by.
        _session->ownIsbns.clear();
        for (const Book& b : own) {
            if (b.isbn() && !b.isbn()->isEmpty()) _session->ownIsbns.insert(*b.isbn());
        }
        // Neither the entries nor most of the profile are part of the key; without this, render()
        // would take a refreshed catalogue for the one already drawn.
        _drawnKey.clear();
        // Runs as a task of its own, so the books need not wait for the contact card.
        spawn(decryptContact());
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    // A failed refresh keeps the old books on the page; the error takes it over only when there is
    // nothing else to show.
    if (failure && _entries.isEmpty()) _error = failure;
    _loading = false;
    // The title is the library's name, which is known only from the profile just loaded.
    if (_appBar) _appBar->rebuild();
    render();
}

// Adds the contact details once the catalogue is loaded. Without a card the header stays as it is.
// With one the key is cleared, since the card is not part of it, and only then is the pairing
// looked up, because that step reads the card.
QCoro::Task<> LibraryCatalogScreen::decryptContact() {
    if (!_deps.hub) co_return;
    QPointer<LibraryCatalogScreen> self(this);
    const QString nodeId = _nodeId;
    const std::optional<ContactCard> card = co_await _deps.hub->contact().loadContactCardFor(nodeId);
    if (!self || !card) co_return;
    _contactCard = *card;
    _drawnKey.clear();
    render();
    spawn(resolvePairing());
}

// Asks the provider only if the contact card can be acted on. A negative answer changes nothing
// and spares the page a redraw.
QCoro::Task<> LibraryCatalogScreen::resolvePairing() {
    if (!_contactCard.isActionable() || !_deps.hub) co_return;
    QPointer<LibraryCatalogScreen> self(this);
    const QString nodeId = _nodeId;
    const bool paired = co_await _deps.hub->follows().isPairedPeer(nodeId);
    if (!self || !paired) co_return;
    _isPairedPeer = true;
    _drawnKey.clear();
    render();
}

// ---- Drawing

QWidget* LibraryCatalogScreen::bodyWidget() const { return _pages->currentWidget(); }

// Puts a new page in the place of the last one, or shows the loading page if given null. The
// pointers to the parts of the old page are cleared here, which is how refreshGrid() can tell from
// _grid whether the books are on show.
QWidget* LibraryCatalogScreen::replacePage(QWidget* page) {
    if (_page) {
        _pages->removeWidget(_page);
        _page->hide();
        // Deletion is deferred because the swap can start on the page itself: its retry button
        // calls load(), which may bring the loading page up while the click is still being
        // handled.
        _page->deleteLater();
    }
    _header = nullptr;
    _searchRow = nullptr;
    _search = nullptr;
    _results = nullptr;
    _grid = nullptr;
    _page = page;
    if (page) {
        _pages->addWidget(page);
        _pages->setCurrentWidget(page);
    } else {
        _pages->setCurrentWidget(_loadingPage);
    }
    return page;
}

// Tests the cases in a fixed order. Loading and error come first, then the follow status: none at
// all hides the books even if they are loaded, "pending" shows the waiting message, and any other
// value counts as following. Without a provider there is no status, so the page offers to follow.
void LibraryCatalogScreen::render() {
    const std::optional<QString> status = _deps.hub ? _deps.hub->follows().followStatusFor(_nodeId) : std::nullopt;
    Body body = Body::books;
    if (_loading) body = Body::loading;
    else if (_error) body = Body::error;
    else if (status == QLatin1String("pending")) body = Body::pending;
    else if (!status) body = Body::notFollowing;
    else if (_entries.isEmpty()) body = Body::empty;
    const bool approval = _profile && _profile->requiresApproval;
    // A body of value 4 with approval and no error gives "4|1|". Approval is included because the
    // not-following page depends on it. While loading, _page is null, so that case is not skipped
    // and simply selects the loading page again.
    const QString key = QStringLiteral("%1|%2|%3").arg(int(body)).arg(approval).arg(_error.value_or(QString()));
    if (key == _drawnKey && _page) return;
    _drawnKey = key;
    _body = body;
    const ThemeData& t = ThemeData::current();
    const TranslateFn& tr = _deps.translate;
    switch (body) {
        case Body::loading: replacePage(nullptr); return;
        case Body::error: {
            QWidget* page = catalogue_views::centredMessage(QStringLiteral("error_outline"), t.colors.error, *_error, _pages,
                                                            QStringLiteral("refresh"), tr(QStringLiteral("action_retry")),
                                                            [this] { spawn(load()); });
            page->setObjectName(QStringLiteral("catalogueError"));
            replacePage(page);
            return;
        }
        case Body::pending: {
            QWidget* page = catalogue_views::centredMessage(QStringLiteral("hourglass_top"), material_palette::kOrange,
                                                            tr(QStringLiteral("directory_catalog_pending")), _pages);
            page->setObjectName(QStringLiteral("cataloguePending"));
            replacePage(page);
            return;
        }
        case Body::notFollowing: {
            auto* page = new CatalogueNotFollowingView(approval, tr, _pages);
            connect(page, &CatalogueNotFollowingView::followRequested, this, [this] { spawn(followLibrary()); });
            replacePage(page);
            return;
        }
        case Body::empty: {
            QWidget* page = catalogue_views::centredMessage(QStringLiteral("menu_book"), t.colors.onSurfaceVariant,
                                                            tr(QStringLiteral("directory_catalog_empty")), _pages);
            page->setObjectName(QStringLiteral("catalogueEmpty"));
            replacePage(page);
            return;
        }
        case Body::books: rebuildContent(); return;
    }
}

void LibraryCatalogScreen::rebuildContent() {
    const TranslateFn& tr = _deps.translate;
    const ThemeData& t = ThemeData::current();
    auto* page = new QWidget(_pages);
    page->setObjectName(QStringLiteral("catalogueBooks"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Has to come before the parts are created below, because it sets their pointers to null.
    replacePage(page);
    if (_profile) {
        auto* holder = new QWidget(page);
        auto* hl = new QVBoxLayout(holder);
        hl->setContentsMargins(16, 16, 16, 0);
        // The header takes the contact card and the pairing when it is built, which is why their
        // late arrival forces a new page.
        _header = new CatalogueProfileHeader(*_profile, _contactCard, _isPairedPeer, tr, _deps.settings, holder);
        hl->addWidget(_header);
        column->addWidget(holder);
    }
    _searchRow = new QWidget(page);
    auto* sl = new QHBoxLayout(_searchRow);
    sl->setContentsMargins(16, 8, 16, 0);
    _search = new QLineEdit(_searchRow);
    _search->setObjectName(QStringLiteral("catalogueSearchField"));
    _search->setPlaceholderText(tr(QStringLiteral("directory_catalog_search")));
    _search->setAccessibleName(tr(QStringLiteral("directory_catalog_search")));
    _search->addAction(material_icon::icon(QStringLiteral("search"), t.colors.onSurfaceVariant, 18), QLineEdit::LeadingPosition);
    QAction* clear = _search->addAction(material_icon::icon(QStringLiteral("clear"), t.colors.onSurfaceVariant, 18),
                                        QLineEdit::TrailingPosition);
    clear->setToolTip(tr(QStringLiteral("action_clear")));
    clear->setObjectName(QStringLiteral("catalogueSearchClear"));
    // Clearing the field from code does not emit textEdited, so the query has to be reset here as
    // well.
    connect(clear, &QAction::triggered, this, [this] {
        _search->clear();
        setSearchQuery(QString());
    });
    // The field is new after every rebuild, so the text of a running search is put back from the
    // screen's own copy.
    _search->setText(_searchQuery);
    connect(_search, &QLineEdit::textEdited, this, &LibraryCatalogScreen::setSearchQuery);
    sl->addWidget(_search);
    column->addWidget(_searchRow);
    _results = new QLabel(page);
    _results->setObjectName(QStringLiteral("catalogueResults"));
    _results->setContentsMargins(16, 0, 16, 0);
    column->addWidget(_results);
    _grid = new CatalogueEntryGrid(tr, _deps.settings, page);
    connect(_grid, &CatalogueEntryGrid::entryOpened, this, [this](const corewire::CoreCatalogEntry& e) { showBookDetail(e); });
    column->addWidget(_grid, 1);
    refreshGrid();
}

QList<corewire::CoreCatalogEntry> LibraryCatalogScreen::filteredEntries() const {
    return directory_rules::filterEntries(_entries, _searchQuery);
}

void LibraryCatalogScreen::refreshGrid() {
    // Updates the present page in place, so the search field keeps its cursor and focus while the
    // user types. If the books are not on show there is nothing to update, and the next
    // rebuildContent() applies the stored query.
    if (!_grid) return;
    _searchRow->setVisible(_searchActive);
    const QList<corewire::CoreCatalogEntry> shown = filteredEntries();
    _results->setVisible(!_searchQuery.isEmpty());
    _results->setText(QString::number(shown.size()) + QLatin1Char(' ') + _deps.translate(QStringLiteral("directory_catalog_search_results")));
    const QList<QAction*> actions = _search->actions();
    for (QAction* a : actions) {
        if (a->objectName() == QLatin1String("catalogueSearchClear")) a->setVisible(!_searchQuery.isEmpty());
    }
    // Runs parallel to the shown entries, one flag for each in the same order. The time is read
    // once, so all entries are judged by the same moment.
    QList<bool> fresh;
    const QDateTime now = _deps.now();
    for (const corewire::CoreCatalogEntry& e : shown) fresh.append(directory_rules::isEntryNew(e, now));
    _grid->setEntries(shown, fresh);
}

void LibraryCatalogScreen::setSearchQuery(const QString& query) {
    _searchQuery = query;
    // Typed text is already in the field; writing it back would move the cursor to the end in the
    // middle of an edit.
    if (_search && _search->text() != query) _search->setText(query);
    refreshGrid();
}

// Closing the search also drops its query, or the list would stay filtered with no field in sight
// to explain it.
void LibraryCatalogScreen::toggleSearch() {
    _searchActive = !_searchActive;
    if (!_searchActive) setSearchQuery(QString());
    else refreshGrid();
    if (_appBar) _appBar->rebuild();
    if (_searchActive && _search) _search->setFocus();
}

// ---- Following

QCoro::Task<> LibraryCatalogScreen::followLibrary() {
    if (!_deps.hub) co_return;
    // The page does not redraw itself here: a new follow status reaches render() through the
    // provider's changed signal. Only the message is shown directly, and not if the screen has
    // gone during the wait.
    QPointer<LibraryCatalogScreen> self(this);
    HubDirectoryProvider* hub = _deps.hub;
    const bool approval = _profile && _profile->requiresApproval;
    const QString nodeId = _nodeId;
    const bool followed = co_await hub->follow(nodeId);
    if (!self) co_return;
    if (followed && !hub->actionError()) {
        AppSnackBar::success(this, _deps.translate(approval ? QStringLiteral("directory_follow_request_sent")
                                                            : QStringLiteral("directory_follow_success")));
    } else {
        AppSnackBar::error(this, _deps.translate(QStringLiteral("directory_follow_error")));
    }
}

// ---- The book sheet

CatalogueBookSheet* LibraryCatalogScreen::showBookDetail(const corewire::CoreCatalogEntry& entry) {
    // A screen has one sheet at a time, so the former one is closed before the next is built.
    if (ModalBottomSheet* open = ModalBottomSheet::openOn(this)) open->close();
    CatalogueBookSheet::Inputs in;
    in.entry = entry;
    // Shared and not copied, so a book added from one sheet is known to the grid and to the sheets
    // opened later.
    in.session = _session;
    in.languageCode = _deps.languageCode ? _deps.languageCode() : QStringLiteral("en");
    in.nodeId = _nodeId;
    // A profile that is missing or does not say whether it lends counts as not lending.
    in.allowBorrowing = _profile && _profile->allowBorrowing.value_or(false);
    in.contactCard = _contactCard;
    in.isPairedPeer = _isPairedPeer;
    CatalogueBookSheet::Services svc;
    svc.lookupMetadata = _deps.lookupMetadata;
    svc.catalogue = _deps.catalogue;
    svc.hub = _deps.hub;
    svc.settings = _deps.settings;
    svc.translate = _deps.translate;
    svc.host = this;
    QPointer<LibraryCatalogScreen> self(this);
    std::shared_ptr<CatalogueSession> session = _session;
    std::function<void()> booksChanged = _deps.booksChanged;
    // May run after the screen is gone. It holds the session and the notification by value and the
    // screen only through a QPointer, so the book is recorded and reported in any case and just
    // the grid update is left out.
    svc.onAdded = [self, session, booksChanged](QString isbn) {
        session->ownIsbns.insert(isbn);
        // The own lists and the directory's copy of this catalogue learn of the new book.
        if (booksChanged) booksChanged();
        if (self) self->refreshGrid();
    };
    // Three quarters of the window's height but at least 400: a window of 1000 gives 750, one of
    // 500 would give 375 and gets 400.
    svc.height = std::max(400, (window() ? window()->height() : height()) * 3 / 4);
    // The sheet needs a way to close its overlay, yet the overlay can be opened only once the
    // sheet exists. The shared holder is empty until open() returns, and its QPointer turns null
    // with the overlay, so a late close does nothing.
    auto holder = std::make_shared<QPointer<ModalBottomSheet>>();
    svc.close = [holder] {
        if (*holder) (*holder)->close();
    };
    auto* sheet = new CatalogueBookSheet(std::move(in), std::move(svc));
    _sheet = sheet;
    ModalBottomSheet* overlay = ModalBottomSheet::open(this, sheet, ThemeData::current().colors.surface, 16);
    *holder = overlay;
    // The keyboard starts on the main action if it can be used, otherwise on the close button.
    if (sheet->addButton() && sheet->addButton()->isEnabled()) sheet->addButton()->setFocus();
    else sheet->closeButton()->setFocus();
    return sheet;
}
