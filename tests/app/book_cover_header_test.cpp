// The book page's cover header and its flows: the generated colour, the collapsing toolbar, the
// cover sheet, the online cover search against scripted book services through the real core
// (what the merged answer leads to, and how an empty one is reported), the removal of a cover
// file, the metadata refresh and the completion from the external search, and screenshots.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include "catalog_backends.h"
#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "backends/http_catalogue_backend.h"
#include "forwarding_backends.h"
#include "fake_http_server.h"
#include "platform/preferences_store.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/book_details/book_cover_header.h"
#include "screens/book_details/book_details_screen.h"
#include "screens/book_details/cover_options_sheet.h"
#include "screens/book_details/cover_search.h"
#include "screens/book_details/metadata_refresh_dialog.h"
#include "services/cover_cache_manager.h"
#include "services/ffi_service.h"
#include "services/translation_service.h"
#include "support/english_texts.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/screenshot.h"
#include <QTest>
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/guarded_zone.h"
#include "utils/language_constants.h"
#include "utils/local_cover_resolver.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/book_views/cover_picker_dialog.h"
#include "widgets/shell/shell_navigator.h"

namespace {

using test_support::spinUntil;

using test_support::english;

// ---- Pure rules

TEST(CoverHeaderRulesTest, CollapsesOnceTheToolbarIsAllThatShows) {
    // Collapsed once no more than the toolbar and 8 pixels of the 400 remain.
    EXPECT_FALSE(cover_header::isCollapsed(0));
    // 335 and 336 are the two sides of the edge: 400 - 336 leaves 64, which is the 8 pixels plus a
    // toolbar of 56. The screenshot test further down checks its scroll position against the same
    // 336, so both change together.
    EXPECT_FALSE(cover_header::isCollapsed(335));
    EXPECT_TRUE(cover_header::isCollapsed(336));
    // An offset larger than the whole header must still count as collapsed, because a long page
    // scrolls well past 400.
    EXPECT_TRUE(cover_header::isCollapsed(900));
}

TEST(CoverHeaderRulesTest, BlurSpreadsAPointAndKeepsAFlatImage) {
    QImage flat(40, 40, QImage::Format_ARGB32_Premultiplied);
    flat.fill(QColor(200, 40, 10));
    const QImage same = cover_header::blurred(flat, 3);
    // The corner is where a blur goes wrong first: part of its neighbourhood lies outside the
    // image, and counting that part as black or transparent would darken the edge. A flat image
    // must come back with the same colour there as in the middle.
    EXPECT_EQ(same.pixelColor(0, 0), QColor(200, 40, 10));
    EXPECT_EQ(same.pixelColor(20, 20), QColor(200, 40, 10));
    // An odd side gives an exact centre, with 20 pixels to each edge, so the edge treatment has no
    // part in what a radius of 3 does around the dot.
    QImage dot(41, 41, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::black);
    dot.setPixelColor(20, 20, Qt::white);
    const QImage spread = cover_header::blurred(dot, 3);
    EXPECT_LT(spread.pixelColor(20, 20).red(), 255);
    // Three pixels to the side is just within the radius, so some of the white must have arrived
    // there. The point (24, 24) lies beyond the radius on both axes and is only required not to be
    // brighter than the centre.
    EXPECT_GT(spread.pixelColor(23, 20).red(), 0);
    EXPECT_GE(spread.pixelColor(20, 20).red(), spread.pixelColor(24, 24).red());
}

TEST(CoverSearchRulesTest, WhatTheMergedAnswerLeadsTo) {
    // Each candidate gets its own address, so none of them can be taken for a duplicate. The
    // source says "found" even for zero candidates, so the {0, 0} row also shows that the step
    // follows from the number of candidates and not from the reported state.
    auto result = [](int candidates) {
        QList<CoverCandidate> list;
        for (int i = 0; i < candidates; ++i)
            list << CoverCandidate({.coverUrl = QStringLiteral("http://c/%1").arg(i), .source = QStringLiteral("openlibrary")});
        return CoverSearchResult(list, {CoverSourceStatus({.source = QStringLiteral("openlibrary"), .state = QStringLiteral("found")})});
    };
    struct Case {
        // `isbn` is how many candidates the ISBN search gave, `merged` how many there are once the
        // title answers are added. With two or more by ISBN the title search is skipped, so both
        // numbers are equal in those rows.
        int isbn, merged;
        bool titleSearch;
        cover_search::Next next;
    };
    // One merged candidate is applied without asking only if the ISBN search found it. {1, 1} is
    // applied, while {0, 1} also ends with a single cover but found by title alone, which may
    // belong to another book, so the user has to pick.
    const Case cases[] = {
        {1, 1, true, cover_search::Next::applyDirectly}, {1, 2, true, cover_search::Next::pick},
        {0, 1, true, cover_search::Next::pick},          {2, 2, false, cover_search::Next::pick},
        {0, 0, true, cover_search::Next::reportEmpty},   {3, 3, false, cover_search::Next::pick},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cover_search::needsTitleSearch(c.isbn), c.titleSearch) << c.isbn;
        EXPECT_EQ(cover_search::nextStep(result(c.merged), c.isbn), c.next) << c.isbn << "/" << c.merged;
    }
}

