// The book's page: the primary-action rule, the section rules, status changes stored in the real
// core with scripted answers to the date sheet, the stars (taps, keys, the accessible slider and
// the rollback of a refused rating), the clamped summary, stale loads, and screenshots.

#include <deque>

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QTest>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include "catalog_backends.h"
#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "backends/http_catalogue_backend.h"
#include "corewire/records/core_book.h"
#include "fake_http_server.h"
#include "backends/backend_error.h"
#include "backends/lending_backend.h"
#include "forwarding_backends.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/contact.h"
#include "models/copy.h"
#include "platform/preferences_store.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/book_details/book_details_rules.h"
#include "screens/book_details/book_details_screen.h"
#include "screens/book_details/book_primary_action.h"
#include "screens/book_details/rating_format.h"
#include "screens/book_details/star_rating_widget.h"
#include "services/api_service.h"
#include "services/ffi_service.h"
#include "services/translation_service.h"
#include "support/english_texts.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "support/recording_navigator.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/language_constants.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace {

using test_support::spinUntil;
using PillKind = book_details_rules::TaxonomyPill::Kind;

using test_support::english;

// ---- Pure rules

TEST(BookPrimaryActionTest, FirstRuleThatAppliesWins) {
    struct Case {
        bool onLoan, owned;
        std::optional<QString> status;
        BookPrimaryAction expected;
    };
    // The loan rows pair the flag with statuses that would choose something else alone: "read" on
    // an owned book gives none in a later row, yet with a loan it gives giveBack. In the same way
    // "wanting" gives acquire for a book not owned and none for an owned one.
    const Case cases[] = {
        {true, true, QStringLiteral("read"), BookPrimaryAction::giveBack},
        {true, false, QStringLiteral("reading"), BookPrimaryAction::giveBack},
        {true, false, std::nullopt, BookPrimaryAction::giveBack},
        {false, true, QStringLiteral("reading"), BookPrimaryAction::markFinished},
        {false, false, QStringLiteral("reading"), BookPrimaryAction::markFinished},
        {false, false, QStringLiteral("wanting"), BookPrimaryAction::acquire},
        {false, true, QStringLiteral("wanting"), BookPrimaryAction::none},
        {false, true, std::nullopt, BookPrimaryAction::startReading},
        {false, true, QString(), BookPrimaryAction::startReading},
        {false, false, QStringLiteral("to_read"), BookPrimaryAction::startReading},
        {false, true, QStringLiteral("read"), BookPrimaryAction::none},
        {false, true, QStringLiteral("abandoned"), BookPrimaryAction::none},
        {false, true, QStringLiteral("checked_out"), BookPrimaryAction::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(primaryActionForBook(c.onLoan, c.owned, c.status), c.expected)
            << c.onLoan << c.owned << c.status.value_or(QStringLiteral("<none>")).toStdString();
    }
}

// The source defaults to a plain manual collection. The favourites case passes its own source,
// which makes the pill ignore the stored name.
Collection collection(const QString& id, const QString& name, const QString& source = QStringLiteral("manual")) {
    return Collection({.id = id, .name = name, .source = source});
}

TEST(BookDetailsRulesTest, TaxonomyPillsStopAtSixAndCountTheRest) {
    struct Case {
        int subjects, collections;
        int subjectPills, collectionPills;
        QString more;  // "" for no last pill
    };
    // Six places are filled with subjects first, then collections, and what is left over is
    // counted. With 4 subjects and 3 collections, 4 + 2 pills fit and one collection remains,
    // hence "+1". With 8 and 2, the subjects take all six places, and 2 subjects plus 2
    // collections make "+4".
    const Case cases[] = {
        {4, 3, 4, 2, QStringLiteral("+1")},
        {8, 0, 6, 0, QStringLiteral("+2")},
        {8, 2, 6, 0, QStringLiteral("+4")},
        {2, 2, 2, 2, QString()},
        {0, 0, 0, 0, QString()},
    };
    for (const Case& c : cases) {
        QStringList subjects;
        for (int i = 0; i < c.subjects; ++i) subjects << QStringLiteral("s%1").arg(i);
        QList<Collection> collections;
        for (int i = 0; i < c.collections; ++i) collections << collection(QStringLiteral("c%1").arg(i), QStringLiteral("C%1").arg(i));
        const auto pills = book_details_rules::taxonomyPills(subjects, collections, english());
        int s = 0, k = 0;
        // Stays empty when there is no last pill, which is what the rows with an empty text
        // compare against.
        QString more;
        for (const auto& p : pills) {
            if (p.kind == PillKind::subject) ++s;
            if (p.kind == PillKind::collection) ++k;
            if (p.kind == PillKind::more) more = p.text;
        }
        EXPECT_EQ(s, c.subjectPills) << c.subjects << "/" << c.collections;
        EXPECT_EQ(k, c.collectionPills) << c.subjects << "/" << c.collections;
        EXPECT_EQ(more, c.more) << c.subjects << "/" << c.collections;
    }
    // The stored name of the favourites collection is an internal marker, so the pill has to show
    // the translated name in its place.
    const auto pills = book_details_rules::taxonomyPills({}, {collection("f", "__favorites__", "favorites")}, english());
    ASSERT_EQ(pills.size(), 1);
    EXPECT_EQ(pills[0].text, english()(QStringLiteral("favorites_collection_name")));
}

// A null price gives a copy without a price, which the rule must treat differently from a copy
// that has a real one.
Copy pricedCopy(std::optional<double> price) { return Copy({.bookId = QStringLiteral("b"), .price = price}); }

TEST(BookDetailsRulesTest, PriceBlockOverCopiesElseTheBook) {
    struct Case {
        QList<std::optional<double>> copies;
        std::optional<double> book;
        std::optional<QString> expected;
    };
    // Copies with a price win over the book: 12.5, 8.0 and 12.5 give the lowest and highest, and
    // the book's 30.0 is ignored. Equal prices collapse to a single amount. Null and 0.0 both
    // count as no price, so {null, 0.0} falls back to the book, whose own 0.0 again gives no text.
    const Case cases[] = {
        {{12.5, 8.0, 12.5}, 30.0, QStringLiteral("8.00 - 12.50 EUR")},
        {{7.0, 7.0}, std::nullopt, QStringLiteral("7.00 EUR")},
        {{std::nullopt, 0.0}, 0.0, std::nullopt},
        {{std::nullopt}, 9.9, QStringLiteral("9.90 EUR")},
        {{}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        QList<Copy> copies;
        for (const auto& p : c.copies) copies << pricedCopy(p);
        EXPECT_EQ(book_details_rules::priceText(copies, c.book, QStringLiteral("EUR")), c.expected);
    }
}

TEST(BookDetailsRulesTest, DateCellsFollowTheStatusAndFallbacksRead) {
    const QDateTime start(QDate(2024, 3, 5), QTime(9, 0));
    const QDateTime end(QDate(2024, 12, 25), QTime(9, 0));
    struct Case {
        const char* status;
        QStringList captions;
    };
    // Each row builds a book holding both dates, so the cells that appear depend on the status
    // alone. A "to_read" book shows neither date although both are stored.
    const Case cases[] = {{"reading", {"started_on"}}, {"read", {"started_on", "finished_on"}}, {"to_read", {}}};
    for (const Case& c : cases) {
        const Book book({.title = "T", .readingStatus = QString::fromUtf8(c.status), .finishedReadingAt = end, .startedReadingAt = start});
        QStringList captions;
        for (const auto& cell : book_details_rules::readingDateCells(book, QLocale(QStringLiteral("en_US")))) captions << cell.captionKey;
        EXPECT_EQ(captions, c.captions) << c.status;
    }
    EXPECT_EQ(book_details_rules::formatDate(start, QLocale(QStringLiteral("en_US"))), QStringLiteral("Mar 5, 2024"));
    EXPECT_EQ(book_details_rules::formatDate(start, QLocale(QStringLiteral("fr_FR"))), QStringLiteral("5 mars 2024"));
    const TranslateFn t = english();
    // A status without a text of its own is shown in capitals with the underscore turned into a
    // space. "loaned" borrows the availability text, and a missing status becomes a dash.
    EXPECT_EQ(book_details_rules::translateStatus(t, QStringLiteral("checked_out")), QStringLiteral("CHECKED OUT"));
    EXPECT_EQ(book_details_rules::translateStatus(t, QStringLiteral("loaned")), t(QStringLiteral("availability_loaned")));
    EXPECT_EQ(book_details_rules::translateStatus(t, std::nullopt), QStringLiteral("-"));
}

// Ratings arrive here already in stars, not in the stored half-star units. The decimal sign
// follows the language, and a whole number drops its fraction, so 0.0 reads "0".
TEST(RatingFormatTest, WholeStarsWithoutFractionHalfStarsInTheLocalesWay) {
    EXPECT_EQ(formatStarRating(QStringLiteral("en"), 3.0), QStringLiteral("3"));
    EXPECT_EQ(formatStarRating(QStringLiteral("en"), 3.5), QStringLiteral("3.5"));
    EXPECT_EQ(formatStarRating(QStringLiteral("fr"), 3.5), QStringLiteral("3,5"));
    EXPECT_EQ(formatStarRating(QStringLiteral("fr"), 0.0), QStringLiteral("0"));
}

// ---- Stars

TEST(StarRatingWidgetTest, StarsTapsKeysAndTheAccessibleSlider) {
    struct Shown {
        std::optional<int> rating;
        QStringList icons;
    };
    const QString full = QStringLiteral("star_rounded"), half = QStringLiteral("star_half_rounded"),
                  empty = QStringLiteral("star_outline_rounded");
    // A rating counts half stars from 0 to 10. Seven is therefore three full stars, one half and
    // one empty, while no rating draws five empty stars.
    const Shown shown[] = {{7, {full, full, full, half, empty}},
                           {10, {full, full, full, full, full}},
                           {std::nullopt, {empty, empty, empty, empty, empty}}};
    for (const Shown& s : shown) {
        QStringList icons;
        for (int i = 1; i <= 5; ++i) icons << StarRatingWidget::starIcon(s.rating, i);
        EXPECT_EQ(icons, s.icons);
    }
    // Star 3 stands for 6 half stars. Tapping it when the rating is already 6 clears the rating,
    // but on 7 it is a different value and sets 6.
    EXPECT_EQ(StarRatingWidget::ratingForTap(6, 3), std::nullopt);
    EXPECT_EQ(StarRatingWidget::ratingForTap(7, 3), 6);

    StarRatingWidget stars(english(), QStringLiteral("en"));
    stars.resize(stars.sizeHint());
    // The outer optional tells whether the callback ran at all, the inner one carries the rating
    // it reported. A cleared rating is thus a filled outer optional with nothing inside.
    std::optional<std::optional<int>> got;
    // The callback records the value and does not feed it back through setRating, so the widget
    // keeps its old rating after a report. The later steps depend on this.
    stars.setOnRating([&](std::optional<int> r) { got = r; });
    stars.setRating(1);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&stars);
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->role(), QAccessible::Slider);
    // A screen reader meets a single slider, not five separate stars, so the widget must expose no
    // children.
    EXPECT_EQ(a11y->childCount(), 0);
    EXPECT_EQ(a11y->text(QAccessible::Value), QStringLiteral("0.5"));
    EXPECT_TRUE(a11y->text(QAccessible::Name).contains(QStringLiteral("0.5")));
    ASSERT_NE(a11y->valueInterface(), nullptr);
    QAccessibleActionInterface* actions = a11y->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::decreaseAction()));
    // Asked through the accessibility interface as a screen reader would. From 1 a whole star down
    // would go below the range, so the value stops at 0, which is a rating and not the same as
    // having none.
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, 0) << "a decrease on 1 sets 0, not none";
    stars.setRating(0);
    // At either end of the range the action that would leave it is withdrawn: no decrease on 0 and
    // no increase on 10.
    EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::decreaseAction()));
    stars.setRating(10);
    EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
    stars.setRating(4);
    // The description names the value the action leads to: 4 half stars plus one whole star is 6,
    // which reads "3".
    EXPECT_EQ(actions->localizedActionDescription(QAccessibleActionInterface::increaseAction()), QStringLiteral("3"));

    // Keyboard: right steps up by one star; a tap on the current star clears.
    got.reset();
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&stars, &right);
    // The rating was last set to 4, so one star up reports 6. The widget itself still stands at 4
    // afterwards.
    EXPECT_EQ(got, std::optional<std::optional<int>>(6));
    got.reset();
    // One and a half target widths from the left is the middle of the second star, which stands
    // for 4. This equals the rating still held by the widget, so the tap counts as one on the
    // current star.
    const QPointF second(StarRatingWidget::kTarget * 1.5, stars.height() / 2.0);
    QMouseEvent release(QEvent::MouseButtonRelease, second, stars.mapToGlobal(second), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&stars, &release);
    // in_place builds a filled outer optional around an empty inner one. A plain nullopt would
    // build an empty outer optional, which here means that the callback never ran.
    EXPECT_EQ(got, std::optional<std::optional<int>>(std::in_place, std::nullopt));
}

