// The library completeness screen and the duplicate books screen: their rules as tables, then
// both screens against the real core (native mode) with every book source played by a loopback
// fake: the counts of a known library, a fill run undone one field at a time, and three
// duplicates merged with their copies, loans, notes and sale kept. The dashboard's completeness
// card in the whole window: shown with the core's counts, and the way to the completeness page.

#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>

#include "backends/backends.h"
#include "backends/backup_backend.h"
#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "backends/lending_backend.h"
#include "catalog_backends.h"
#include "corewire/records/core_metadata_fill.h"
#include "corewire/records/core_tag.h"
#include "fake_http_server.h"
#include "support/model_check.h"
#include "models/book.h"
#include "models/contact.h"
#include "models/copy.h"
#include "models/loan.h"
#include "state/duplicate_books_provider.h"
#include "state/metadata_fill_provider.h"
#include "screens/catalogue_tools/completeness_lists.h"
#include "screens/catalogue_tools/completeness_rules.h"
#include "screens/catalogue_tools/duplicate_books_screen.h"
#include "screens/catalogue_tools/metadata_fill_screen.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include <QtTest/QTest>
#include "navigation/router.h"
#include "state/app_context.h"
#include "root/app_root.h"
#include "screens/dashboard/dashboard_completeness_card.h"
#include "services/translation_service.h"
#include "startup_fixture_test.h"