TEST(CoverSearchRulesTest, EmptyReports) {
    // The detail is optional because a source can be unavailable without giving a cause. The log
    // line then falls back on the state, as in "x=unavailable" next to "openlibrary=HTTP 500".
    auto status = [](const char* source, const char* state, std::optional<QString> detail = std::nullopt) {
        return CoverSourceStatus({.source = QLatin1String(source), .state = QLatin1String(state), .detail = detail});
    };
    using A = cover_search::EmptyReport::Action;
    struct Case {
        QList<CoverSourceStatus> sources;
        const char* key;
        A action;
        int seconds;  // 0: the default
        bool persist;
        QString log;
    };
    // The rows separate four situations: all sources unavailable is offline, only some of them is
    // incomplete, an empty source list means none is enabled, and all answering empty is a true
    // "not found". Only the incomplete case writes a log line, and it names the unavailable
    // sources but not the one that answered empty. Retrying is offered where a source failed, the
    // title search where all of them answered.
    const Case cases[] = {
        {{status("openlibrary", "unavailable", QStringLiteral("timeout")), status("inventaire", "unavailable")},
         "cover_search_offline", A::retry, 5, true, QString()},
        {{status("openlibrary", "unavailable", QStringLiteral("HTTP 500")), status("inventaire", "empty"), status("x", "unavailable")},
         "cover_search_incomplete", A::retry, 5, true,
         QStringLiteral("Cover search incomplete, sources unavailable: openlibrary=HTTP 500, x=unavailable")},
        {{}, "cover_no_source_enabled", A::none, 0, false, QString()},
        {{status("openlibrary", "empty"), status("inventaire", "empty")}, "cover_not_found", A::byTitle, 8, false, QString()},
    };
    for (const Case& c : cases) {
        const cover_search::EmptyReport r = cover_search::emptyReport(CoverSearchResult({}, c.sources));
        EXPECT_EQ(r.messageKey, QLatin1String(c.key));
        EXPECT_EQ(r.action, c.action) << c.key;
        // A report without a duration is read as 0 here, which is how the table writes the
        // default. Otherwise the seconds of the row are compared as milliseconds, 8 becoming 8000.
        EXPECT_EQ(r.duration.value_or(std::chrono::milliseconds(0)).count(), c.seconds * 1000) << c.key;
        EXPECT_EQ(r.persist, c.persist) << c.key;
        EXPECT_EQ(r.logLine, c.log) << c.key;
    }
}

TEST(CoverOptionsSheetTest, EntriesFollowTheBookAndTheCamera) {
    using O = CoverOption;
    struct Case {
        bool cover, isbn, camera;
        QList<CoverOption> entries;
        const char* title;
    };
    // Each condition adds its own entry: an ISBN the online search, a camera the photo, an
    // existing cover the removal. Searching by title and choosing a file are there in each row.
    // The lists are compared with their order, so moving an entry in the sheet fails here too.
    const Case cases[] = {
        {false, true, false, {O::searchOnline, O::searchByTitle, O::chooseFile}, "cover_add"},
        {true, true, true, {O::searchOnline, O::searchByTitle, O::takePhoto, O::chooseFile, O::remove}, "cover_change"},
        {true, false, false, {O::searchByTitle, O::chooseFile, O::remove}, "cover_change"},
    };
    QWidget host;
    host.resize(600, 800);
    host.show();
    for (const Case& c : cases) {
        const CoverOptionsSheet::Config config{c.cover, c.isbn, c.camera};
        EXPECT_EQ(CoverOptionsSheet::entriesFor(config), c.entries);
        // The sheet lives on the stack with the host as its parent. It is destroyed at the end of
        // each round, before the host, and so takes itself off the host's list of children instead
        // of being deleted twice.
        CoverOptionsSheet sheet(config, english(), &host);
        EXPECT_EQ(sheet.windowTitle(), english()(QLatin1String(c.title)));
        // Counting the push buttons ties the sheet to one button per entry: an additional button,
        // such as one for closing, would break this count.
        EXPECT_EQ(sheet.findChildren<QPushButton*>().size(), c.entries.size());
        // The hint under the by-title entry only when there is no ISBN to search by.
        EXPECT_EQ(sheet.findChild<QWidget*>(QStringLiteral("coverOptionSubtitle")) != nullptr, !c.isbn);
        ASSERT_TRUE(sheet.entry(O::searchByTitle));
        EXPECT_EQ(sheet.entry(O::remove) != nullptr, c.cover);
    }
}

TEST(CoverOptionsSheetTest, DrawnInBothThemesAndPickedByKeyboard) {
    QWidget host;
    host.resize(360, 720);
    host.show();
    for (const char* style : {"default", "dark"}) {
        applyThemeData(*qApp, buildThemeData(QLatin1String(style), QColor(0x2196F3)));
        // A cover, but neither ISBN nor camera: the entries are by title, choose a file and
        // remove, in that order. That is why the focus starts on the title search below and one
        // step down lands on the file.
        CoverOptionsSheet sheet({true, false, false}, english(), &host);
        std::optional<CoverOption> picked;
        QObject::connect(&sheet, &CoverOptionsSheet::picked, &sheet, [&picked](CoverOption o) { picked = o; });
        sheet.resize(360, sheet.sizeHint().height());
        sheet.show();
        const QImage shot = test_support::saveScreenshot(sheet, QStringLiteral("cover_options_sheet_%1").arg(QLatin1String(style)));
        EXPECT_FALSE(test_support::isBlank(shot));
        // The first entry takes the focus; Down reaches the second, Enter picks it.
        ASSERT_TRUE(test_support::spinUntil([&] { return sheet.entry(CoverOption::searchByTitle)->hasFocus(); }));
        // The keys are sent to the sheet and not to the focused button, so the sheet's own key
        // handling has to move the focus and pick the focused entry.
        QTest::keyClick(&sheet, Qt::Key_Down);
        EXPECT_TRUE(sheet.entry(CoverOption::chooseFile)->hasFocus());
        QTest::keyClick(&sheet, Qt::Key_Return);
        EXPECT_EQ(picked, CoverOption::chooseFile);
    }
    // The theme is set on the application and outlives this test, so the default is put back for
    // the tests that follow.
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
}

TEST(CoverFrameTest, TheUploadWarningBadgeOnlyWhileTheHubLacksTheCover) {
    for (const bool warning : {false, true}) {
        BookCoverFrame frame({.title = QStringLiteral("Dune"), .color = QColor(0xFF1565C0), .uploadWarning = warning},
                             english());
        EXPECT_EQ(frame.size(), QSize(200, 300));
        EXPECT_EQ(frame.uploadBadge() != nullptr, warning);
        if (warning) {
            EXPECT_EQ(frame.uploadBadge()->toolTip(), english()(QStringLiteral("cover_upload_pending_tooltip")));
            // The badge is 28 pixels square and sits 8 from the top and 8 from the right edge of
            // the 200 wide frame, so its left edge is at 200 - 8 - 28 = 164.
            EXPECT_EQ(frame.uploadBadge()->geometry(), QRect(200 - 8 - 28, 8, 28, 28));
        }
        EXPECT_EQ(frame.cover(), nullptr) << "no cover value: the generated cover only";
    }
}

// ---- The comparison of the metadata refresh

Book bookWith(Book::Fields fields) { return Book(std::move(fields)); }