TEST(BookRatingRowTest, PageCountGoesUnderTheStarsOnANarrowRow) {
    BookRatingRow row(english(), QStringLiteral("en"));
    // Rating 6 and 320 pages. The row needs a page count to have anything to move below the stars.
    row.setValues(6, 320);
    row.resize(360, 120);
    row.show();
    QApplication::processEvents();
    EXPECT_TRUE(row.stacked());
    row.resize(420, 120);
    // The resize reaches the layout through the event loop, so the events have to run before
    // stacked() is read.
    QApplication::processEvents();
    EXPECT_FALSE(row.stacked());
    row.setValues(6, std::nullopt);
    row.resize(300, 120);
    QApplication::processEvents();
    // Without a page count nothing can go under the stars, so the row stays unstacked even at 300,
    // narrower than the width that stacked it before.
    EXPECT_FALSE(row.stacked());
}

// ---- Summary

TEST(ClampedSummaryTest, ClampsToFourLinesAtANarrowWidthOnly) {
    QString text;
    for (int i = 0; i < 10; ++i) text += QStringLiteral("A sentence of the summary that takes room. ");
    struct Case {
        int width;
        bool clamps;
    };
    // The same text is measured at two widths: at 220 it wraps well past the limit, at 4000 it
    // fits, so the text length alone does not decide the clamping.
    const Case cases[] = {{220, true}, {4000, false}};
    for (const Case& c : cases) {
        ClampedSummary summary(text, false, english());
        // The height is taken from heightForWidth before showing, so the widget gets the room it
        // asks for at this width and the line counts are not a result of squeezing.
        summary.resize(c.width, summary.heightForWidth(c.width));
        summary.show();
        QApplication::processEvents();
        EXPECT_EQ(summary.clamps(), c.clamps) << c.width;
        EXPECT_EQ(summary.toggle()->isVisible(), c.clamps) << c.width;
        if (!c.clamps) {
            // Unclamped, the widget must show as many lines as the text takes at this width. The
            // toggle steps below do not apply, since there is no visible toggle.
            EXPECT_EQ(summary.shownLines(), summary.linesAt(c.width));
            continue;
        }
        EXPECT_EQ(summary.shownLines(), ClampedSummary::kMaxLines);
        EXPECT_EQ(summary.toggle()->text(), english()(QStringLiteral("read_more")));
        // The collapsed height is kept so that the click can be shown to enlarge the widget
        // itself. Without the growth the extra lines would have no room in the page.
        const int collapsed = summary.heightForWidth(c.width);
        summary.toggle()->click();
        EXPECT_TRUE(summary.expanded());
        EXPECT_EQ(summary.toggle()->text(), english()(QStringLiteral("read_less")));
        EXPECT_GT(summary.shownLines(), ClampedSummary::kMaxLines);
        EXPECT_GT(summary.heightForWidth(c.width), collapsed);
    }
}