namespace {

namespace fill_rules = completeness_rules;
using fill_rules::Batch;

// ---- Rules.

TEST(CompletenessRulesTest, BatchesOfferedAndTheEffectiveOne) {
    // An empty Batch stands for no limit. Each row gives the books left, the size picked before,
    // the sizes on offer and the size that then applies.
    struct Case {
        int remaining;
        Batch chosen;
        QList<Batch> offered;
        Batch effective;
    };
    // A size is offered only when it is strictly below the books left: 25 left offers 10 and 20,
    // while 10 left offers just the unlimited choice. A pick no longer on offer gives way: 20
    // picked with 15 left becomes 10, and with 10 left becomes unlimited. The row with 31 left
    // pins the edge where 30 is still offered.
    const Case cases[] = {
        {25, 20, {10, 20, Batch()}, 20},
        {15, 20, {10, Batch()}, 10},
        {10, 20, {Batch()}, Batch()},
        {100, Batch(), {10, 20, 30, Batch()}, Batch()},
        {31, 30, {10, 20, 30, Batch()}, 30},
    };
    for (const Case& c : cases) {
        // Puts the row's number of books left into any failure message, since both expectations
        // sit on the same lines for all rows.
        SCOPED_TRACE(c.remaining);
        EXPECT_EQ(fill_rules::offeredBatches(c.remaining), c.offered);
        EXPECT_EQ(fill_rules::effectiveBatch(c.chosen, c.offered), c.effective);
    }
}

TEST(CompletenessRulesTest, StartLabels) {
    const TranslateFn t = test_support::english();
    struct Case {
        fill_rules::StartLabelInputs in;
        const char* label;
    };
    // The inputs are the scoped field, the count for that field, the batch and the books left.
    // Without a field the batch gives the number (20 of 25), or all the books left when there is
    // no limit (100), and zero left drops the number. With a field, its own count is used; as long
    // as that count is unset the label names the field alone.
    const Case cases[] = {
        {{std::nullopt, std::nullopt, 20, 25}, "Complete 20 books"},
        {{std::nullopt, std::nullopt, Batch(), 100}, "Complete 100 books"},
        {{std::nullopt, std::nullopt, Batch(), 0}, "Complete my books"},
        {{QStringLiteral("publisher"), std::nullopt, 20, 0}, "Complete the missing Publisher"},
        {{QStringLiteral("publisher"), 7, Batch(), 7}, "Complete Publisher for 7 books"},
    };
    for (const Case& c : cases) EXPECT_EQ(fill_rules::startLabel(t, c.in), QString::fromUtf8(c.label));
    // A field without a translation keeps its raw key as its label.
    EXPECT_EQ(fill_rules::fieldLabel(t, QStringLiteral("shoe_size")), QStringLiteral("shoe_size"));
}

TEST(CompletenessRulesTest, ARunsNumbersCountFromWhereItResumed) {
    corewire::CoreFillProgress p;
    p.done = 130;
    p.total = 500;
    // The second argument is the offset where the run resumed and the third its batch. With 130
    // done and an offset of 120, this run has done 10; 380 books remain after the offset, but the
    // batch caps the total at 20, hence 50%.
    EXPECT_EQ(fill_rules::runNumbers(p, 120, 20), (fill_rules::RunNumbers{10, 20}));
    EXPECT_EQ(fill_rules::runPercent(fill_rules::runNumbers(p, 120, 20)), QStringLiteral("50%"));
    // With no offset and no batch, the core's own numbers pass through unchanged.
    EXPECT_EQ(fill_rules::runNumbers(p, 0, std::nullopt), (fill_rules::RunNumbers{130, 500}));
    p.total = 0;
    p.done = 0;
    // A total of zero gives a dash, so no percentage is worked out from a division by zero.
    EXPECT_EQ(fill_rules::runPercent(fill_rules::runNumbers(p, 0, std::nullopt)), QStringLiteral("—"));
    // Nothing left after the offset: the batch size stands for the total.
    p.total = 100;
    // Here done (0) and total (100) both lie below the offset of 120. The done count must stop at
    // 0 rather than go to -120.
    EXPECT_EQ(fill_rules::runNumbers(p, 120, 20), (fill_rules::RunNumbers{0, 20}));
}

TEST(CompletenessRulesTest, StripsFilterBarAndGrid) {
    using S = fill_rules::Strip;
    struct StripCase {
        fill_rules::StripInputs in;
        S strip;
    };
    // Several flags can be set at once, so the rows fix which one wins: running beats the no-ISBN
    // filter, that filter beats a resumable run, and a resumable run beats nothing left. A
    // completed run reads as finished while it has progress to show, and as all done when it has
    // none and nothing is left.
    const StripCase strips[] = {
        {{.running = true, .hasProgress = true, .noIsbnFilter = true}, S::running},
        {{.resumable = true, .hasProgress = true, .noIsbnFilter = true}, S::noIsbn},
        {{.resumable = true, .hasProgress = true, .nothingLeft = true}, S::resume},
        {{.completed = true, .hasProgress = true}, S::finished},
        {{.completed = true, .nothingLeft = true}, S::allDone},
        {{}, S::start},
    };
    for (const StripCase& c : strips) EXPECT_EQ(fill_rules::stripFor(c.in), c.strip);

    // Gaps in the summary alone do not bring up the bar; a non-zero second count does, with the
    // same gaps.
    EXPECT_FALSE(fill_rules::showsFilterBar({{QStringLiteral("summary"), 4}}, 0));
    EXPECT_TRUE(fill_rules::showsFilterBar({{QStringLiteral("summary"), 4}}, 2));
    // The ISBN gets no field pill here, although it has the highest count; the screen has a
    // separate "No ISBN" pill for it. Title, missing twice, comes before the cover, missing once.
    EXPECT_EQ(fill_rules::filterFields({{QStringLiteral("cover_url"), 1}, {QStringLiteral("isbn"), 3}, {QStringLiteral("title"), 2}}),
              (QList<QString>{QStringLiteral("title"), QStringLiteral("cover_url")}));

    struct GridCase {
        int width, columns;
        double card;
    };
    // The card width is what remains after 32 pixels of side margins and 16 pixels between
    // columns. For 400 wide and two columns that is (400 - 32 - 16) / 2 = 176; for 900 and three
    // columns, (900 - 32 - 32) / 3 = 836 / 3.
    const GridCase grids[] = {{900, 3, 836.0 / 3}, {700, 3, (668.0 - 32) / 3}, {400, 2, 176}, {300, 1, 268}};
    for (const GridCase& g : grids) {
        EXPECT_EQ(fill_rules::gridFor(g.width).columns, g.columns) << g.width;
        EXPECT_NEAR(fill_rules::gridFor(g.width).cardWidth, g.card, 0.01) << g.width;
    }
    // A timestamp is cut down to its day, and a string in another form comes back as it was.
    EXPECT_EQ(duplicate_rules::shortDate(QStringLiteral("2024-05-01T10:20:30Z")), QStringLiteral("2024-05-01"));
    EXPECT_EQ(duplicate_rules::shortDate(QStringLiteral("20240501")), QStringLiteral("20240501"));
}

// ---- Against the real core.

class CatalogueToolsScreensTest : public ::testing::Test {
protected:
    // The theme is applied to the whole QApplication, so it is put back after each test, including
    // one that an ASSERT ended early.
    void TearDown() override { shell_fakes::restoreAppearance(); }

    // Fills every field that the tests do not vary, so that the gaps of a book are exactly the
    // ones its caller asked for. A nullopt leaves the field out of the change, whereas a blank
    // string is sent as it is; the two cases are told apart later. The id of the created book must
    // be present, as it is dereferenced unchecked.
    QString addBook(const QString& title, std::optional<QString> isbn, std::optional<QString> publisher,
                    std::optional<QString> author = QStringLiteral("Someone")) {
        BookChanges b;
        b.title = title;
        if (isbn) b.isbn = std::optional<QString>(*isbn);
        if (publisher) b.publisher = std::optional<QString>(*publisher);
        if (author) b.author = std::optional<QString>(*author);
        b.summary = std::optional<QString>(QStringLiteral("A summary"));
        b.pageCount = std::optional<int>(200);
        b.publicationYear = std::optional<int>(1999);
        b.coverUrl = std::optional<QString>(QStringLiteral("http://127.0.0.1:9/x.jpg"));
        b.owned = true;
        const Book made = test_support::waitFor(_core.catalogue().createBook(b));
        return *made.id();
    }