TEST(MetadataRefreshRulesTest, RowsTicksAndTheChoice) {
    const QString longSummary(200, QLatin1Char('s'));
    struct Case {
        const char* name;
        Book::Fields book;
        // A value can be missing in two ways, as an empty optional or as an empty string. The
        // table holds both, and neither gives a row.
        metadata_refresh::Fetched fetched;
        QStringList rows;       // fields with a row, "=" prefix for an identical one
        QStringList ticked;     // initially
        QJsonObject choice;     // of the initial ticks
    };
    // A fetched year is looked for inside its text: "Paris, 1965" gives 1965, equal to the book's
    // year and so identical, and "c1999" gives the number 1999. "0" and "12345" hold no year and
    // get no row at all. A page count of "xx" does keep its row, but is not ticked because the
    // book already has 320. The author comes before the publisher in the result although the
    // fetched values are written the other way round.
    const Case cases[] = {
        {"title differing only in case and blanks", {.title = "Dune"}, {{"title", QStringLiteral("dune ")}}, {"=title"}, {}, {}},
        {"year inside a text", {.title = "Dune", .publicationYear = 1965}, {{"publication_year", QStringLiteral("Paris, 1965")}},
         {"=publication_year"}, {}, {}},
        {"missing year found", {.title = "Dune"}, {{"publication_year", QStringLiteral("c1999")}}, {"publication_year"},
         {"publication_year"}, QJsonObject{{"publication_year", 1999}}},
        {"no year in the text", {.title = "Dune"}, {{"publication_year", QStringLiteral("0")}, {"page_count", std::nullopt}}, {}, {}, {}},
        {"five digits are no year", {.title = "Dune"}, {{"publication_year", QStringLiteral("12345")}}, {}, {}, {}},
        {"page count that is no number", {.title = "Dune", .pageCount = 320}, {{"page_count", QStringLiteral("xx")}}, {"page_count"},
         {}, {}},
        {"present values are not ticked", {.title = "Dune", .publisher = QStringLiteral("Ace")},
         {{"publisher", QStringLiteral("Chilton")}, {"author", QStringLiteral("Frank Herbert")}, {"summary", QString()}},
         {"author", "publisher"}, {"author"}, QJsonObject{{"author", "Frank Herbert"}}},
        {"a cover for a book without one", {.title = "Dune"}, {{"cover_url", QStringLiteral("https://img/c.jpg")}}, {"cover_url"},
         {"cover_url"}, QJsonObject{{"cover_url", "https://img/c.jpg"}}},
    };
    for (const Case& c : cases) {
        const Book book = bookWith(c.book);
        const QList<metadata_refresh::Row> rows = metadata_refresh::rowsFor(book, c.fetched);
        QStringList shown, ticked;
        QMap<QString, bool> selection;
        for (const auto& row : rows) {
            shown << (row.identical ? QStringLiteral("=") : QString()) + row.field;
            // Identical rows are left out of the selection, as in the dialog, whose selection in
            // the refresh test below has no entry for the title either.
            if (!row.identical) selection.insert(row.field, metadata_refresh::initiallyTicked(row));
            // This looks at identical rows as well, so one that started ticked would show up in
            // `ticked` and fail the comparison.
            if (metadata_refresh::initiallyTicked(row)) ticked << row.field;
        }
        EXPECT_EQ(shown, c.rows) << c.name;
        EXPECT_EQ(ticked, c.ticked) << c.name;
        // The choice holds only ticked fields, already in the type that is stored: the year is a
        // JSON number and not the text it was fetched as.
        EXPECT_EQ(metadata_refresh::choiceOf(rows, selection), c.choice) << c.name;
    }
    // Ticked and applied alone, a page count that is no number gives nothing.
    const Book pages = bookWith({.title = "Dune", .pageCount = 320});
    // The tick is set by hand, because a field the book already has never starts ticked. An
    // unreadable number has to drop out of the choice even then, or it could replace the 320
    // pages.
    const auto rows = metadata_refresh::rowsFor(pages, {{"page_count", QStringLiteral("xx")}});
    EXPECT_TRUE(metadata_refresh::choiceOf(rows, {{"page_count", true}}).isEmpty());
    // From 200 letters the first 80 remain, followed by three dots, so the longest result has 83
    // characters. A text that fits comes back without dots.
    EXPECT_EQ(metadata_refresh::clipped(longSummary), longSummary.left(80) + QStringLiteral("..."));
    EXPECT_EQ(metadata_refresh::clipped(QStringLiteral("short")), QStringLiteral("short"));
}

TEST(MetadataRefreshDialogTest, NothingUsableLeavesApplyDisabled) {
    // Neither value can be used, one being empty and the other absent, so there is nothing to tick
    // and the button stays disabled with its plain label.
    MetadataRefreshDialog dialog(bookWith({.title = "Dune"}), {{"title", QString()}, {"publisher", std::nullopt}}, english());
    EXPECT_FALSE(dialog.applyButton()->isEnabled());
    EXPECT_EQ(dialog.applyButton()->text(), english()(QStringLiteral("refresh_apply")));
    MetadataRefreshDialog two(bookWith({.title = "Dune"}),
                              {{"author", QStringLiteral("Frank Herbert")}, {"publisher", QStringLiteral("Chilton")}}, english());
    EXPECT_TRUE(two.applyButton()->isEnabled());
    // The number in brackets is the count of ticked fields. The book has neither author nor
    // publisher, so both start ticked and the label ends in (2).
    EXPECT_EQ(two.applyButton()->text(), english()(QStringLiteral("refresh_apply")) + QStringLiteral(" (2)"));
}

// ---- The page over the real core, with scripted book services

class ScriptedNavigator final : public ShellNavigator {
public:
    QString location() const override { return QStringLiteral("/books/x"); }
    void go(const QString& location) override { gone << location; }
    // Stands in for a whole visit to another page: the location is recorded and the scripted
    // answer comes back at once. A test therefore sets `answer` before it starts the flow that
    // pushes.
    QCoro::Task<QVariant> push(const QString& location, const QVariant&) override {
        pushed << location;
        const QVariant copy = answer;
        co_return copy;
    }
    bool canPop() const override { return true; }
    void pop(const QVariant&) override {}

    QStringList gone, pushed;
    // Left empty, it means the user came back without choosing anything. Otherwise it carries the
    // BookMetadata of the chosen edition.
    QVariant answer;
};