// ---- The page over the real core

class ScriptedPrompts final : public BookDetailsPrompts {
public:
    // The prompts answer from queues and never open a dialog. Each call logs its title in `asked`,
    // and this one also keeps the status offered as current, so a test can check both the question
    // and its starting point.
    QCoro::Task<std::optional<QString>> pickStatus(QWidget*, QList<BookStatus>, QString current, QString title) override {
        asked << title;
        currentShown = current;
        co_return next(statuses);
    }
    QCoro::Task<std::optional<DateChoice>> askStatusDate(QWidget*, QString title) override {
        asked << title;
        co_return next(dates);
    }
    // The allowed range goes into the log as ISO dates, which lets a test check the limits the
    // page sets as well as the fact that it asked.
    QCoro::Task<std::optional<QDate>> pickDate(QWidget*, QDate first, QDate last, QDate) override {
        asked << QStringLiteral("date picker %1..%2").arg(first.toString(Qt::ISODate), last.toString(Qt::ISODate));
        co_return next(picks);
    }
    // Yes/no questions use one fixed answer for every call, not a queue. Both answers start as
    // false, so a test that forgets to script them declines.
    QCoro::Task<bool> confirm(QWidget*, QString title, QString, QString, QString) override {
        asked << title;
        co_return confirmAnswer;
    }
    // The flag is logged as 0 or 1, which is why tests look for the text "untouched=1".
    QCoro::Task<bool> askRemoveReturned(QWidget*, bool untouched) override {
        asked << QStringLiteral("remove? untouched=%1").arg(untouched);
        co_return removeAnswer;
    }

    template <typename T>
    static std::optional<T> next(std::deque<std::optional<T>>& queue) {
        if (queue.empty()) return std::nullopt;
        std::optional<T> value = queue.front();
        queue.pop_front();
        return value;
    }

    std::deque<std::optional<QString>> statuses;
    std::deque<std::optional<DateChoice>> dates;
    std::deque<std::optional<QDate>> picks;
    bool confirmAnswer = false;
    bool removeAnswer = false;
    QStringList asked;
    QString currentShown;
};

// Over the real lending: the loan rules a mode keeps, scripted, or none at all (Unsupported, as
// a core server answers).
class BookPageLoanRules final : public test_support::ForwardingLending {
public:
    using ForwardingLending::ForwardingLending;

    // Without rules the exception leaves through the awaited task, so the page meets the refusal
    // while loading, exactly where it would await the settings.
    QCoro::Task<LoanSettings> getLoanSettings() override {
        if (!rules) throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("no loan rules"));
        co_return *rules;
    }
    // Follows the same switch as the settings, but with rules set the per-book duration comes from
    // the real lending and is not scripted.
    QCoro::Task<std::optional<int>> getBookLoanDuration(QString bookId) override {
        if (!rules) throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("no loan rules"));
        co_return co_await _real.getBookLoanDuration(bookId);
    }

    // Has to be set before the page is opened, because the page asks for the rules during its
    // load.
    std::optional<LoanSettings> rules;
};

// Over the real catalogue: refuses updates on demand, and can hold the answer of a book read.
class ProbeBooks final : public test_support::ForwardingCatalogue {
public:
    using ForwardingCatalogue::ForwardingCatalogue;

    QCoro::Task<Book> getBook(QString id) override {
        // Counted on entry, before any answer exists. A test can therefore wait for this number to
        // rise and know that a read is under way while its answer is still held.
        ++reads;
        // Taken before the read, so a later read that answers first is not the one held.
        std::shared_ptr<test_support::Gate> gate;
        // The exchange clears the flag as it reads it, so exactly one read is held and the next
        // goes straight through. The gate is kept both here and in the member: this coroutine
        // waits on its own copy while release() opens the same one.
        if (std::exchange(holdNext, false)) gate = _gate = std::make_shared<test_support::Gate>();
        Book book = co_await _real.getBook(id);
        // The book has already been read when the wait starts, so what comes out after the release
        // is the content from before any later change. This is what makes the answer stale.
        if (gate) co_await gate->pass();
        co_return book;
    }
    QCoro::Task<Book> updateBook(QString id, BookChanges typed) override {
        // The typed changes are turned into the JSON body so that tests can tell a field sent as
        // null, which clears it, from a field that is absent. Refused updates are recorded too.
        const QJsonObject data = HttpCatalogueBackend::bookBody(typed);
        updates << data;
        if (refuseUpdates) {
            // Refused later, as a server would.
            QTimer later;
            later.setSingleShot(true);
            later.start(0);
            // Waiting on a zero timer hands control back to the event loop. The caller can then
            // show its new state before the refusal arrives, which the rating test observes.
            co_await qCoro(&later, &QTimer::timeout);
            throw std::runtime_error("refused by the test");
        }
        co_return co_await _real.updateBook(id, std::move(typed));
    }

    // Opens the gate of the most recently held read. With no read held so far it does nothing.
    void release() {
        if (_gate) _gate->open();
    }

    bool refuseUpdates = false;
    bool holdNext = false;
    int reads = 0;
    QList<QJsonObject> updates;

private:
    // Shared with the waiting coroutine, so holding another read may replace this pointer without
    // destroying the gate that the earlier one still waits on.
    std::shared_ptr<test_support::Gate> _gate;
};

// Opens the page over a native catalogue backend with scripted dialogs, a recording navigator and
// a fixed clock. The page talks to the catalogue through ProbeBooks, while the helpers go around
// it. Preparing or checking data thus never changes the read and update counts or uses up a held
// read.
class BookDetailsScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        TranslationService::loadTranslations();
        _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        _books = std::make_unique<ProbeBooks>(_backend->catalogue());
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
        _prompts = std::make_shared<ScriptedPrompts>();
    }

    void TearDown() override {
        // The screen goes first because it holds plain pointers to the backend, the theme and the
        // navigator. The short spin then lets queued work run while the backend still exists.
        _screen.reset();
        test_support::spinFor(std::chrono::milliseconds(20));
        // Theme and style sheet belong to the application, not to the fixture, so a test that
        // switched to the dark theme would otherwise colour the tests after it.
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        qApp->setStyleSheet(QString());
        _backend.reset();
    }

    // Stores the book in two steps with the same fields and returns its id. A missing title
    // becomes "Dune". Since it uses catalogue() directly, the update it sends does not show up in
    // the probe's `updates`.
    QString addBook(QJsonObject fields) {
        if (!fields.contains(QStringLiteral("title"))) fields.insert(QStringLiteral("title"), QStringLiteral("Dune"));
        const Book book = test_support::waitFor(catalogue().createBook(BookChanges::fromFormMap(fields)));
        // What creating leaves out (the rating, the reading dates) is stored by an update.
        test_support::waitFor(catalogue().updateBook(*book.id(), BookChanges::fromFormMap(fields)));
        return *book.id();
    }

    // Reads past the probe and the page, so it shows what was really stored and not what the
    // screen believes.
    Book stored(const QString& id) { return test_support::waitFor(catalogue().getBook(id)); }
    CatalogueBackend& catalogue() { return _backend->catalogue(); }

    // The pointers are borrowed from the fixture, so a screen built from them must not outlive it.
    // Tests that need another backend or an extra hook change the returned struct before building
    // the screen themselves.
    BookDetailsScreen::Dependencies deps() {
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
        d.prompts = _prompts;
        // The clock is fixed, so "today" is 2026-03-05 in every run. That date is expected both as
        // the stored start date and as the upper limit of the date picker.
        d.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(10, 30)); };
        return d;
    }

    BookDetailsScreen& open(const QString& id, std::optional<Book> book = std::nullopt, QSize size = QSize(720, 1500)) {
        // A second call replaces the previous screen, so references returned earlier dangle from
        // here on. The book argument may be empty, in which case the page has nothing to show
        // until its load ends.
        _screen = std::make_unique<BookDetailsScreen>(id, std::move(book), deps());
        _screen->resize(size);
        _screen->show();
        // The new screen has its own load counter, so one applied load means this page is filled.
        // EXPECT is used because ASSERT can leave only a function that returns void.
        EXPECT_TRUE(spinUntil([this] { return _screen->loadsApplied() >= 1; }));
        return *_screen;
    }

    QString snackText() {
        // No messenger and no current message both read as an empty string, which lets a test
        // compare directly when it expects silence.
        SnackBarMessenger* messenger = SnackBarMessenger::of(_screen.get());
        return messenger && messenger->current() ? messenger->current()->message() : QString();
    }

    // Members are destroyed in reverse order, so the screen, declared last, goes before everything
    // it points to, and the directory holding the preferences file goes last.
    QTemporaryDir _dir;
    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<ProbeBooks> _books;
    std::unique_ptr<PreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _theme;
    std::shared_ptr<ScriptedPrompts> _prompts;
    BookRefreshNotifier _refresh;
    test_support::RecordingNavigator _navigator;
    std::unique_ptr<BookDetailsScreen> _screen;
};