    std::string publisherOf(const QString& id) {
        const Book book = test_support::waitFor(_core.catalogue().getBook(id));
        return book.publisher() ? book.publisher()->toStdString() : std::string("<none>");
    }

    // Gives null when no descendant has that name, which the tests use to check that a part was
    // not built. A hidden widget is still found, so a non-null result does not mean visible.
    template <typename T>
    static T* named(QWidget& root, const QString& name) {
        return root.findChild<T*>(name);
    }

    // Takes four pictures, two themes by two widths, with names such as name_dark_360. The screen
    // is left 360 wide and freshly refreshed, so callers look up its child widgets again
    // afterwards instead of keeping earlier pointers.
    static void shoot(QWidget& screen, const QString& name) {
        for (const char* theme : {"default", "dark"}) {
            applyThemeData(*qApp, buildThemeData(QLatin1String(theme), QColor()));
            for (int width : {900, 360}) {
                screen.resize(width, 900);
                // A new width or theme changes no data, so the refresh is forced by hand: one
                // screen has a direct call for it, the other is driven by its provider's change
                // signal. The casts let one helper serve both.
                if (auto* s = dynamic_cast<MetadataFillScreen*>(&screen)) s->rebuildNow();
                if (auto* d = dynamic_cast<DuplicateBooksScreen*>(&screen)) emit d->provider().changed();
                // Lets pending layout and paint events run before the picture is taken.
                QApplication::processEvents();
                EXPECT_FALSE(test_support::isBlank(
                    test_support::saveScreenshot(screen, QStringLiteral("%1_%2_%3").arg(name, QLatin1String(theme)).arg(width))));
            }
        }
        shell_fakes::restoreAppearance();
        screen.resize(360, 900);
        if (auto* s = dynamic_cast<MetadataFillScreen*>(&screen)) s->rebuildNow();
        if (auto* d = dynamic_cast<DuplicateBooksScreen*>(&screen)) emit d->provider().changed();
    }