// The real catalogue, refusing updates when told.
class RecordingRefusingBooks final : public test_support::ForwardingCatalogue {
public:
    using ForwardingCatalogue::ForwardingCatalogue;
    QCoro::Task<Book> updateBook(QString id, BookChanges typed) override {
        // The body is built before `typed` is moved on to the real catalogue, and recorded before
        // the refusal, so a refused update is listed too.
        const QJsonObject data = HttpCatalogueBackend::bookBody(typed);
        updates << data;
        // Thrown inside the coroutine, the exception reaches the page when it awaits the task. Its
        // text matters, since the completion test expects it at the end of the snack bar's
        // message.
        if (refuse) throw std::runtime_error("refused by the test");
        co_return co_await _real.updateBook(id, std::move(typed));
    }

    bool refuse = false;
    // Holds only what the page itself sends. The fixture prepares its books through the catalogue
    // underneath, so a test can expect this list to be empty right after adding a book.
    QList<QJsonObject> updates;
};

// Runs the real page over the native core, with its files in a temporary folder. The page gets its
// catalogue through the recording wrapper, while the helpers that add, change and read books go
// straight to the core. Source addresses belong to the backend and are set by a test before it
// adds its book and opens the page. One page is open at a time.
class CoverHeaderScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        TranslationService::loadTranslations();
        ASSERT_TRUE(_dir.isValid());
        // The cover cache and the covers folder are process-wide settings. Pointing them into the
        // temporary folder keeps the covers of one test away from the next, and the two resets
        // below drop what earlier tests left in memory.
        cover_cache::setRoot(_dir.filePath(QStringLiteral("cache")));
        LocalCoverResolver::setCoversDir(coversDir());
        QDir().mkpath(coversDir());
        BookCoverCacheManager::resetForTesting();
        CoverImageStore::instance().clearMemory();
        _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        // Wraps the catalogue owned by `_backend`, so the backend has to exist first.
        _books = std::make_unique<RecordingRefusingBooks>(_backend->catalogue());
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
    }

    void TearDown() override {
        // The page holds plain pointers to the backend's parts and to the wrapper, so it has to be
        // gone before the backend is reset a few lines below.
        closeScreen();
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        qApp->setStyleSheet(QString());
        _backend.reset();
        LocalCoverResolver::setCoversDir(std::nullopt);
        BookCoverCacheManager::resetForTesting();
    }

    // Can be called again when nothing is open: tests close the page between their cases and
    // TearDown does so once more. References returned by open() end here.
    void closeScreen() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(w) && w->isVisible()) w->close();
        }
        _screen.reset();
        // Gives events still queued for the closed windows time to be handled while the backend
        // they may use is alive.
        test_support::spinFor(std::chrono::milliseconds(20));
    }

    QString coversDir() const { return _dir.filePath(QStringLiteral("covers")); }

    QString addBook(QJsonObject fields) {
        const Book book = test_support::waitFor(catalogue().createBook(BookChanges::fromFormMap(fields)));
        test_support::waitFor(catalogue().updateBook(*book.id(), BookChanges::fromFormMap(fields)));
        return *book.id();
    }

    // Stored as the page stores a cover: this book's own file by its bare name.
    void storeCover(const QString& id, const QString& value) {
        // The value goes through withStoredCover() together with the book's id, so that a stored
        // cover is told apart from one that merely has an address.
        const BookChanges cover = BookChanges::fromFormMap(QJsonObject{{"cover_url", value}}).withStoredCover(id);
        test_support::waitFor(catalogue().updateBook(id, cover));
    }

    CatalogueBackend& catalogue() { return _backend->catalogue(); }
    // Reads from the core and not from the page, so the expectations on it show what was really
    // saved.
    Book stored(const QString& id) { return test_support::waitFor(catalogue().getBook(id)); }

    BookDetailsScreen& open(const QString& id, QSize size = QSize(720, 900)) {
        // Everything except the catalogue is the real part of the backend. The dependencies are
        // moved into the page, but most of them are pointers to members of this fixture, which
        // must therefore outlive it.
        BookDetailsScreen::Dependencies d;
        d.catalogue = _books.get();
        d.collections = &_backend->collections();
        d.lending = &_backend->lending();
        d.peers = &_backend->backends().peers();
        d.peerRequests = &_backend->backends().peerRequests();
        d.theme = _theme.get();
        d.bookRefresh = &_refresh;
        d.navigator = &_navigator;
        d.translate = english();
        d.catalogChanged = [this] { ++_catalogMarks; };
        _screen = std::make_unique<BookDetailsScreen>(id, std::nullopt, std::move(d));
        _screen->resize(size);
        _screen->show();
        // The tests dereference the page's book and its header straight after opening, and both
        // need the first load. EXPECT is used because the ASSERT macros return without a value,
        // which a function returning a reference cannot do.
        EXPECT_TRUE(spinUntil([this] { return _screen->loadsApplied() >= 1; }));
        return *_screen;
    }

    SnackBar* snack() {
        // Bound to the current page, so a message shown on an earlier page is not seen after a new
        // one opens. With nothing on show the text is empty, which is how a test checks that no
        // message appeared.
        SnackBarMessenger* messenger = SnackBarMessenger::of(_screen.get());
        return messenger ? messenger->current() : nullptr;
    }
    QString snackText() { return snack() ? snack()->message() : QString(); }

    // Runs a flow of the page; the dialog it opens (if any) is handed to `answer`.
    template <typename Dialog>
    void runFlow(QCoro::Task<> flow, const std::function<void(Dialog*)>& answer) {
        // Shared between this function and the coroutine, because a failed wait returns from here
        // while the flow may still be running and set the flag later.
        auto done = std::make_shared<bool>(false);
        // The lambda captures nothing and takes its values as parameters: those are moved into the
        // coroutine's frame, whereas captures would vanish with the temporary lambda at the first
        // suspension.
        zone::spawn([](QCoro::Task<> flow, std::shared_ptr<bool> done) -> QCoro::Task<> {
            co_await std::move(flow);
            *done = true;
        }(std::move(flow), done));
        Dialog* dialog = nullptr;
        // Ends on whichever comes first, the flow finishing without a dialog or the dialog
        // appearing under the page. The longer limit leaves room for the requests the core makes
        // to the book services before either happens.
        ASSERT_TRUE(spinUntil([&] { return *done || (dialog = _screen->findChild<Dialog*>()) != nullptr; }, std::chrono::seconds(20)));
        if (dialog) {
            // The callback has to close the dialog, by a button or by rejecting it, as the flow
            // waits for its result and the next wait would run out. A null pointer tells the
            // callback that no dialog came, so it can accept or refuse that.
            answer(dialog);
            ASSERT_TRUE(spinUntil([&] { return *done; }));
        } else {
            answer(nullptr);
        }
        // findChild() would also match a dialog left over from this flow, so events still pending
        // get a moment before the next one starts.
        test_support::spinFor(std::chrono::milliseconds(20));
    }

    // First among the members and so destroyed last: the preferences, the cache and the covers all
    // lie in this folder.
    QTemporaryDir _dir;
    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<RecordingRefusingBooks> _books;
    std::unique_ptr<PreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _theme;
    BookRefreshNotifier _refresh;
    ScriptedNavigator _navigator;
    std::unique_ptr<BookDetailsScreen> _screen;
    // Counts how often the page reported a change of the catalogue. It belongs to the fixture and
    // not to a page, so it runs on over several pages of one test.
    int _catalogMarks = 0;
};