// One book walks through the statuses in sequence, each step starting from what the one before
// stored. The steps cannot be reordered: `sent` counts updates across several of them, and the
// reading step needs a start date to clear.
TEST_F(BookDetailsScreenTest, StatusChangesRoundTripThroughTheCore) {
    const QString id = addBook({{"title", "Dune"}, {"isbn", "9780441013593"}});
    BookDetailsScreen& screen = open(id);
    EXPECT_EQ(screen.primaryAction(), BookPrimaryAction::startReading);
    using D = BookDetailsPrompts::DateChoice;

    // Start reading today.
    _prompts->dates = {D::today};
    test_support::waitFor(screen.startReading());
    Book book = stored(id);
    EXPECT_EQ(book.readingStatus(), QStringLiteral("reading"));
    ASSERT_TRUE(book.startedReadingAt());
    EXPECT_EQ(book.startedReadingAt()->date(), QDate(2026, 3, 5));
    // The changed flag is what later decides the value the page closes with and whether the lists
    // are refreshed.
    EXPECT_TRUE(screen.changed());
    EXPECT_EQ(screen.primaryAction(), BookPrimaryAction::markFinished);
    EXPECT_EQ(_prompts->asked.last(), english()(QStringLiteral("start_reading")));

    // A cancelled date picker stores nothing.
    const int sent = int(_books->updates.size());
    _prompts->dates = {D::pick};
    _prompts->picks = {std::nullopt};
    test_support::waitFor(screen.markAsFinished());
    EXPECT_EQ(_books->updates.size(), sent);
    // The range ends at the fixed clock's date, so a finish date in the future cannot be picked.
    EXPECT_EQ(_prompts->asked.last(), QStringLiteral("date picker 1900-01-01..2026-03-05"));

    // Finished on a picked date: the just-finished flag is set.
    _prompts->dates = {D::pick};
    _prompts->picks = {QDate(2026, 2, 14)};
    test_support::waitFor(screen.markAsFinished());
    book = stored(id);
    EXPECT_EQ(book.readingStatus(), QStringLiteral("read"));
    ASSERT_TRUE(book.finishedReadingAt());
    EXPECT_EQ(book.finishedReadingAt()->date(), QDate(2026, 2, 14));
    EXPECT_TRUE(screen.justFinished());
    EXPECT_EQ(screen.primaryAction(), BookPrimaryAction::none);

    // Choosing the current status stores nothing.
    _prompts->statuses = {QStringLiteral("read")};
    test_support::waitFor(screen.showStatusPicker());
    EXPECT_EQ(_prompts->currentShown, QStringLiteral("read"));
    // Since `sent` was taken, only the finish on the picked date has gone out. The cancelled
    // picker and the repeated status add nothing.
    EXPECT_EQ(_books->updates.size(), sent + 1);

    // Back to reading with no date: the start date is cleared, the finish date not sent.
    _prompts->statuses = {QStringLiteral("reading")};
    _prompts->dates = {D::none};
    test_support::waitFor(screen.showStatusPicker());
    const QJsonObject last = _books->updates.last();
    EXPECT_TRUE(last.contains(QStringLiteral("started_reading_at")));
    // contains() comes first because value() on a missing key gives Undefined, not null. Sent as
    // null the start date is cleared; left out, as the finish date is, it would be kept.
    EXPECT_TRUE(last.value(QStringLiteral("started_reading_at")).isNull());
    EXPECT_FALSE(last.contains(QStringLiteral("finished_reading_at")));
    book = stored(id);
    EXPECT_EQ(book.readingStatus(), QStringLiteral("reading"));
    EXPECT_FALSE(book.startedReadingAt());

    // Any other status is stored directly, dates untouched.
    _prompts->statuses = {QStringLiteral("abandoned")};
    test_support::waitFor(screen.showStatusPicker());
    EXPECT_EQ(stored(id).readingStatus(), QStringLiteral("abandoned"));
    EXPECT_FALSE(_books->updates.last().contains(QStringLiteral("started_reading_at")));

    // Leaving after changes refreshes the lists, forgets the cover and closes with true.
    int refreshes = 0;
    QObject::connect(&_refresh, &BookRefreshNotifier::changed, [&] { ++refreshes; });
    QStringList evicted;
    // The page is built again because the image hook must be set before construction, and a fresh
    // page starts without changes, so the flag checked below comes from this one status choice.
    _screen.reset();
    BookDetailsScreen::Dependencies d = deps();
    d.evictImage = [&evicted](const QString& url) { evicted << url; };
    _screen = std::make_unique<BookDetailsScreen>(id, stored(id), std::move(d));
    ASSERT_TRUE(spinUntil([this] { return _screen->loadsApplied() >= 1; }));
    _prompts->statuses = {QStringLiteral("to_read")};
    test_support::waitFor(_screen->showStatusPicker());
    ASSERT_TRUE(_screen->changed());
    _screen->navigateBack();
    EXPECT_EQ(evicted.size(), 1);
    ASSERT_EQ(_navigator.popped.size(), 1);
    // The value handed to the navigator tells whoever opened the page that the book changed. A
    // page left without changes closes with false.
    EXPECT_EQ(_navigator.popped.first(), QVariant(true));
    EXPECT_EQ(refreshes, 1);
}

TEST_F(BookDetailsScreenTest, ARefusedRatingPutsThePreviousStarsBack) {
    const QString id = addBook({{"title", "Dune"}, {"user_rating", 6}});
    BookDetailsScreen& screen = open(id);
    ASSERT_EQ(screen.book()->userRating(), 6);
    auto* stars = screen.findChild<StarRatingWidget*>();
    ASSERT_NE(stars, nullptr);

    _books->refuseUpdates = true;
    // The task is not awaited here: it runs up to its first wait, so the stars already show 10
    // when the next line reads them, while the refusal still has to come through the event loop.
    screen.updateRating(10);
    EXPECT_EQ(stars->rating(), 10) << "the stars change at once";
    ASSERT_TRUE(spinUntil([&] { return stars->rating() == 6; }));
    // The rollback has to reach the page's own book as well as the widget, otherwise the next
    // rebuild would draw the refused stars again.
    EXPECT_EQ(screen.book()->userRating(), 6);
    EXPECT_EQ(snackText(), english()(QStringLiteral("error_updating_rating")) + QStringLiteral(": refused by the test"));
    EXPECT_EQ(stored(id).userRating(), 6);
    EXPECT_FALSE(screen.changed());

    // Accepted: stored, and the page neither reloads nor counts it as a change.
    _books->refuseUpdates = false;
    const int reads = _books->reads;
    // Clearing the rating must travel as an explicit null, as the update check below shows.
    // Leaving the field out would not say that the rating is to be removed.
    test_support::waitFor(screen.updateRating(std::nullopt));
    EXPECT_EQ(stored(id).userRating(), std::nullopt);
    EXPECT_TRUE(_books->updates.last().value(QStringLiteral("user_rating")).isNull());
    // An unchanged read count shows that no reload followed. `reads` was taken just before the
    // update, and the check through stored() goes around the probe.
    EXPECT_EQ(_books->reads, reads);
    EXPECT_FALSE(screen.changed());
}