    // GoogleTest builds a new fixture for each test, so every test gets its own backend and
    // navigator. Both outlive the providers and screens, which are locals of the test bodies.
    test_support::CatalogBackend _core{test_support::CatalogMode::Native};
    test_support::RecordingNavigator _navigator{QStringLiteral("/library-completeness")};
};

TEST_F(CatalogueToolsScreensTest, CompletenessCountsThenAFieldFilledAndUndoneToItsOldValue) {
    // Only one ISBN has an answer, so the run can change only that book; any other request,
    // whichever source it is meant for, gets a 404.
    FakeHttpServer source([](const FakeRequest& r) {
        if (r.target.contains(QStringLiteral("ISBN:9782070360024")))
            return FakeReply{200, R"({"ISBN:9782070360024": {"title": "L'Étranger", "publishers": ["Gallimard"]}})"};
        return FakeReply{404, "{}"};
    });
    QJsonObject urls;
    // All the sources share the one fake server, so its handler alone decides what each of them
    // returns.
    for (const char* name : {"inventaire", "openlibrary", "openlibrary_covers", "bnf", "google_books"})
        urls[QLatin1String(name)] = QStringLiteral("http://127.0.0.1:%1").arg(source.port());
    _core.setSourceUrls(urls);

    // Four owned books: one complete, one without publisher (blank, not absent), one without
    // ISBN, one without author.
    addBook(QStringLiteral("Complete"), QStringLiteral("9780441013593"), QStringLiteral("Ace"));
    // The three spaces matter at the end of the test: the undo must bring back this exact string,
    // not an empty or absent publisher.
    const QString stranger = addBook(QStringLiteral("L'Étranger"), QStringLiteral("9782070360024"), QStringLiteral("   "));
    addBook(QStringLiteral("No ISBN"), std::nullopt, QStringLiteral("Folio"));
    addBook(QStringLiteral("No author"), QStringLiteral("9780143039433"), QStringLiteral("Penguin"), std::nullopt);

    MetadataFillProvider::Timing timing;
    // A short polling interval keeps the waits on the run brief.
    timing.poll = std::chrono::milliseconds(20);
    // Declared before the screen, which is given a pointer to it, so that it is destroyed after
    // the screen.
    MetadataFillProvider fill(_core.backends().backup(), timing);
    MetadataFillScreen::Dependencies deps;
    deps.lists.fill = &fill;
    deps.lists.translate = test_support::english();
    deps.lists.openBook = [this](QString id) -> QCoro::Task<> {
        const QString location = QStringLiteral("/books/") + id;
        co_await _navigator.push(location, QVariant());
    };
    deps.navigator = &_navigator;
    deps.userLanguages = [] { return QStringList{QStringLiteral("fr")}; };
    int undoRunAsked = 0;
    // Counts the questions and answers no to each, so the undo of the whole run can be clicked
    // without taking effect.
    deps.lists.confirm = [&undoRunAsked](QWidget*, QString, QString, QString, QString, bool) -> QCoro::Task<bool> {
        ++undoRunAsked;
        co_return false;
    };
    MetadataFillScreen screen(deps);
    screen.resize(900, 900);
    screen.show();
    // The statistics and the books without author are awaited separately; the authors note checked
    // below depends on the second one. Only then is the screen rebuilt and read.
    ASSERT_TRUE(test_support::spinUntil([&] { return fill.stats().has_value() && fill.booksWithoutAuthor().has_value(); }));
    screen.rebuildNow();

    // What the core counts, as the screen shows it: 2 of 4 complete (the book without ISBN and
    // the one with a blank publisher are not; a missing author is a note, not a gap), and one
    // book with an ISBN left to complete.
    EXPECT_EQ(fill.stats()->ownedTotal, 4);
    EXPECT_EQ(fill.stats()->complete, 2);
    EXPECT_EQ(fill.stats()->incomplete, 2);
    EXPECT_EQ(fill.stats()->noIsbn, 1);
    // A publisher made only of spaces counts as a gap.
    EXPECT_EQ(fill.fieldGap(QStringLiteral("publisher")), 1);
    EXPECT_EQ(named<QLabel>(screen, QStringLiteral("completenessPercent"))->text(), QStringLiteral("50%"));
    // The missing ISBN is not among the empty fields, which leaves just the blank publisher.
    EXPECT_EQ(named<QLabel>(screen, QStringLiteral("completenessSubtitle"))->text(), QStringLiteral("1 empty fields across your books"));
    ASSERT_NE(named<QPushButton>(screen, QStringLiteral("completenessStartButton")), nullptr);
    // Two books are incomplete, but the one without ISBN cannot be looked up, so one is left for
    // the run.
    EXPECT_EQ(named<QPushButton>(screen, QStringLiteral("completenessStartButton"))->text(), QStringLiteral("Complete 1 books"));
    // With a single book left, no batch size lies below the remaining count, so there is nothing
    // to choose.
    EXPECT_EQ(named<QWidget>(screen, QStringLiteral("completenessBatchSelector")), nullptr);
    auto* tabs = named<QTabBar>(screen, QStringLiteral("completenessTabs"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("To do (2)"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Recent (0)"));
    ASSERT_NE(named<QPushButton>(screen, QStringLiteral("filterPill_publisher")), nullptr);
    EXPECT_EQ(named<QPushButton>(screen, QStringLiteral("filterPill_publisher"))->text(), QStringLiteral("Publisher (1)"));
    EXPECT_EQ(named<QPushButton>(screen, QStringLiteral("filterPill_no_isbn"))->text(), QStringLiteral("No ISBN (1)"));
    EXPECT_TRUE(named<QWidget>(screen, QStringLiteral("authorsNote")) != nullptr);
    CompletenessCardView* todo = screen.lists()->cardView();
    ASSERT_NE(todo, nullptr);
    test_support::checkModel(todo->cardModel());
    ASSERT_EQ(todo->cardModel()->rowCount(), 2);
    // The book without ISBN carries the warning chip first.
    for (int row = 0; row < 2; ++row) {
        // The order of the two cards is not assumed; the book without ISBN is recognised by its
        // title.
        const CompletenessCard& card = todo->cardModel()->card(row);
        ASSERT_FALSE(card.chips.isEmpty());
        EXPECT_EQ(todo->cardModel()->index(row).data(Qt::AccessibleTextRole).toString(), card.title);
        if (card.title == QLatin1String("No ISBN")) EXPECT_EQ(card.chips.front().style, completeness_parts::ChipStyle::warning);
    }
    // Opening a book goes to its page: by the keyboard, then by a click.
    QApplication::processEvents();
    todo->setFocus(Qt::TabFocusReason);
    todo->setCurrentIndex(todo->cardModel()->index(0));
    QTest::keyClick(todo, Qt::Key_Return);
    ASSERT_TRUE(test_support::spinUntil([&] { return !_navigator.pushed.isEmpty(); }));
    EXPECT_TRUE(_navigator.pushed.front().startsWith(QStringLiteral("/books/")));
    // Emptied so that the next wait can only be met by the click, not by the entry the keyboard
    // left.
    _navigator.pushed.clear();
    QApplication::processEvents();
    screen.rebuildNow();
    // Fetched again after the rebuild, which may have replaced the view.
    todo = screen.lists()->cardView();
    ASSERT_NE(todo, nullptr);
    // An item view takes its mouse events through its viewport, so the click is sent there and not
    // to the view itself.
    QTest::mouseClick(todo->viewport(), Qt::LeftButton, {}, todo->cardRect(0).center());
    ASSERT_TRUE(test_support::spinUntil([&] { return !_navigator.pushed.isEmpty(); }));
    EXPECT_TRUE(_navigator.pushed.front().startsWith(QStringLiteral("/books/")));
    shoot(screen, QStringLiteral("completeness_todo"));

    // The publisher scope: the run fills it for the one book that lacks it.
    named<QPushButton>(screen, QStringLiteral("filterPill_publisher"))->click();
    // Choosing the filter leads to a new count for that field alone, and the start label needs it:
    // before it is in, the label has no number.
    ASSERT_TRUE(test_support::spinUntil([&] { return fill.scopedProcessableCount() == 1; }));
    screen.rebuildNow();
    auto* start = named<QPushButton>(screen, QStringLiteral("completenessStartButton"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->text(), QStringLiteral("Complete Publisher for 1 books"));
    // The one book in scope is below the smallest batch size, so the run starts without a limit.
    EXPECT_FALSE(screen.startBatch().has_value());
    start->click();
    // Completion alone is not enough to go on: polling must have ended and the batch must be
    // known, because the undo of the run, checked below, concerns that batch.
    ASSERT_TRUE(test_support::spinUntil([&] { return fill.isCompleted() && !fill.isPolling() && fill.lastBatch().has_value(); }));
    screen.rebuildNow();
    EXPECT_EQ(publisherOf(stranger), "Gallimard");

    // The finished run, the recent card and its changes sheet; the first field's undo puts the
    // blank back exactly.
    screen.setTab(1);
    CompletenessCardView* cards = screen.lists()->cardView();
    ASSERT_NE(cards, nullptr);
    ASSERT_EQ(cards->cardModel()->rowCount(), 1);
    EXPECT_TRUE(cards->cardModel()->card(0).recent);
    EXPECT_FALSE(cards->cardModel()->card(0).batchId.isEmpty());
    // Tab goes from the card to its undo button.
    QApplication::processEvents();
    ASSERT_TRUE(cards->isVisible());
    // The card and its undo button are parts inside one widget, so Tab and Backtab are sent to the
    // same view and only its focused part moves.
    cards->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(cards->focusedPart(), CompletenessCardView::Part::Card);
    QTest::keyClick(cards, Qt::Key_Tab);
    EXPECT_EQ(cards->focusedPart(), CompletenessCardView::Part::Undo);
    QTest::keyClick(cards, Qt::Key_Backtab);
    EXPECT_EQ(cards->focusedPart(), CompletenessCardView::Part::Card);
    ASSERT_NE(named<QPushButton>(screen, QStringLiteral("undoRunButton")), nullptr);
    // The undo of the run asks first; a cancel undoes nothing.
    named<QPushButton>(screen, QStringLiteral("undoRunButton"))->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return undoRunAsked == 1; }));
    // Gives the handler time to resume after the refusal; an undo started by mistake would then
    // show in the two checks that follow.
    QApplication::processEvents();
    EXPECT_TRUE(fill.lastBatch().has_value());
    EXPECT_EQ(publisherOf(stranger), "Gallimard");
    shoot(screen, QStringLiteral("completeness_recent"));
    cards = screen.lists()->cardView();
    // Aims near the top left corner to hit the body of the card, since a click on its undo button
    // would not open the sheet.
    QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, cards->cardRect(0).topLeft() + QPoint(20, 20));
    auto* sheet = screen.window()->findChild<FillChangesSheet*>();
    ASSERT_NE(sheet, nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(screen, QStringLiteral("completeness_changes_sheet"))));
    const auto& fields = fill.recent().front().fields;
    auto publisherChange = std::find_if(fields.begin(), fields.end(), [](const auto& f) { return f.field == "publisher"; });
    ASSERT_NE(publisherChange, fields.end());
    // The id is copied before the click, because the undo alters the recent list that the iterator
    // points into.
    const int64_t journalId = publisherChange->journalId;
    // Each undo button is named after its journal entry, so the right one is found whatever the
    // order of the changes.
    auto* undo = sheet->findChild<QToolButton*>(QStringLiteral("changeUndo_%1").arg(journalId));
    ASSERT_NE(undo, nullptr);
    undo->click();
    // Two outcomes count as done: the whole entry is gone because this was its last change, or the
    // entry remains without its publisher change.
    ASSERT_TRUE(test_support::spinUntil([&] {
        const auto& recent = fill.recent();
        return recent.empty() || std::none_of(recent.front().fields.begin(), recent.front().fields.end(),
                                              [](const auto& f) { return f.field == "publisher"; });
    }));
    EXPECT_EQ(publisherOf(stranger), "   ");
    // The sheet can report everything undone only if the run changed nothing else, so this is
    // checked just in that case.
    if (fill.recent().empty()) {
        ASSERT_TRUE(test_support::spinUntil([&] { return sheet->allUndone(); }));
    }
    // Undoing the same change again finds nothing and says nothing.
    const QString again = test_support::waitFor(fill.undoField(journalId));
    EXPECT_EQ(again, QStringLiteral("not_found"));
    // Runs what is still queued while the screen and the provider exist; both go away at the end
    // of this scope.
    QApplication::processEvents();
}

// A source that takes the request and never answers holds the run: the running strip shows
// where it stands, and its stop button ends it.
TEST_F(CatalogueToolsScreensTest, ARunningRunShowsItsProgressAndItsStopEndsIt) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // The accepted sockets are kept for two reasons: a non-empty list proves that the core is
    // really waiting on a source, and they are aborted later to release that wait.
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection()) held.append(s);
    });
    QJsonObject urls;
    for (const char* name : {"inventaire", "openlibrary", "openlibrary_covers", "bnf", "google_books"})
        urls[QLatin1String(name)] = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    _core.setSourceUrls(urls);
    // Both books have an ISBN and no publisher, so both belong to the run and its total is 2.
    for (const char* isbn : {"9782070360024", "9780441013593"}) addBook(QStringLiteral("Book %1").arg(QLatin1String(isbn)), QLatin1String(isbn), QString());

    MetadataFillProvider::Timing timing;
    timing.poll = std::chrono::milliseconds(20);
    MetadataFillProvider fill(_core.backends().backup(), timing);
    MetadataFillScreen::Dependencies deps;
    deps.lists.fill = &fill;
    deps.lists.translate = test_support::english();
    deps.navigator = &_navigator;
    MetadataFillScreen screen(deps);
    screen.resize(360, 800);
    screen.show();
    ASSERT_TRUE(test_support::spinUntil([&] { return fill.stats().has_value(); }));
    screen.rebuildNow();
    named<QPushButton>(screen, QStringLiteral("completenessStartButton"))->click();
    // Waits for a request to have reached the silent server as well, so the strip is read while
    // the first book is truly held and the count is still 0.
    ASSERT_TRUE(test_support::spinUntil([&] { return fill.isRunning() && !held.isEmpty(); }));
    screen.rebuildNow();
    ASSERT_NE(named<QWidget>(screen, QStringLiteral("runningStrip")), nullptr);
    EXPECT_TRUE(named<QLabel>(screen, QStringLiteral("runningCount"))->text().startsWith(QStringLiteral("0 of 2 books")));
    EXPECT_EQ(named<QLabel>(screen, QStringLiteral("runningPercent"))->text(), QStringLiteral("0%"));
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(screen, QStringLiteral("completeness_running_narrow"))));

    named<QToolButton>(screen, QStringLiteral("completenessCancelButton"))->click();
    // The stop must take effect in the provider while the source is still hanging; the connections
    // are dropped only afterwards.
    ASSERT_TRUE(test_support::spinUntil([&] { return !fill.isRunning() && !fill.isPolling(); }));
    for (QTcpSocket* s : held) s->abort();
    screen.rebuildNow();
    EXPECT_EQ(named<QWidget>(screen, QStringLiteral("runningStrip")), nullptr);
    EXPECT_NE(named<QPushButton>(screen, QStringLiteral("completenessStartButton")), nullptr);
    // The core winds the run down before the next test's database.
    ASSERT_TRUE(test_support::spinUntil([&] {
        test_support::waitFor(fill.refreshProgress());
        return fill.progress() && fill.progress()->status != "running";
    }));
}