// Shared by the books and the scripted replies: the services answer under this ISBN as a key, so a
// book with another one would not match them.
const char* kIsbn = "9780441013593";

// What the scripted book services answer in one case of the search table.
struct Services {
    // Only the first path is used. The type is a list so that "no answer" can be written as {} in
    // the table.
    QStringList isbnOpenLibrary;  // a cover path of the Open Library edition ("" none)
    QString isbnInventaire;       // a cover path of the Inventaire edition ("" none)
    QList<int> titleOpenLibrary;  // cover ids found by title
    // Inventaire still answers 200 when this is an error, which makes the search incomplete and
    // not offline.
    int status = 200;             // of every Open Library answer
};

// Plays all the book services on one address, told apart by the start of the request path. `base`
// is the server's own address, put in front of the cover paths so that the core receives complete
// URLs. Unknown paths, cover images among them, get a 404.
FakeReply answer(const FakeRequest& r, const Services& s, const QString& base) {
    const QString t = r.target;
    if (t.startsWith(QLatin1String("/api/books"))) {
        if (s.status != 200) return FakeReply{s.status, "{}"};
        // An empty object with status 200 means that the service was reached and has nothing,
        // which the search must not confuse with a failure.
        if (s.isbnOpenLibrary.isEmpty()) return FakeReply{200, "{}"};
        const QString cover = base + s.isbnOpenLibrary.first();
        return FakeReply{200, QStringLiteral(R"({"ISBN:%1": {"title": "Dune", "cover": {"large": "%2"}}})")
                                  .arg(QLatin1String(kIsbn), cover).toUtf8()};
    }
    if (t.startsWith(QLatin1String("/search.json"))) {
        if (s.status != 200) return FakeReply{s.status, "{}"};
        QStringList docs;
        // The title search returns a cover number and no address. The core builds the address from
        // it: 7 becomes /b/id/7-L.jpg, which the duplicate case in the table relies on.
        for (int id : s.titleOpenLibrary) docs << QStringLiteral(R"({"title": "Dune", "cover_i": %1})").arg(id);
        return FakeReply{200, (QStringLiteral(R"({"docs": [)") + docs.join(',') + QStringLiteral("]}")).toUtf8()};
    }
    if (t.startsWith(QLatin1String("/api/entities"))) {
        if (s.isbnInventaire.isEmpty()) return FakeReply{200, R"({"entities": {}})"};
        return FakeReply{200, QStringLiteral(R"({"entities": {"isbn:%1": {"claims": {"wdt:P1476": ["Dune"]}, "image": {"url": "%2"}}}})")
                                  .arg(QLatin1String(kIsbn), base + s.isbnInventaire).toUtf8()};
    }
    if (t.startsWith(QLatin1String("/api/search"))) return FakeReply{200, R"({"results": []})"};
    return FakeReply{404, "{}"};
}

TEST_F(CoverHeaderScreenTest, OnlineSearchMergesIsbnAndTitleAnswers) {
    struct Case {
        const char* name;
        Services services;
        bool titleAsked;
        int pickerCandidates;  // 0: no picker
        QString applied;       // path stored (on the fake's base), "" none
        const char* message;   // the last snack bar's key
    };
    // The title search runs unless the ISBN gave two covers, so the fourth row never sees the 7
    // its service would return. In the fifth row the ISBN answer and number 7 lead to the same
    // address, the merge leaves one, and it is applied as if the title search had added nothing.
    const Case cases[] = {
        {"one by ISBN, none by title: applied", {{"/ol/1.jpg"}, "", {}}, true, 0, "/ol/1.jpg", "cover_found"},
        {"one by ISBN, another by title: picker", {{"/ol/1.jpg"}, "", {7}}, true, 2, "", ""},
        {"one by title only: picker", {{}, "", {7}}, true, 1, "", ""},
        {"two by ISBN: no title search", {{"/ol/1.jpg"}, "/inv/2.jpg", {7}}, false, 2, "", ""},
        {"the same cover twice counts once", {{"/b/id/7-L.jpg"}, "", {7}}, true, 0, "/b/id/7-L.jpg", "cover_found"},
        {"nothing anywhere", {{}, "", {}}, true, 0, "", "cover_not_found"},
        {"a source failing, none finding", {{}, "", {}, 500}, true, 0, "", "cover_search_incomplete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The address holds the server's port, known only once the server is running. The handler
        // therefore refers to this variable, and it is filled in before the first request is made.
        QString base;
        const Services services = c.services;
        FakeHttpServer server([&services, &base](const FakeRequest& r) { return answer(r, services, base); });
        base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        QJsonObject urls;
        // The cover address is redirected like the services, so that covers built from a number
        // also start with `base`.
        for (const char* name : {"inventaire", "openlibrary", "openlibrary_covers", "bnf", "google_books"}) urls.insert(QLatin1String(name), base);
        _backend->setSourceUrls(urls);
        const QString id = addBook({{"title", "Dune"}, {"isbn", kIsbn}});
        // The core may have given the new book a cover of its own already.
        const std::optional<QString> before = stored(id).coverUrl();
        BookDetailsScreen& screen = open(id);
        test_support::LogCapture log;
        int shownCandidates = 0;
        runFlow<CoverPickerDialog>(screen.searchCoverOnline(), [&](CoverPickerDialog* picker) {
            if (!picker) return;
            auto* dots = picker->findChild<PageDots*>();
            // A picker with a single candidate has no page dots, so their absence counts as one.
            // If no picker opens, the count stays 0.
            shownCandidates = dots ? dots->dotCount() : 1;
            // Rejecting chooses nothing, which is why the rows with a picker expect the cover to
            // be the one from before and the page to be unchanged.
            picker->reject();
        });
        EXPECT_EQ(server.count(QStringLiteral("/search.json")) > 0, c.titleAsked);
        EXPECT_EQ(shownCandidates, c.pickerCandidates);
        const Book after = stored(id);
        if (QString(c.applied).isEmpty()) {
            EXPECT_EQ(after.coverUrl(), before);
            EXPECT_FALSE(_screen->changed());
        } else {
            EXPECT_EQ(after.coverUrl(), base + c.applied);
            EXPECT_TRUE(_screen->changed());
            EXPECT_EQ(_screen->coverVersion(), 1);
            EXPECT_EQ(_catalogMarks, 1);
            // The counter outlives the page of this case, so it starts from zero for the next one.
            // The cover version belongs to the page and needs no reset.
            _catalogMarks = 0;
        }
        // An empty key means the row expects nothing about messages, as after a rejected picker.
        if (*c.message) {
            EXPECT_EQ(snackText(), english()(QLatin1String(c.message)));
        }
        if (QLatin1String(c.message) == QLatin1String("cover_not_found")) {
            ASSERT_TRUE(snack()->actionButton());
            EXPECT_EQ(snack()->actionButton()->text(), english()(QStringLiteral("cover_search_by_title_short")));
        }
        if (QLatin1String(c.message) == QLatin1String("cover_search_incomplete")) {
            const QStringList lines = test_support::LogCapture::lines();
            // Only the beginning is compared, because other sources that failed would be listed
            // after Open Library.
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
                return l.startsWith(QLatin1String("Cover search incomplete, sources unavailable: openlibrary=HTTP 500"));
            })) << lines.join('\n').toStdString();
            ASSERT_TRUE(snack()->actionButton());
            EXPECT_EQ(snack()->actionButton()->text(), english()(QStringLiteral("retry")));
            EXPECT_TRUE(snack()->persists());
        }
        closeScreen();
        // The next case's book takes the same ISBN, which only one book may have.
        test_support::waitFor(catalogue().deleteBook(id));
    }
}