TEST_F(BookDetailsScreenTest, AStaleLoadNeverLands) {
    const QString id = addBook({{"title", "First title"}});
    BookDetailsScreen& screen = open(id);
    _books->holdNext = true;
    // The first load starts now and its answer is held. It takes the gate at once, so the second
    // load below finds the flag cleared and is answered normally.
    QCoro::Task<> slow = screen.fetchBookDetails();
    test_support::waitFor(catalogue().updateBook(id, BookChanges::fromFormMap(QJsonObject{{"title", "Second title"}})));
    test_support::waitFor(screen.fetchBookDetails());
    EXPECT_EQ(screen.book()->title(), QStringLiteral("Second title"));
    // The older answer arrives after the newer one has been applied. The page has to drop it, or
    // the first title would come back.
    _books->release();
    // Waiting for the slow load to finish matters: checked earlier, the title would be right
    // merely because the old answer had not arrived yet.
    test_support::waitFor(std::move(slow));
    EXPECT_EQ(screen.book()->title(), QStringLiteral("Second title"));
}

TEST_F(BookDetailsScreenTest, AMissingBookShowsTheRetryPlaceholder) {
    _screen = std::make_unique<BookDetailsScreen>(QStringLiteral("no-such-book"), std::nullopt, deps());
    _screen->show();
    // No book was passed in, so the page has nothing to draw and must show its loading state from
    // the start.
    EXPECT_TRUE(_screen->isLoading());
    EXPECT_NE(_screen->findChild<QWidget*>(QStringLiteral("bookLoadingIndicator")), nullptr);
    // A load that finds no book also counts as applied. Waiting on the counter therefore works for
    // failures too, and the retry below is expected to bring it to 2.
    ASSERT_TRUE(spinUntil([this] { return _screen->loadsApplied() >= 1; }));
    EXPECT_FALSE(_screen->isLoading());
    auto* retry = _screen->findChild<QPushButton*>(QStringLiteral("bookRetryButton"));
    ASSERT_NE(retry, nullptr);
    retry->click();
    EXPECT_TRUE(_screen->isLoading());
    ASSERT_TRUE(spinUntil([this] { return _screen->loadsApplied() >= 2; }));
    // The button is looked up again, since the loading state came in between and the earlier
    // pointer need not be the one now shown.
    EXPECT_NE(_screen->findChild<QPushButton*>(QStringLiteral("bookRetryButton")), nullptr);
    _screen->navigateBack();
    ASSERT_EQ(_navigator.popped.size(), 1);
    EXPECT_EQ(_navigator.popped.first(), QVariant(false));
}

TEST_F(BookDetailsScreenTest, SectionsStandInTheirOrderAndLeadWhereTheyShould) {
    const QString id = addBook({{"title", "Dune"}, {"summary", "Short."}, {"subjects", QJsonArray{"Sci-fi", "Classics"}}});
    const Collection series = test_support::waitFor(_backend->collections().createCollection(QStringLiteral("Dune saga"), std::nullopt));
    test_support::waitFor(_backend->collections().addBookToCollection(series.id(), id));
    BookDetailsScreen& screen = open(id);
    EXPECT_EQ(screen.sectionNames(), (QStringList{"identity", "actions", "taxonomy", "metadata", "summary"}));
    EXPECT_EQ(screen.bookCollections().size(), 1);
    const auto pills = screen.findChildren<QPushButton*>(QStringLiteral("taxonomyPill"));
    // Two subjects and one collection, with the subjects first, so index 0 is "Sci-fi" and index 2
    // is the collection.
    ASSERT_EQ(pills.size(), 3);
    pills[0]->click();
    // A subject goes to the filtered book list, recorded under `gone`, while a collection is
    // pushed on top of the page, recorded under `pushed`. Mixing the two would change where Back
    // leads.
    EXPECT_EQ(_navigator.gone, QStringList{"/books?tag=Sci-fi"});
    pills[2]->click();
    ASSERT_TRUE(spinUntil([&] { return !_navigator.pushed.isEmpty(); }));
    EXPECT_EQ(_navigator.pushed.first(), QStringLiteral("/collections/") + series.id());
    // The button exists even for a short summary and is only hidden, so the lookup is not null
    // here.
    EXPECT_EQ(screen.findChild<QPushButton*>(QStringLiteral("summaryToggleButton"))->isVisible(), false);
}

// The audiobook block stands after the metadata (and any series) and before the summary, for a
// book with an id.
TEST_F(BookDetailsScreenTest, TheAudiobookSectionStandsBeforeTheSummary) {
    const QString id = addBook({{"title", "Dune"}, {"summary", "Short."}});
    BookDetailsScreen::Dependencies d = deps();
    QStringList asked;
    // The neighbouring sections are supplied as factories that return a child of the given parent.
    // A plain label is enough, because the test checks the place of a section and not its content.
    d.neighbours.notesSection = [](const QString&, const QString&, QWidget* parent) -> QWidget* { return new QLabel(parent); };
    d.neighbours.audioSection = [&asked](const Book& book, QWidget* parent) -> QWidget* {
        asked << *book.id();
        return new QLabel(parent);
    };
    _screen = std::make_unique<BookDetailsScreen>(id, std::nullopt, std::move(d));
    _screen->resize(720, 1500);
    _screen->show();
    ASSERT_TRUE(spinUntil([this] { return _screen->loadsApplied() >= 1; }));
    // The book has no subjects or collections, so "taxonomy" is missing from the list: an empty
    // section is left out and keeps no place.
    EXPECT_EQ(_screen->sectionNames(), (QStringList{"identity", "actions", "metadata", "audiobook", "summary", "notes"}));
    ASSERT_FALSE(asked.isEmpty());
    // The last request is compared and not the number of them, so the page remains free to build
    // its sections more than once.
    EXPECT_EQ(asked.last(), id);
}

// ---- Screenshots