TEST_F(CatalogueToolsScreensTest, ThreeDuplicatesMergedKeepTheirCopiesLoansNotesAndSale) {
    const QString isbn = QStringLiteral("9782070360024");
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        // No second book of an ISBN is ever created: duplicates come from edits and merged files.
        ids << addBook(QStringLiteral("L'Étranger"), std::nullopt, QStringLiteral("Gallimard"));
        // The change sets the ISBN alone.
        BookChanges sameIsbn;
        sameIsbn.isbn = std::optional<QString>(isbn);
        test_support::waitFor(_core.catalogue().updateBook(ids.last(), sameIsbn));
    }
    CatalogueBackend& catalogue = _core.catalogue();
    LendingBackend& lending = _core.lending();
    Contact::Fields friendFields;
    friendFields.name = QStringLiteral("Camille");
    const Contact camille = test_support::waitFor(lending.createContact(Contact(friendFields)));
    QStringList copyIds;
    for (const QString& id : ids) {
        // Whether creating an owned book also creates a copy is not assumed: one is added only if
        // there is none. Either way copyIds keeps the order of ids, which the loan and the sale
        // below rely on.
        QList<Copy> copies = test_support::waitFor(catalogue.getBookCopies(id));
        if (copies.isEmpty()) {
            CopyChanges c;
            c.bookId = id;
            copies << test_support::waitFor(catalogue.createCopy(c));
        }
        copyIds << *copies.front().id();
        // The book's id in the text makes the three notes differ, so they cannot pass for copies
        // of one another.
        test_support::waitFor(catalogue.createBookNote(id, QStringLiteral("note of ") + id, std::nullopt));
    }
    NewLoan loan;
    // The loan is on the second book's copy and the sale on the third's. Only one book survives
    // the merge, so at least one of the two must move over from a book that disappears.
    loan.copyId = copyIds[1];
    loan.contactId = *camille.id();
    loan.loanDate = QStringLiteral("2026-01-02");
    loan.dueDate = QStringLiteral("2026-02-02");
    const QString loanId = test_support::waitFor(lending.createLoan(loan));
    test_support::waitFor(lending.recordSale(copyIds[2], 7.5, std::nullopt, std::nullopt));

    DuplicateBooksScreen::Dependencies deps;
    deps.backup = &_core.backends().backup();
    deps.navigator = &_navigator;
    deps.translate = test_support::english();
    int asked = 0;
    deps.confirm = [&asked](QWidget*, QString, QString body, QString, QString, bool) -> QCoro::Task<bool> {
        ++asked;
        // EXPECT is used because ASSERT contains a plain return, which a coroutine does not allow.
        EXPECT_TRUE(body.contains(QStringLiteral("books will be merged"))) << body.toStdString();
        co_return true;
    };
    DuplicateBooksScreen screen(deps);
    screen.resize(900, 700);
    screen.show();
    ASSERT_TRUE(test_support::spinUntil([&] { return !screen.provider().loading() && screen.provider().scan(); }));
    ASSERT_EQ(screen.provider().scan()->certainGroups.size(), 1u);
    // One book of the group is the one to keep and the other two are to be merged into it; the
    // screen shows a line for each of the three.
    EXPECT_EQ(screen.provider().scan()->certainGroups[0].others.size(), 2u);
    auto lines = screen.findChildren<QLabel*>(QStringLiteral("duplicateLine"));
    EXPECT_EQ(lines.size(), 3);
    shoot(screen, QStringLiteral("duplicates_found"));

    named<QPushButton>(screen, QStringLiteral("duplicatesMergeAll"))->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return screen.provider().lastReport().has_value() && !screen.provider().merging(); }));
    EXPECT_EQ(asked, 1);
    // Counts the books merged away, not the one kept: 3 - 1 = 2.
    EXPECT_EQ(screen.provider().lastReport()->books, 2u);
    EXPECT_FALSE(screen.provider().hasAnything());
    ASSERT_NE(named<QLabel>(screen, QStringLiteral("duplicatesReportText")), nullptr);
    EXPECT_NE(named<QLabel>(screen, QStringLiteral("duplicatesNone")), nullptr);
    shoot(screen, QStringLiteral("duplicates_merged"));

    // One book left, holding the three copies, the loan, the three notes and the sale.
    const QList<Book> books = test_support::waitFor(catalogue.getBooks());
    ASSERT_EQ(books.size(), 1);
    const QString kept = *books.front().id();
    const QList<Copy> copies = test_support::waitFor(catalogue.getBookCopies(kept));
    QStringList keptCopies;
    for (const Copy& c : copies) keptCopies << *c.id();
    // Compares ids and not just a number, so copies recreated under new ids would fail here.
    for (const QString& c : copyIds) EXPECT_TRUE(keptCopies.contains(c)) << c.toStdString();
    EXPECT_EQ(test_support::waitFor(catalogue.getBookNotes(kept)).size(), 3u);
    const QList<Loan> loans = test_support::waitFor(lending.getLoans(std::nullopt));
    ASSERT_EQ(loans.size(), 1);
    // The same id shows that the loan itself was kept, not replaced by a new one.
    EXPECT_EQ(loans.front().id().value_or(QString()).toStdString(), loanId.toStdString());
    EXPECT_EQ(test_support::waitFor(lending.getSalesStatistics()).salesCount, 1);
}