TEST_F(CoverHeaderScreenTest, NothingReachableIsReportedAsOffline) {
    // With one source left and nothing listening at its port, each source that is asked fails to
    // connect. That is what makes it offline, in contrast to the status 500 case above, where
    // Inventaire still answers.
    _backend->onlySourceAt(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    BookDetailsScreen& screen = open(addBook({{"title", "Dune"}, {"isbn", kIsbn}}));
    runFlow<CoverPickerDialog>(screen.searchCoverOnline(), [](CoverPickerDialog* picker) { EXPECT_EQ(picker, nullptr); });
    EXPECT_EQ(snackText(), english()(QStringLiteral("cover_search_offline")));
}

TEST_F(CoverHeaderScreenTest, RemovingDeletesOnlyTheBooksOwnCoverFile) {
    QDir().mkpath(_dir.filePath(QStringLiteral("elsewhere")));
    struct Case {
        const char* name;
        // Functions and not fixed strings, because the names depend on ids that exist only once
        // the books of the case have been added.
        std::function<QString(const QString& id, const QString& other)> file;  // the file the value names
        std::function<QString(const QString& id, const QString& file)> value;  // the stored value
        bool deleted;
    };
    const QString outside = _dir.filePath(QStringLiteral("elsewhere/precious.jpg"));
    // Deleting takes both conditions: the file lies in the covers folder and belongs to this book.
    // The second case fails the first condition, the third lies in the right folder but carries
    // the other book's id. The values differ as well, a bare name for the own file and an absolute
    // path for the other two.
    const Case cases[] = {
        {"the book's own file", [this](const QString& id, const QString&) { return QDir(coversDir()).filePath(id + ".jpg"); },
         [](const QString& id, const QString&) { return id + QStringLiteral(".jpg"); }, true},
        {"an absolute path outside the covers folder", [&outside](const QString&, const QString&) { return outside; },
         [](const QString&, const QString& file) { return file; }, false},
        {"another book's file in the covers folder",
         [this](const QString&, const QString& other) { return QDir(coversDir()).filePath(other + ".jpg"); },
         [](const QString&, const QString& file) { return file; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString other = addBook({{"title", "Other"}});
        const QString id = addBook({{"title", "Dune"}});
        const QString file = c.file(id, other);
        QImage image(30, 45, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // The file must really exist beforehand, or its absence after the removal would prove
        // nothing.
        ASSERT_TRUE(image.save(file, "JPG"));
        storeCover(id, c.value(id, file));
        ASSERT_TRUE(stored(id).hasPersistedCover());
        BookDetailsScreen& screen = open(id);
        test_support::waitFor(screen.removeCover());
        EXPECT_EQ(QFile::exists(file), !c.deleted);
        EXPECT_FALSE(stored(id).hasPersistedCover()) << "the stored value is cleared in every case";
        EXPECT_EQ(snackText(), english()(QStringLiteral("cover_removed")));
        EXPECT_TRUE(screen.changed());
        closeScreen();
    }
}

TEST_F(CoverHeaderScreenTest, RefreshAppliesOnlyTheCheckedFields) {
    // The title comes with a trailing blank, to be treated as identical, and the page count of 412
    // differs from the book's 300. Author, publisher and year are new to the book.
    FakeHttpServer server([](const FakeRequest& r) {
        if (r.target.startsWith(QLatin1String("/api/books")))
            return FakeReply{200, QStringLiteral(R"({"ISBN:%1": {"title": "Dune ", "authors": [{"name": "Frank Herbert"}],
                "publishers": [{"name": "Chilton"}], "publish_date": "1965", "number_of_pages": 412}})")
                                      .arg(QLatin1String(kIsbn)).toUtf8()};
        if (r.target.startsWith(QLatin1String("/api/entities"))) return FakeReply{200, R"({"entities": {}})"};
        return FakeReply{200, R"({"results": [], "docs": []})"};
    });
    _backend->onlySourceAt(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    const QString id = addBook({{"title", "Dune"}, {"isbn", kIsbn}, {"page_count", 300}});
    BookDetailsScreen& screen = open(id);

    // Cancelled: nothing stored, nothing changed, the flag cleared.
    runFlow<MetadataRefreshDialog>(screen.refreshMetadata(), [&](MetadataRefreshDialog* dialog) {
        ASSERT_TRUE(dialog);
        // The flag stays set as long as the dialog is open, not just while the services are being
        // asked, and both cancelling and applying have to clear it.
        EXPECT_TRUE(screen.refreshingMetadata());
        dialog->cancelButton()->click();
    });
    EXPECT_FALSE(screen.refreshingMetadata());
    EXPECT_FALSE(screen.changed());
    EXPECT_TRUE(_books->updates.isEmpty());

    runFlow<MetadataRefreshDialog>(screen.refreshMetadata(), [&](MetadataRefreshDialog* dialog) {
        ASSERT_TRUE(dialog);
        EXPECT_NE(dialog->findChild<QWidget*>(QStringLiteral("refreshRow_title"))->findChild<QWidget*>(QStringLiteral("refreshIdentical")),
                  nullptr);
        // Missing fields start ticked, so author, publisher and year are true. The page count is
        // false because the book has 300 and a refresh must not replace it unasked. The identical
        // title has a row but no entry here.
        const QMap<QString, bool> initial{{"author", true}, {"publisher", true}, {"publication_year", true}, {"page_count", false}};
        EXPECT_EQ(dialog->selection(), initial);
        // The user unticks the publisher.
        dialog->checkBox(QStringLiteral("publisher"))->click();
        ASSERT_TRUE(spinUntil([&] { return !dialog->selection().value(QStringLiteral("publisher")); }));
        EXPECT_EQ(dialog->applyButton()->text(), english()(QStringLiteral("refresh_apply")) + QStringLiteral(" (2)"));
        dialog->applyButton()->click();
    });
    // One update in all: the cancelled round before added none, and the applied one saves its
    // fields together.
    ASSERT_EQ(_books->updates.size(), 1);
    // The body holds the ticked fields and nothing else, so neither the unticked publisher nor the
    // 412 pages can reach the core. The year was sent as the text "1965" and leaves as a number.
    EXPECT_EQ(_books->updates.first(), (QJsonObject{{"author", "Frank Herbert"}, {"publication_year", 1965}}));
    const Book after = stored(id);
    EXPECT_EQ(after.author(), QStringLiteral("Frank Herbert"));
    EXPECT_EQ(after.publicationYear(), 1965);
    // A publisher that was never set may come back as absent or as an empty text, and both are
    // accepted.
    EXPECT_FALSE(after.publisher().has_value() && !after.publisher()->isEmpty());
    EXPECT_EQ(after.pageCount(), 300);
    EXPECT_EQ(after.title(), QStringLiteral("Dune"));
    EXPECT_TRUE(screen.changed());
    EXPECT_FALSE(screen.refreshingMetadata());
    EXPECT_EQ(snackText(), english()(QStringLiteral("refresh_metadata_applied")));
    EXPECT_EQ(screen.book()->author(), QStringLiteral("Frank Herbert")) << "the page was reloaded";
}

TEST_F(CoverHeaderScreenTest, RefreshWithoutAnswersReportsAndOffersTheTitleSearch) {
    _backend->onlySourceAt(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    BookDetailsScreen& screen = open(addBook({{"title", "Dune"}, {"isbn", kIsbn}}));
    // Awaited without runFlow, since no dialog can open when no source answers.
    test_support::waitFor(screen.refreshMetadata());
    EXPECT_EQ(snackText(), english()(QStringLiteral("refresh_metadata_not_found")));
    ASSERT_TRUE(snack()->actionButton());
    snack()->actionButton()->click();
    ASSERT_TRUE(spinUntil([this] { return !_navigator.pushed.isEmpty(); }));
    // The book has no author, so the address ends after the title. With one, as in the completion
    // test, the author follows as a further parameter.
    EXPECT_EQ(_navigator.pushed.last(), QStringLiteral("/search/external?attach=1&title=Dune"));
    // A book without an ISBN is left alone.
    closeScreen();
    BookDetailsScreen& bare = open(addBook({{"title", "Notebook"}}));
    test_support::waitFor(bare.refreshMetadata());
    EXPECT_EQ(snackText(), QString());
}

TEST_F(CoverHeaderScreenTest, CompletionTakesOverTheChosenEditionAndReportsFailures) {
    const QString id = addBook({{"title", "  Dune  "}, {"author", "Frank Herbert"}});
    // The year is text here, as the search delivers it, and is expected as the number 1965 after
    // saving.
    _navigator.answer = QVariant::fromValue(BookMetadata{.title = "Dune", .author = "Frank Herbert", .publisher = "Chilton",
                                                         .publicationYear = "1965", .coverUrl = "http://127.0.0.1:9/dune.jpg"});
    BookDetailsScreen& screen = open(id);
    // A copy, because applying the choice reloads the page and so replaces the book it shows.
    const Book book = *screen.book();
    runFlow<MetadataRefreshDialog>(screen.completeFromExternalSearch(book), [&](MetadataRefreshDialog* dialog) {
        ASSERT_TRUE(dialog);
        dialog->applyButton()->click();
    });
    // The blanks around the stored title do not reach the address, and the one inside the author's
    // name is encoded as %20.
    EXPECT_EQ(_navigator.pushed.last(), QStringLiteral("/search/external?attach=1&title=Dune&author=Frank%20Herbert"));
    const Book after = stored(id);
    EXPECT_EQ(after.publisher(), QStringLiteral("Chilton"));
    EXPECT_EQ(after.publicationYear(), 1965);
    EXPECT_EQ(after.coverUrl(), QStringLiteral("http://127.0.0.1:9/dune.jpg"));
    // The book had no cover, so the fetched one started ticked and was applied with the rest. That
    // raises the version, as it does after an online search.
    EXPECT_EQ(screen.coverVersion(), 1);
    EXPECT_EQ(_catalogMarks, 1);
    EXPECT_TRUE(screen.changed());
    EXPECT_EQ(snackText(), english()(QStringLiteral("refresh_metadata_applied")));

    // A refused update is shown, not thrown past the page.
    _books->refuse = true;
    // The summary is what the book still lacks. It starts ticked, so applying sends an update for
    // the wrapper to refuse.
    _navigator.answer = QVariant::fromValue(BookMetadata{.title = "Dune", .summary = "Sand."});
    const Book again = *screen.book();
    runFlow<MetadataRefreshDialog>(screen.completeFromExternalSearch(again), [&](MetadataRefreshDialog* dialog) {
        ASSERT_TRUE(dialog);
        dialog->applyButton()->click();
    });
    EXPECT_EQ(snackText(), english()(QStringLiteral("refresh_metadata_error")) + QStringLiteral(": refused by the test"));

    // Leaving the search without an edition ends quietly; a blank title opens no search.
    const int pushes = int(_navigator.pushed.size());
    // Both calls that follow are measured against this count: the first opens the search once, the
    // blank title adds nothing, so the total stays one higher.
    _navigator.answer = QVariant();
    test_support::waitFor(screen.completeFromExternalSearch(again));
    EXPECT_EQ(_navigator.pushed.size(), pushes + 1);
    test_support::waitFor(screen.completeFromExternalSearch(Book({.title = "   "})));
    EXPECT_EQ(_navigator.pushed.size(), pushes + 1);
    EXPECT_EQ(snackText(), english()(QStringLiteral("enter_title_error")));
}

// Draws a cover with strong colours, a bright disc and lettering, so that it can be told from a
// generated cover in the screenshots and leaves a visible tint in the blurred backdrop.
QImage sampleCover() {
    QImage image(300, 450, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 300, 450);
    g.setColorAt(0, QColor(0xE6, 0x8A, 0x00));
    g.setColorAt(1, QColor(0x6A, 0x1B, 0x9A));
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(0xFF, 0xF1, 0x76));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(150, 150), 80, 80);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 300, 300, 80), Qt::AlignCenter, QStringLiteral("DUNE"));
    return image;
}