TEST_F(BookDetailsScreenTest, Screenshots) {
    _theme->setCommerceEnabled(true);
    const QString full = addBook({{"title", "The Left Hand of Darkness"},
                                  {"author", "Ursula K. Le Guin"},
                                  {"isbn", "9780441478125"},
                                  {"publisher", "Ace Books"},
                                  {"publication_year", 1969},
                                  {"page_count", 304},
                                  {"user_rating", 7},
                                  {"reading_status", "read"},
                                  {"started_reading_at", "2026-01-03T20:00:00"},
                                  {"finished_reading_at", "2026-02-14T21:00:00"},
                                  {"subjects", QJsonArray{"Science fiction", "Gender", "Politics", "Classics"}},
                                  {"summary", QString("A lone human envoy is sent to Winter, an icy world whose people can change "
                                                      "their gender. His mission: to persuade the planet to join a growing "
                                                      "galactic civilisation. But to do so he must bridge the gulf between his "
                                                      "own views and those of the completely dissimilar culture he finds there. "
                                                      "Embracing the aspects of psychology, society and human emotion on an alien "
                                                      "world, this is a landmark of the genre.")}});
    // Two copies with different prices make the grid show a range, lowest first, although the
    // higher one is stored first.
    for (double price : {12.5, 8.0}) {
        test_support::waitFor(catalogue().createCopy(CopyChanges::fromFormMap(QJsonObject{{"book_id", full}, {"status", "available"}, {"price", price}})));
    }
    const Collection series = test_support::waitFor(_backend->collections().createCollection(QStringLiteral("Hainish Cycle"), std::nullopt));
    test_support::waitFor(_backend->collections().addBookToCollection(series.id(), full));
    const QString bare = addBook({{"title", "Untitled notebook"}});

    struct Shot {
        QString name, theme, book;
        QSize size;
    };
    const Shot shots[] = {
        {"book_details_full_light", "default", full, {760, 1400}},
        {"book_details_full_dark", "dark", full, {760, 1400}},
        {"book_details_full_narrow", "default", full, {360, 1500}},
        {"book_details_bare_light", "default", bare, {760, 900}},
        {"book_details_bare_dark", "dark", bare, {360, 900}},
    };
    for (const Shot& shot : shots) {
        _theme->setThemeStyle(shot.theme);
        // The provider tells the page which style is chosen, while this call paints the
        // application itself. Both are set before the page is built, so it is drawn in one theme
        // from the start.
        applyThemeData(*qApp, buildThemeData(shot.theme, QColor(0x2196F3)));
        BookDetailsScreen& screen = open(shot.book, std::nullopt, shot.size);
        QApplication::processEvents();
        const QImage image = test_support::saveScreenshot(screen, shot.name);
        EXPECT_EQ(image.size(), shot.size) << shot.name.toStdString();
        EXPECT_FALSE(test_support::isBlank(image)) << shot.name.toStdString();
        if (shot.book == full) {
            EXPECT_EQ(screen.findChild<MetadataGrid*>()->valueOf(english()(QStringLiteral("price"))),
                      QStringLiteral("8.00 - 12.50 EUR"));
            // At 360 wide the toggle has to be visible. At 760 the second condition is already
            // true, so the check accepts the summary with or without it.
            EXPECT_TRUE(screen.findChild<QPushButton*>(QStringLiteral("summaryToggleButton"))->isVisible() ||
                        shot.size.width() > 700);
        } else {
            // The two missing values differ: an unknown year keeps its row with a dash, while a
            // missing price yields an empty value.
            EXPECT_EQ(screen.findChild<MetadataGrid*>()->valueOf(english()(QStringLiteral("year_label"))), QStringLiteral("-"));
            EXPECT_EQ(screen.findChild<MetadataGrid*>()->valueOf(english()(QStringLiteral("price"))), QString());
        }
    }
}

}  // namespace

namespace {

TEST_F(BookDetailsScreenTest, TheKeyboardReachesEveryControlInPageOrder) {
    QString summary;
    // Twelve sentences at a width of 420 overflow the clamped summary, which makes its toggle
    // visible and so a stop in the tab order.
    for (int i = 0; i < 12; ++i) summary += QStringLiteral("A sentence of the summary that takes room. ");
    const QString id = addBook({{"title", "Dune"}, {"summary", summary}, {"subjects", QJsonArray{"Sci-fi"}}});
    BookDetailsScreen& screen = open(id, std::nullopt, QSize(420, 900));
    screen.activateWindow();
    // Tab moves only within an active window whose controls are drawn; a loaded machine gets
    // there later.
    (void)QTest::qWaitForWindowActive(screen.window());
    spinUntil([&] {
        QWidget* toggle = screen.findChild<QWidget*>(QStringLiteral("summaryToggleButton"));
        return toggle && toggle->isVisible();
    });
    QWidget* back = screen.findChild<QWidget*>(QStringLiteral("bookBackButton"));
    ASSERT_NE(back, nullptr);
    back->setFocus(Qt::TabFocusReason);
    QStringList order{QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("<none>")};
    for (int i = 0; i < 10; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // The key goes straight to the widget that has the focus, and the focus is asked for anew
        // in each round, so the walk follows the real chain.
        QApplication::sendEvent(focused, &tab);
        order << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("<none>"));
    }
    EXPECT_EQ(order, (QStringList{"bookBackButton", "moreActionsButton", "bookCoverFrame", "statusChip", "bookPrimaryActionButton",
                                  "editBookButton", "lendBookButton", "taxonomyPill", "starRating", "summaryToggleButton",
                                  "bookBackButton"}))
        << "the page itself is no stop: the round comes back to Back";
}

}  // namespace

namespace {

// The real books, but removals sent to `elsewhere`.
class RemovingElsewhereBooks final : public test_support::ForwardingCatalogue {
public:
    // Both catalogues are borrowed by reference, so they must live at least as long as this object
    // and any page using it.
    RemovingElsewhereBooks(CatalogueBackend& real, CatalogueBackend& elsewhere) : ForwardingCatalogue(real), _elsewhere(elsewhere) {}
    // Only the removal is redirected. The book thus stays in the real catalogue, and the test
    // counts the request at the scripted server instead of looking for a missing book.
    QCoro::Task<> deleteBook(QString id) override { return _elsewhere.deleteBook(id); }

private:
    CatalogueBackend& _elsewhere;
};

// The stand-in core has no give-back route: a scripted server answers it (and the removal).
TEST_F(BookDetailsScreenTest, GivingABorrowedBookBackClosesThePageAndOffersRemoval) {
    // The first five fields script the situation, the rest state the outcome: whether removal is
    // offered, whether a delete goes out, and which message is left at the end.
    struct Case {
        bool owned, confirm, remove, notified;
        int deleteStatus;
        bool askedRemoval, deleteSent;
        const char* lastMessageKey;  // nullptr: the page stays without a message
    };
    // Removal is offered for a book not owned, after a confirmed return. In the second row the
    // failed delete replaces the return message. In the fourth the book is owned, so the scripted
    // yes to removal is never asked for. In the last the return is declined and nothing is sent.
    const Case cases[] = {
        {false, true, true, false, 200, true, true, "book_returned_lender_not_notified"},
        {false, true, true, true, 500, true, true, "error_deleting_book"},
        {false, true, false, true, 200, true, false, "book_returned_success"},
        {true, true, true, true, 200, false, false, "book_returned_success"},
        {false, false, true, true, 200, false, false, nullptr},
    };
    for (const Case& c : cases) {
        FakeHttpServer server([&c](const FakeRequest& r) {
            if (r.target == QLatin1String("/api/peers/return_book")) {
                return FakeReply{200, c.notified ? R"({"lender_notified": true})" : R"({"lender_notified": false})"};
            }
            // Any DELETE is answered with the status of the case, which makes 500 a refused
            // removal. Other requests get 404, so an unexpected call fails instead of passing
            // unnoticed.
            if (r.method == "DELETE") return FakeReply{c.deleteStatus, R"({"message": "Book deleted successfully"})"};
            return FakeReply{404, "{}"};
        });
        ApiService peerApi([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
                           QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        const QString id = addBook({{"title", "Borrowed"}, {"owned", c.owned}});
        // The borrowed copy is what turns the primary action into giveBack, for the owned book as
        // well as for the others.
        test_support::waitFor(catalogue().createCopy(CopyChanges::fromFormMap(QJsonObject{{"book_id", id}, {"status", "borrowed"}, {"lender_display_name", "Ana"}})));
        // The navigator and the prompts are shared by all cases, so their records are cleared, or
        // a row would see the pages closed and questions asked by the one before.
        _navigator.popped.clear();
        _prompts->asked.clear();
        _prompts->confirmAnswer = c.confirm;
        _prompts->removeAnswer = c.remove;
        const std::unique_ptr<Backends> scripted = Backends::forMode(Backends::Mode::Http, peerApi, test_support::core());
        RemovingElsewhereBooks books(catalogue(), scripted->catalogue());
        BookDetailsScreen::Dependencies d = deps();
        d.lending = &scripted->lending();
        d.catalogue = &books;
        _screen = std::make_unique<BookDetailsScreen>(id, std::nullopt, std::move(d));
        _screen->show();
        ASSERT_TRUE(spinUntil([this] { return _screen->loadsApplied() >= 1; }));
        ASSERT_EQ(_screen->primaryAction(), BookPrimaryAction::giveBack);
        // Takes away any message left from opening the page, so the text read at the end can only
        // come from giving the book back. The declined case expects none at all.
        SnackBarMessenger::of(_screen.get())->hideCurrent();
        test_support::waitFor(_screen->giveBackBook());
        const std::string name = std::to_string(c.owned) + std::to_string(c.confirm) + std::to_string(c.remove) +
                                 std::to_string(c.deleteStatus);
        EXPECT_EQ(_prompts->asked.first(), english()(QStringLiteral("confirm_return_title"))) << name;
        EXPECT_EQ(_prompts->asked.contains(QStringLiteral("remove? untouched=1")), c.askedRemoval) << name;
        EXPECT_EQ(server.count(QStringLiteral("/api/books/")), c.deleteSent ? 1 : 0) << name;
        EXPECT_EQ(server.count(QStringLiteral("/api/peers/return_book")), c.confirm ? 1 : 0) << name;
        EXPECT_EQ(snackText(), c.lastMessageKey ? english()(QLatin1String(c.lastMessageKey)) : QString()) << name;
        // A confirmed return closes the page with true even where the removal fails, as in the row
        // with status 500: the book was given back all the same.
        EXPECT_EQ(_navigator.popped, c.confirm ? QList<QVariant>{QVariant(true)} : QList<QVariant>{}) << name;
        // The page must go before this round's `books`, `scripted` and `server`, which it points
        // to and which end with the loop body.
        _screen.reset();
    }
}

}  // namespace

namespace {

TEST_F(BookDetailsScreenTest, HeadingsAndTheLastPillReadAsWhatTheyAre) {
    // Eight subjects exceed the six places, so two are left for the last pill, which must read
    // "+2".
    QJsonArray subjects;
    for (int i = 0; i < 8; ++i) subjects.append(QStringLiteral("Subject %1").arg(i));
    const QString id = addBook({{"title", "Dune"}, {"summary", "Short."}, {"subjects", subjects}});
    BookDetailsScreen& screen = open(id);
    for (const char* name : {"bookTitle", "summaryHeading"}) {
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(screen.findChild<QWidget*>(QLatin1String(name)));
        ASSERT_NE(a11y, nullptr) << name;
        EXPECT_EQ(a11y->role(), QAccessible::Heading) << name;
    }
    EXPECT_EQ(screen.findChildren<QPushButton*>(QStringLiteral("taxonomyPill")).size(), 6);
    auto* more = screen.findChild<QWidget*>(QStringLiteral("taxonomyMore"));
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->accessibleName(), QStringLiteral("+2"));
    // The last pill is a count and leads nowhere, so announcing it as a button would promise an
    // action that it does not have.
    EXPECT_NE(QAccessible::queryAccessibleInterface(more)->role(), QAccessible::Button);
    screen.resize(520, 700);
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(screen, QStringLiteral("book_details_pills"))));
}

}  // namespace