// ---- The dashboard's way in.

using test_support::spinUntil;

// Runs the whole application. The tests add their books before openDashboard, so that the
// statistics it waits for include them.
class DashboardCompletenessTest : public startup_test::NativeAppTest {
protected:
    // A book that is not complete still has its ISBN and author; it lacks the publisher, summary,
    // page count, year and cover.
    void addBook(const char* title, bool complete) {
        BookChanges b;
        b.title = QString::fromUtf8(title);
        b.owned = true;
        b.author = std::optional<QString>(QStringLiteral("Someone"));
        // One ISBN per book: the library holds no two books of one ISBN.
        static const QStringList isbns = {QStringLiteral("9780441013593"), QStringLiteral("9780140449136"),
                                          QStringLiteral("9780261103573"), QStringLiteral("9782070360024")};
        // The index wraps after four books, so a fifth one in the same test would repeat the first
        // ISBN. The counter starts again from 0 with each test's fixture.
        b.isbn = std::optional<QString>(isbns.at(_added++ % isbns.size()));
        if (complete) {
            b.publisher = std::optional<QString>(QStringLiteral("Ace"));
            b.summary = std::optional<QString>(QStringLiteral("A summary"));
            b.pageCount = std::optional<int>(200);
            b.publicationYear = std::optional<int>(1999);
            b.coverUrl = std::optional<QString>(QStringLiteral("http://127.0.0.1:9/x.jpg"));
        }
        test_support::waitFor(_root->context().backends().catalogue().createBook(b));
    }
    int _added = 0;