TEST_F(CoverHeaderScreenTest, HeaderExpandedAndCollapsedScreenshots) {
    QString summary;
    // Ten sentences make the page long enough to scroll at least 336 pixels in a window 620 high,
    // without which the header could not collapse.
    for (int i = 0; i < 10; ++i) summary += QStringLiteral("A desert planet, a spice, and a boy who will be more than a duke. ");
    const QString withCover = addBook({{"title", "Dune"}, {"author", "Frank Herbert"}, {"summary", summary}, {"isbn", kIsbn}});
    // Named after the book's id and written before the value is stored, so the page finds the file
    // when it opens.
    ASSERT_TRUE(sampleCover().save(QDir(coversDir()).filePath(withCover + ".jpg"), "JPG"));
    storeCover(withCover, withCover + ".jpg");
    const QString bare = addBook({{"title", "The Left Hand of Darkness"}, {"author", "Ursula K. Le Guin"}, {"summary", summary}});
    struct Shot {
        QString name, theme, book;
        bool collapsed;
    };
    // The generated cover is shot only expanded, as once collapsed the header shows its title and
    // no longer the cover.
    const Shot shots[] = {
        {"book_header_expanded_light", "default", withCover, false}, {"book_header_collapsed_light", "default", withCover, true},
        {"book_header_expanded_dark", "dark", withCover, false},     {"book_header_collapsed_dark", "dark", withCover, true},
        {"book_header_generated_light", "default", bare, false},     {"book_header_generated_dark", "dark", bare, false},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name.toStdString());
        // The style is set twice because the page reads it from the provider while the widgets
        // take theirs from the application.
        _theme->setThemeStyle(shot.theme);
        applyThemeData(*qApp, buildThemeData(shot.theme, QColor(0x2196F3)));
        BookDetailsScreen& screen = open(shot.book, QSize(560, 620));
        BookCoverHeader* header = screen.coverHeader();
        ASSERT_TRUE(header);
        // The header is asked for anew on each pass, since a later load can replace it and leave
        // an earlier pointer dangling. For the same reason it is fetched again after the wait.
        ASSERT_TRUE(spinUntil([&] { return screen.coverHeader() && screen.coverHeader()->hasBackdrop(); }));
        header = screen.coverHeader();
        if (shot.book == withCover) {
            ASSERT_TRUE(header->frame()->cover());
            // The picture is loaded in the background, and a screenshot taken before it is ready
            // would show the generated cover instead.
            ASSERT_TRUE(spinUntil([&] { return header->frame()->cover()->state() == CoverImageStore::State::Ready; }));
        }
        auto* scroll = screen.findChild<QScrollArea*>(QStringLiteral("bookScroll"));
        if (shot.collapsed) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            // Guards the set-up: on a page too short to pass the threshold, the wait for the title
            // below would only run into its time limit.
            ASSERT_GE(scroll->verticalScrollBar()->value(), 336);
            // Sections that land late change the page's height and so the scroll position: keep
            // it at the bottom until the title has faded in.
            ASSERT_TRUE(spinUntil([&] {
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                header = screen.coverHeader();
                return header && header->titleOpacity() >= 1.0;
            }));
        }
        EXPECT_EQ(header->collapsed(), shot.collapsed);
        EXPECT_EQ(header->collapsedTitle()->isVisible(), shot.collapsed) << "the title shows only once collapsed";
        test_support::spinFor(std::chrono::milliseconds(250));
        const QImage image = test_support::saveScreenshot(screen, shot.name);
        EXPECT_FALSE(test_support::isBlank(image));
        closeScreen();
    }
}