namespace {

TEST_F(BookDetailsScreenTest, OnlyThisBooksActiveLoansAreKeptWithTheirBorrowersNotes) {
    LendingBackend& lending = _backend->lending();
    const Contact ada = test_support::waitFor(lending.createContact(Contact({.name = QStringLiteral("Moreau"), .firstName = QStringLiteral("Ada"), .notes = QStringLiteral("Reads in the bath")})));
    const Contact bo = test_support::waitFor(lending.createContact(Contact({.name = QStringLiteral("Bo")})));
    ASSERT_TRUE(ada.id());
    QStringList copies;
    QStringList books;
    for (const char* title : {"Middlemarch", "Emma"}) {
        const QString id = addBook({{"title", title}});
        books << id;
        copies << *test_support::waitFor(catalogue().createCopy(CopyChanges::fromFormMap(QJsonObject{{"book_id", id}, {"status", "available"}}))).id();
    }
    const QString loanDate = QStringLiteral("2026-03-01"), due = QStringLiteral("2026-03-22");
    // Both loans are open and share their dates, differing in copy and borrower. A page that
    // filtered by anything but its own book's copies would show two.
    test_support::waitFor(lending.createLoan({.copyId = copies[0], .contactId = *ada.id(), .loanDate = loanDate, .dueDate = due}));
    test_support::waitFor(lending.createLoan({.copyId = copies[1], .contactId = *bo.id(), .loanDate = loanDate, .dueDate = due}));

    BookDetailsScreen& screen = open(books[0]);
    ASSERT_EQ(screen.activeLoans().size(), 1);
    EXPECT_EQ(screen.activeLoans().first().copyId(), copies[0]);
    // The notes are keyed by contact id. Bo is missing because his loan belongs to the other book,
    // so the page keeps notes for the borrowers of this one alone.
    EXPECT_EQ(screen.borrowerNotes(), (QHash<QString, QString>{{*ada.id(), QStringLiteral("Reads in the bath")}}));
}

TEST_F(BookDetailsScreenTest, LoanSettingsAreReadInNativeModeOnly) {
    const QString id = addBook({{"title", "Dune"}});
    const LoanSettings core = test_support::waitFor(_backend->lending().getLoanSettings());
    for (const bool native : {true, false}) {
        BookPageLoanRules lending(_backend->lending());
        // The page goes before the lending it reads.
        const auto closePage = qScopeGuard([this] { _screen.reset(); });
        if (native) {
            LoanSettings s = core;
            // Thirty is chosen to differ from the fallback of 21, so the check can tell a value
            // that was read from one that was assumed.
            s.defaultLoanDurationDays = 30;
            s.perBookDurationEnabled = true;
            lending.rules = s;
        }
        BookDetailsScreen::Dependencies d = deps();
        d.lending = &lending;
        _screen = std::make_unique<BookDetailsScreen>(id, std::nullopt, std::move(d));
        ASSERT_TRUE(spinUntil([this] { return _screen->loadsApplied() >= 1; }));
        // In the second round the rules stay empty and the lending answers Unsupported. The load
        // must still complete, with 21 days and per-book durations off.
        EXPECT_EQ(_screen->defaultLoanDurationDays(), native ? 30 : 21) << native;
        EXPECT_EQ(_screen->perBookLoanDurationEnabled(), native) << native;
    }
}

TEST_F(BookDetailsScreenTest, TheWishLineRemovesTheWish) {
    corewire::CoreBook wished = corewire::makeCoreBook("Wished", false, false);
    // The wish is a flag of its own beside the status. The book is not owned and carries
    // "to_read", and the page must recognise it as wished from the flag.
    wished.wanted = true;
    wished.readingStatus = "to_read";
    const QString id = QString::fromStdString(test_support::waitFor(test_support::core().createBook(wished)).id.value_or(""));
    BookDetailsScreen::Dependencies d = deps();
    _screen = std::make_unique<BookDetailsScreen>(id, std::nullopt, std::move(d));
    _screen->show();
    ASSERT_TRUE(spinUntil([this] { return _screen->loadsApplied() >= 1; }));
    ASSERT_TRUE(_screen->book()->isWished());
    auto* remove = _screen->findChild<QToolButton*>(QStringLiteral("wishRemoveButton"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->toolTip(), english()(QStringLiteral("wishlist_remove_action")));
    remove->click();
    // Waits for both the change and the disappearance of the line, because the page rebuilds its
    // content only after the core has answered.
    ASSERT_TRUE(spinUntil([this] { return _screen->changed() && !_screen->findChild<QWidget*>(QStringLiteral("wishLine")); }));
    EXPECT_FALSE(stored(id).isWished());
}

}  // namespace

#include "data/repositories_impl/collection_repository_impl.h"
#include "state/favorites_provider.h"
#include "screens/book_details/favorite_toggle_button.h"

namespace {

TEST_F(BookDetailsScreenTest, TheHeaderCarriesTheFavouriteToggleBeforeTheMenu) {
    // The favourites collection has to exist before the toggle is used, since adding a favourite
    // means putting the book into it.
    ASSERT_TRUE(test_support::waitFor(test_support::core().seedFavoritesCollection()));
    CollectionRepositoryImpl collections(_backend->collections());
    FavoritesProvider favorites(collections, _refresh, _store.get());
    const QString id = addBook({{"title", "Dune"}});
    BookDetailsScreen::Dependencies d = deps();
    // The provider is captured by reference and is a local of this test. The page, whose button
    // uses it, therefore has to be closed before the test ends.
    d.actions.favoriteButton = [&favorites, translate = d.translate](const Book& shown, QWidget* parent) -> QWidget* {
        return new FavoriteToggleButton(favorites, *shown.id(), translate, {}, parent);
    };
    _screen = std::make_unique<BookDetailsScreen>(id, std::nullopt, std::move(d));
    _screen->resize(720, 1500);
    _screen->show();
    ASSERT_TRUE(spinUntil([this] { return _screen->loadsApplied() >= 1; }));
    auto* toggle = _screen->findChild<FavoriteToggleButton*>(QStringLiteral("favoriteToggleButton"));
    ASSERT_NE(toggle, nullptr);
    auto* more = _screen->findChild<QWidget*>(QStringLiteral("moreActionsButton"));
    ASSERT_NE(more, nullptr);
    // A common parent shows that both stand in the same row, so comparing their horizontal
    // positions below says something about their order.
    EXPECT_EQ(toggle->parentWidget(), more->parentWidget());
    // The header row is laid out once the loaded book is in; a loaded machine gets there later.
    EXPECT_TRUE(spinUntil([&] { return toggle->mapTo(_screen.get(), QPoint()).x() < more->mapTo(_screen.get(), QPoint()).x(); }));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Add to favourites"));

    toggle->click();
    ASSERT_TRUE(spinUntil([this] { return snackText() == QStringLiteral("Added to favourites"); }));
    // The message alone would show only that the page believes the change; asking the core shows
    // that it was stored.
    EXPECT_TRUE(test_support::waitFor(test_support::core().getFavoriteBookIds()).contains(id));
    // The header may be rebuilt on the change: look the toggle up again.
    toggle = _screen->findChild<FavoriteToggleButton*>(QStringLiteral("favoriteToggleButton"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Remove from favourites"));
    // Closed here and not in TearDown, because `favorites` and `collections` are destroyed when
    // this function returns and the button still refers to them.
    _screen.reset();
}

}  // namespace

#include "screens/book_details/book_cover_header.h"
#include "utils/book_color_seed.h"
#include "widgets/book_views/book_cover_card.h"
#include "widgets/book_views/book_spine.h"
#include "widgets/book_views/premium_book_card.h"
#include "support/test_core.h"

namespace {

// The book page's generated cover is the colour the card, the grid and the spine paint the book in.
TEST_F(BookDetailsScreenTest, TheGeneratedCoverHasTheColourOfTheBookInTheLists) {
    // Several titles are tried, so that a single constant colour shared by chance with one book is
    // less likely to pass.
    for (const char* title : {"Dune", "Emma", "Ulysses"}) {
        const QString id = addBook({{"title", title}});
        const Book book = stored(id);
        BookDetailsScreen& screen = open(id);
        ASSERT_NE(screen.coverHeader(), nullptr);
        // The generated cover exists when there is no picture to show. The books here are stored
        // with a title alone, so it has to be there.
        GeneratedCover* generated = screen.coverHeader()->frame()->generated();
        ASSERT_NE(generated, nullptr) << title;
        // The card's colour is the reference for the other three. Comparing against it, not
        // against fixed values, lets the palette change as long as all four places change
        // together.
        const QRgb card = BookCoverCard::generatedColor(book).rgba();
        EXPECT_EQ(generated->color().rgba(), card) << title;
        EXPECT_EQ(PremiumBookCard::generatedColor(book).rgba(), card) << title;
        EXPECT_EQ(BookSpine::colorFor(bookColorSeed(book)).rgba(), card) << title;
    }
}

}  // namespace

namespace {

TEST_F(BookDetailsScreenTest, AnOpenLoanStaysInSightWithLendingAndBorrowingOff) {
    LendingBackend& lending = _backend->lending();
    const Contact ada = test_support::waitFor(lending.createContact(Contact({.name = QStringLiteral("Moreau"), .firstName = QStringLiteral("Ada")})));
    const QString id = addBook({{"title", "Middlemarch"}, {"owned", true}});
    // Copies the book may already have are removed, so the one created next is the sole copy and
    // the loan cannot end up beside an unlent one.
    for (const Copy& c : test_support::waitFor(catalogue().getBookCopies(id))) test_support::waitFor(catalogue().deleteCopy(*c.id()));
    const QString copy = *test_support::waitFor(catalogue().createCopy(CopyChanges::fromFormMap(QJsonObject{{"book_id", id}, {"status", "available"}}))).id();
    test_support::waitFor(lending.createLoan({.copyId = copy, .contactId = *ada.id(), .loanDate = QStringLiteral("2026-03-01"),
                                              .dueDate = QStringLiteral("2026-03-22")}));
    // Switched off after the loan was made and before the page opens, which is how a reader ends
    // up with an open loan in a disabled feature.
    _theme->setCanLendBooks(false);
    _theme->setCanBorrowBooks(false);

    BookDetailsScreen& screen = open(id);
    ASSERT_TRUE(spinUntil([&] { return screen.findChild<QWidget*>(QStringLiteral("loanRow")) != nullptr; }));
    EXPECT_EQ(screen.findChildren<QWidget*>(QStringLiteral("loanRow")).size(), 1);
    auto* giveBack = screen.findChild<QWidget*>(QStringLiteral("returnBookButton"));
    ASSERT_NE(giveBack, nullptr);
    // isVisibleTo asks whether the button would show with the page, without needing the window
    // itself to be on screen.
    EXPECT_TRUE(giveBack->isVisibleTo(&screen));
    // New lending must disappear with the setting, while the return button stays, or the open loan
    // could never be closed from this page.
    EXPECT_EQ(screen.findChild<QWidget*>(QStringLiteral("lendBookButton")), nullptr);
}

}  // namespace

namespace {

TEST_F(BookDetailsScreenTest, LeavingWhileTheChangedBookReloadsStillTellsTheListToReload) {
    const QString id = addBook({{"title", "Dune"}});
    using D = BookDetailsPrompts::DateChoice;
    // Both ways of changing the status are tried on the same book. The second round begins with
    // the book already "reading", so it picks "abandoned", a different status that needs no date.
    for (const char* how : {"start reading", "status picked"}) {
        SCOPED_TRACE(how);
        BookDetailsScreen& screen = open(id);
        _navigator.popped.clear();
        // The counter keeps rising over both rounds, so it is compared with its value before the
        // change and not with a fixed number.
        const int refreshes = _refresh.counter();
        // The reload after the change is slow to answer, as a remote server's can be.
        const int reads = _books->reads;
        // Set after open(), whose own read would otherwise be the one held. The next read is then
        // the reload that follows the change.
        _books->holdNext = true;
        const bool starting = std::string(how) == "start reading";
        if (starting) {
            _prompts->dates = {D::today};
        } else {
            _prompts->statuses = {QStringLiteral("abandoned")};
        }
        bool done = false;
        // Page, flag and result are passed as parameters because these are copied into the
        // coroutine's frame. Captures would live in the lambda object, a temporary that is gone
        // after this statement while the coroutine is still waiting.
        auto run = [](BookDetailsScreen* page, bool start, bool* finished) -> QCoro::Task<> {
            if (start) {
                co_await page->startReading();
            } else {
                co_await page->showStatusPicker();
            }
            *finished = true;
        }(&screen, starting, &done);
        // A new read means that the change has been sent and the reload has begun. Leaving now
        // falls exactly between the two, which `done` still being false confirms.
        ASSERT_TRUE(spinUntil([&] { return _books->reads > reads; }));
        EXPECT_FALSE(done);
        screen.navigateBack();
        // The page must close with true although its reload has not finished, so the change has to
        // be noted before the reload and not after it.
        EXPECT_EQ(_navigator.popped, QList<QVariant>{QVariant(true)});
        EXPECT_GT(_refresh.counter(), refreshes);
        _books->release();
        // The gate is opened first, since the coroutine cannot end while its read is held. Waiting
        // for it here keeps it from running on into the next round, where the page it uses is
        // replaced.
        test_support::waitFor(std::move(run));
        EXPECT_TRUE(done);
    }
}

}  // namespace