    // The card of the dashboard page shown, once the statistics are in.
    DashboardCompletenessCard* openDashboard() {
        _root->window()->resize(1000, 760);
        _root->start(QStringLiteral("/dashboard"));
        Router& router = _root->router();
        DashboardCompletenessCard* card = nullptr;
        // Looks up the card anew on each turn, and only once the route is the dashboard and a
        // screen exists to search in.
        if (!spinUntil([&] {
                card = router.location() == QLatin1String("/dashboard") && router.currentScreen()
                           ? router.currentScreen()->findChild<DashboardCompletenessCard*>()
                           : nullptr;
                return card != nullptr;
            }))
            return nullptr;
        if (card) spinUntil([&] { return _root->context().metadataFill().stats().has_value(); });
        QApplication::processEvents();
        return card;
    }

    // Expected texts come from the English translations by key, so a change of wording does not
    // break the tests.
    QString text(const char* key) { return TranslationService::translateByLocale(QStringLiteral("en"), QString::fromLatin1(key)); }
};

TEST_F(DashboardCompletenessTest, BooksLackingDataShowTheCardWhichOpensTheCompletenessPage) {
    addBook("Complete", true);
    addBook("Bare one", false);
    addBook("Bare two", false);
    addBook("Complete too", true);
    DashboardCompletenessCard* card = openDashboard();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(spinUntil([&] { return card->isVisible(); }));
    EXPECT_EQ(card->findChild<QLabel*>("dashboardCompletenessTitle")->text(), text("completeness_card_title"));
    // Two of the four books are bare, which gives a count of 2 in the subtitle and 50% complete.
    EXPECT_EQ(card->findChild<QLabel*>("dashboardCompletenessSubtitle")->text(),
              text("completeness_card_subtitle").replace(QStringLiteral("{count}"), QStringLiteral("2")));
    EXPECT_EQ(card->findChild<QLabel*>("dashboardCompletenessPercent")->text(), QStringLiteral("50%"));
    auto* bar = card->findChild<QProgressBar*>("dashboardCompletenessBar");
    // Compared with half the maximum, so the test does not depend on the scale of the bar.
    EXPECT_EQ(bar->value(), bar->maximum() / 2);
    EXPECT_EQ(card->accessibleName(), text("completeness_percent_label").replace(QStringLiteral("{percent}"), QStringLiteral("50")));
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*_root->window(), QStringLiteral("dashboard_completeness_card"))));

    // A click opens the page; back, Enter on the focused card does too.
    Router& router = _root->router();
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<MetadataFillScreen*>(router.currentScreen()) != nullptr; }));
    EXPECT_EQ(router.location(), QStringLiteral("/library-completeness"));
    router.pop();
    ASSERT_TRUE(spinUntil([&] { return router.location() == QLatin1String("/dashboard"); }));
    // The earlier pointer is not used again after coming back: the card is searched for in the
    // current screen and must be visible before it can take the focus.
    ASSERT_TRUE(spinUntil([&] {
        card = router.currentScreen()->findChild<DashboardCompletenessCard*>();
        return card && card->isVisible();
    }));
    card->setFocus(Qt::TabFocusReason);
    QTest::keyClick(card, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<MetadataFillScreen*>(router.currentScreen()) != nullptr; }));
}

TEST_F(DashboardCompletenessTest, NothingLeftToCompleteShowsNoCard) {
    addBook("Complete", true);
    DashboardCompletenessCard* card = openDashboard();
    // The card exists even with nothing to complete; it is only kept hidden.
    ASSERT_NE(card, nullptr);
    // Without this check the card could be hidden merely because the statistics had not arrived
    // yet.
    ASSERT_TRUE(_root->context().metadataFill().stats().has_value());
    EXPECT_EQ(_root->context().metadataFill().stats()->incomplete, 0);
    EXPECT_FALSE(card->isVisible());
}

}  // namespace