TEST_F(CoverHeaderScreenTest, TheFrameOpensTheCoverSheetFromMouseAndKeyboard) {
    BookDetailsScreen& screen = open(addBook({{"title", "Dune"}}));
    BookCoverFrame* frame = screen.coverHeader()->frame();
    frame->setFocus();
    // sendEvent() delivers at once and does not take ownership, so the event can live on the
    // stack.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(frame, &enter);
    CoverOptionsSheet* sheet = nullptr;
    // The sheet opens from the page's event handling and not within the key press, so its presence
    // is waited for, and its visibility too.
    ASSERT_TRUE(spinUntil([&] { return (sheet = screen.findChild<CoverOptionsSheet*>()) != nullptr && sheet->isVisible(); }));
    EXPECT_EQ(sheet->windowTitle(), english()(QStringLiteral("cover_add")));
    EXPECT_EQ(sheet->entry(CoverOption::searchOnline), nullptr) << "no ISBN, no online search";
    EXPECT_EQ(sheet->entry(CoverOption::remove), nullptr);
    // The by-title entry closes the sheet, then opens the external search.
    sheet->entry(CoverOption::searchByTitle)->click();
    // The search is pushed only after the sheet has closed, some turns of the event loop later
    // than the click.
    ASSERT_TRUE(spinUntil([this] { return !_navigator.pushed.isEmpty(); }));
    EXPECT_EQ(_navigator.pushed.last(), QStringLiteral("/search/external?attach=1&title=Dune"));
}

}  // namespace
