// The not-owned marks, the library marks, the badges and the ownership question after a status
// change with its copy alignment.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>

#include "support/async_test.h"
#include "backends/http_catalogue_backend.h"
#include "forwarding_backends.h"
#include "models/book.h"
#include "models/copy.h"
#include "platform/http_types.h"
#include "platform/preferences_store.h"
#include "state/ownership_preference_provider.h"
#include "support/key_translations.h"
#include "utils/library_mark.h"
#include "utils/ownership_mark.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/book_views/not_owned_treatment.h"
#include "widgets/book_views/ownership_status_flow.h"
#include "widgets/book_views/returned_book.h"
#include "widgets/book_views/volume_badge.h"


namespace {

// Flags left out stay unset, which differs from false. The fixed id b1 is what the recorded copy
// calls further down refer to.
Book flaggedBook(bool owned, std::optional<QString> status, std::optional<bool> borrowed = {}, std::optional<bool> lent = {},
          std::optional<bool> wanted = {}) {
    return Book({.id = QStringLiteral("b1"), .title = QStringLiteral("T"), .readingStatus = std::move(status),
                 .owned = owned, .isBorrowed = borrowed, .isLent = lent, .wanted = wanted});
}

using test_support::bracketedKey;

}  // namespace

// Lent and borrowed books carry no mark although owned is false. The two badge columns differ in
// one row: with a pill, the wanting status gives no badge, while a book wished for by its flag
// alone keeps it.
TEST(OwnershipMarkTest, MarkAndBadgeTable) {
    struct Case {
        const char* name;
        Book book;
        OwnershipMark mark;
        OwnershipMark badgeWithPill;
        OwnershipMark badgeWithoutPill;
    };
    const QString toRead = QStringLiteral("to_read"), wanting = QStringLiteral("wanting");
    const Case cases[] = {
        {"owned", flaggedBook(true, toRead), OwnershipMark::none, OwnershipMark::none, OwnershipMark::none},
        {"lent", flaggedBook(false, toRead, {}, true), OwnershipMark::none, OwnershipMark::none, OwnershipMark::none},
        {"borrowed", flaggedBook(false, {}, true), OwnershipMark::none, OwnershipMark::none, OwnershipMark::none},
        {"plain", flaggedBook(false, toRead), OwnershipMark::notOwned, OwnershipMark::notOwned, OwnershipMark::notOwned},
        {"no status", flaggedBook(false, {}), OwnershipMark::notOwned, OwnershipMark::notOwned, OwnershipMark::notOwned},
        {"wanting", flaggedBook(false, wanting), OwnershipMark::wishedNotOwned, OwnershipMark::none,
         OwnershipMark::wishedNotOwned},
        {"wanted flag", flaggedBook(false, toRead, {}, {}, true), OwnershipMark::wishedNotOwned,
         OwnershipMark::wishedNotOwned, OwnershipMark::wishedNotOwned},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the checks are the same lines for each of
        // them.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ownershipMarkOf(c.book), c.mark);
        EXPECT_EQ(badgeMarkOf(c.book, true), c.badgeWithPill);
        EXPECT_EQ(badgeMarkOf(c.book, false), c.badgeWithoutPill);
    }
}

// Checks the matrix entry by entry and then on two pixels. Each channel keeps 0.15 of itself on
// top of a grey shared by all three: in the red column 0.33071 stands against 0.18071 in the other
// rows.
TEST(OwnershipMarkTest, SaturationMatrixKeepsWhiteAndAlpha) {
    const auto m = saturationMatrix();
    // Four rows of five, in the order red, green, blue, alpha. The fifth column, the offset, is 0,
    // and the last row passes alpha through unchanged.
    const double expected[] = {0.33071, 0.60792, 0.06137, 0, 0, 0.18071, 0.75792, 0.06137, 0, 0,
                               0.18071, 0.60792, 0.21137, 0, 0, 0,       0,       0,       1, 0};
    for (int i = 0; i < 20; ++i) EXPECT_DOUBLE_EQ(m[i], expected[i]) << i;
    // Pure red maps to the first column; each colour row sums to 1, so white stays white.
    EXPECT_DOUBLE_EQ(m[0], 0.33071);
    EXPECT_DOUBLE_EQ(m[5], 0.18071);
    EXPECT_DOUBLE_EQ(m[10], 0.18071);
    // The sum is compared with a tolerance because adding three doubles may round. For red it is
    // 0.33071 + 0.60792 + 0.06137.
    for (int row = 0; row < 3; ++row) EXPECT_NEAR(m[row * 5] + m[row * 5 + 1] + m[row * 5 + 2], 1.0, 1e-12);

    // Both pixels are opaque, so their premultiplied values equal the plain colours. Red gives
    // 84.33 and 46.08, stored as 84 and 46.
    QImage image(2, 1, QImage::Format_ARGB32_Premultiplied);
    image.setPixel(0, 0, qRgba(255, 0, 0, 255));
    image.setPixel(1, 0, qRgba(255, 255, 255, 255));
    applySaturationMatrix(image);
    EXPECT_EQ(image.pixel(0, 0), qRgba(84, 46, 46, 255));  // 0.33071, 0.18071, 0.18071 of 255
    EXPECT_EQ(image.pixel(1, 0), qRgba(255, 255, 255, 255));
}

// A book counts as read by its status or by the flag: the second row is to_read with the flag set.
// Owning wins over wanting, and a book that is being read but not owned gets no mark.
TEST(OwnershipMarkTest, LibraryMarkTable) {
    struct Case {
        std::optional<bool> owned;
        std::optional<QString> status;
        bool isRead;
        std::optional<LibraryMark> mark;
    };
    const Case cases[] = {
        {true, QStringLiteral("read"), false, LibraryMark::ownedAndRead},
        {true, QStringLiteral("to_read"), true, LibraryMark::ownedAndRead},
        {{}, QStringLiteral("wanting"), false, LibraryMark::wanted},
        {false, QStringLiteral("reading"), false, std::nullopt},
        {true, QStringLiteral("wanting"), false, LibraryMark::owned},
        {false, QStringLiteral("read"), false, LibraryMark::read},
        {{}, {}, false, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(libraryMarkFor(c.owned, c.status, c.isRead), c.mark);
    EXPECT_EQ(libraryMarkLook(LibraryMark::owned).labelKey, QStringLiteral("library_mark_owned"));
}

// The translator returns the key in brackets, so the expected texts show which key a widget asked
// for, whatever the language.
TEST(OwnershipMarkTest, BadgesAndTreatment) {
    OwnershipBadge none(OwnershipMark::none, 13, bracketedKey);
    // With no mark the badge asks for no room at all, so a layout need not leave it out.
    EXPECT_EQ(none.sizeHint(), QSize(0, 0));
    OwnershipBadge wished(OwnershipMark::wishedNotOwned, 13, bracketedKey);
    EXPECT_EQ(wished.sizeHint(), QSize(19, 19));
    EXPECT_EQ(wished.accessibleName(), QStringLiteral("[reading_status_wanting]"));
    OwnershipBadge notOwned(OwnershipMark::notOwned, 10, bracketedKey);
    EXPECT_EQ(notOwned.accessibleName(), QStringLiteral("[not_owned]"));

    VolumeBadge unnumbered(std::nullopt, {}, bracketedKey);
    // A volume without a number shows an en dash, and the accessible name carries the same sign
    // after its label.
    EXPECT_EQ(VolumeBadge::shownText(std::nullopt), QString(QChar(0x2013)));
    EXPECT_EQ(unnumbered.toolTip(), QStringLiteral("[series_unnumbered]"));
    EXPECT_EQ(unnumbered.accessibleName(), QStringLiteral("[series_edit_volume]: ") + QChar(0x2013));
    EXPECT_EQ(unnumbered.size(), QSize(23, 23));
    VolumeBadge third(3, {}, bracketedKey);
    EXPECT_EQ(third.toolTip(), QStringLiteral("[series_volume_number] 3"));

    auto* cover = new CachedBookCover;
    cover->setCoverSize(60, 90);
    OwnershipCoverTreatment treated(OwnershipMark::notOwned, cover);
    EXPECT_TRUE(treated.isTreated());
    // Switched off and on again, to show that the treatment follows the mark and is not fixed when
    // the widget is built.
    treated.setMark(OwnershipMark::none);
    EXPECT_FALSE(treated.isTreated());
    treated.setMark(OwnershipMark::wishedNotOwned);
    EXPECT_TRUE(treated.isTreated());
    // The fallback drawn through the effect stays grey: the matrix leaves greys alone.
    treated.resize(60, 90);
    const QImage shot = treated.grab().toImage();
    // In a 60 by 90 picture this point lies at the middle of the top edge. Equal red and green are
    // enough here to notice a tint between those two.
    const QRgb corner = shot.pixel(30, 5);
    EXPECT_EQ(qRed(corner), qGreen(corner));
}

namespace {

// Copies in memory, recording every call; `failDeleteAt` makes the n-th deletion (1-based) fail.
class MemoryCopies final : public test_support::ForwardingCatalogue {
public:
    // The base gets a catalogue whose requests end in an exception, so a flow that asks for more
    // than the copies fails instead of getting an empty answer.
    MemoryCopies() : ForwardingCatalogue(nothingElse()) {}

    QList<Copy> copies;
    QStringList calls;
    // 0 means no failure: the counter is raised before it is compared, so it is at least 1 by
    // then.
    int failDeleteAt = 0;
    int deletes = 0;

    QCoro::Task<QList<Copy>> getBookCopies(QString bookId) override {
        calls << QStringLiteral("get ") + bookId;
        co_return copies;
    }
    QCoro::Task<Copy> createCopy(CopyChanges typed) override {
        // Uses the HTTP backend's own body builder, so the recorded status is the one found in the
        // JSON for these changes.
        const QJsonObject data = HttpCatalogueBackend::copyBody(typed);
        calls << QStringLiteral("create ") + data.value(QStringLiteral("book_id")).toString() + QLatin1Char(' ') +
                     data.value(QStringLiteral("status")).toString();
        Copy made({.id = QStringLiteral("new"), .bookId = data.value(QStringLiteral("book_id")).toString()});
        copies.append(made);
        co_return made;
    }
    QCoro::Task<Copy> updateCopy(QString id, CopyChanges typed) override {
        const QJsonObject data = HttpCatalogueBackend::copyBody(typed);
        calls << QStringLiteral("update ") + id + QLatin1Char(' ') + data.value(QStringLiteral("status")).toString();
        // The stored list is left as it was. The tests judge an update by its recorded call, not
        // by the copies.
        co_return Copy({.id = id});
    }
    QCoro::Task<> deleteCopy(QString id) override {
        // Counted before the check, so a refused deletion uses up its number but leaves no entry
        // in calls.
        ++deletes;
        if (deletes == failDeleteAt) throw std::runtime_error("refused");
        calls << QStringLiteral("delete ") + id;
        co_return;
    }

private:
    // Everything but the copies: never asked.
    static CatalogueBackend& nothingElse() {
        static HttpCatalogueBackend none([](HttpRequest) -> QCoro::Task<HttpResponse> {
            throw std::logic_error("only the copies are asked");
            // Not reached, but it makes the lambda a coroutine, so the exception travels in the
            // task and appears where that is awaited.
            co_return HttpResponse();
        });
        return none;
    }
};

// Preferences in a map, so each test starts empty and leaves nothing on disk. A missing key reads
// as unset, which the callers can tell from a stored false, 0 or empty text.
class MemoryPrefs final : public PreferencesStore {
public:
    QMap<QString, QVariant> values;
    std::optional<bool> getBool(const QString& k) const override {
        return values.contains(k) ? std::optional<bool>(values[k].toBool()) : std::nullopt;
    }
    std::optional<int> getInt(const QString& k) const override {
        return values.contains(k) ? std::optional<int>(values[k].toInt()) : std::nullopt;
    }
    std::optional<double> getDouble(const QString& k) const override {
        return values.contains(k) ? std::optional<double>(values[k].toDouble()) : std::nullopt;
    }
    std::optional<QString> getString(const QString& k) const override {
        return values.contains(k) ? std::optional<QString>(values[k].toString()) : std::nullopt;
    }
    bool containsKey(const QString& k) const override { return values.contains(k); }
    void setBool(const QString& k, bool v) override { values[k] = v; }
    void setInt(const QString& k, int v) override { values[k] = v; }
    void setDouble(const QString& k, double v) override { values[k] = v; }
    void setString(const QString& k, const QString& v) override { values[k] = v; }
    void remove(const QString& k) override { values.remove(k); }
    void clear() override { values.clear(); }
};

}  // namespace

// The two rows that ask have a book that is neither owned, borrowed nor lent. Scope all silences
// the question for such a book, and so does a change to wanting. The book's own status is unset
// throughout; the second argument is the new one.
TEST(OwnershipQuestionTest, RuleTable) {
    struct Case {
        const char* name;
        Book book;
        QString status;
        std::optional<QString> scope;
        bool asks;
    };
    const QString reading = QStringLiteral("reading");
    const Case cases[] = {
        {"scope all", flaggedBook(false, {}), reading, QStringLiteral("all"), false},
        {"owned", flaggedBook(true, {}), reading, {}, false},
        {"borrowed", flaggedBook(false, {}, true), reading, {}, false},
        {"lent", flaggedBook(false, {}, {}, true), reading, {}, false},
        {"wanting", flaggedBook(false, {}), QStringLiteral("wanting"), QStringLiteral("library"), false},
        {"not owned", flaggedBook(false, {}), reading, {}, true},
        {"not owned, scope not_owned", flaggedBook(false, {}), QStringLiteral("read"), QStringLiteral("not_owned"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statusChangeAsksAboutOwnership(c.book, c.status, c.scope), c.asks);
    }
}

// Follows each answer to what it leaves behind. Owning changes the copies and is the one answer
// that returns true; not owned stores the refusal, show all stores the scope, and closing the
// sheet stores nothing.
TEST(OwnershipQuestionTest, AnswersTable) {
    struct Case {
        const char* name;
        std::optional<OwnershipAnswer> answer;
        bool hasCopy;
        bool result;
        QStringList calls;
        bool declined;
        std::optional<QString> scope;
    };
    const Case cases[] = {
        {"own without copy", OwnershipAnswer::own, false, true, {"get b1", "create b1 available"}, false, {}},
        {"own with copy", OwnershipAnswer::own, true, true, {"get b1", "update c1 available"}, false, {}},
        {"not owned", OwnershipAnswer::notOwned, false, false, {}, true, {}},
        {"show all", OwnershipAnswer::showAll, false, false, {}, false, QStringLiteral("all")},
        {"dismissed", std::nullopt, false, false, {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPrefs store;
        OwnershipPreferenceProvider prefs(store);
        MemoryCopies copies;
        // The copy starts as lost, so the expected update to available shows that it is reused and
        // that no second one is created.
        if (c.hasCopy) copies.copies.append(Copy({.id = QStringLiteral("c1"), .status = QStringLiteral("lost")}));
        std::optional<bool> showAllOffered;
        // Stands in for the sheet and answers at once, so no window is needed. It refers to locals
        // of this round, which is fine because waitFor finishes the flow before they go.
        OwnershipFlow flow{&prefs, &copies, bracketedKey, [&](QWidget*, bool showAll) -> QCoro::Task<std::optional<OwnershipAnswer>> {
                               showAllOffered = showAll;
                               co_return c.answer;
                           }};
        const bool stored = test_support::waitFor(resolveOwnershipForStatusChange(nullptr, flaggedBook(false, {}), QStringLiteral("reading"), flow));
        EXPECT_EQ(stored, c.result);
        EXPECT_EQ(copies.calls, c.calls);
        EXPECT_EQ(prefs.ownershipDeclined(), c.declined);
        EXPECT_EQ(prefs.ownershipScope(), c.scope);
        // Fails too when the question was not asked, since the value would then still be unset.
        EXPECT_EQ(showAllOffered, false);
    }
}

// Asks twice with the same preferences. The refusal stored by the first round makes the second
// offer to show all, hence false and then true.
TEST(OwnershipQuestionTest, ShowAllOfferedOnlyAfterDeclining) {
    MemoryPrefs store;
    OwnershipPreferenceProvider prefs(store);
    MemoryCopies copies;
    QList<bool> offered;
    OwnershipFlow flow{&prefs, &copies, bracketedKey, [&](QWidget*, bool showAll) -> QCoro::Task<std::optional<OwnershipAnswer>> {
                           offered << showAll;
                           co_return OwnershipAnswer::notOwned;
                       }};
    test_support::waitFor(resolveOwnershipForStatusChange(nullptr, flaggedBook(false, {}), QStringLiteral("read"), flow));
    test_support::waitFor(resolveOwnershipForStatusChange(nullptr, flaggedBook(false, {}), QStringLiteral("read"), flow));
    EXPECT_EQ(offered, (QList<bool>{false, true}));
    // No question for a book without id.
    Book noId({.title = QStringLiteral("x"), .owned = false});
    // The list still has two entries afterwards, so the flow gave up before asking.
    EXPECT_FALSE(test_support::waitFor(resolveOwnershipForStatusChange(nullptr, noId, QStringLiteral("read"), flow)));
    EXPECT_EQ(offered.size(), 2);
}

// Runs once without a failure and once with the second deletion refused. In that run a is deleted,
// b throws and c is not tried, so the calls end at "delete a".
TEST(OwnershipQuestionTest, UnowningDeletesUntilAFailure) {
    for (const int failAt : {0, 2}) {
        MemoryCopies copies;
        for (const char* id : {"a", "b", "c"}) copies.copies.append(Copy({.id = QString::fromLatin1(id)}));
        copies.failDeleteAt = failAt;
        // The copy named here is a, yet b and c go as well: the copies are fetched for the book,
        // and the result names no copy afterwards.
        const OwnershipChangeResult r =
            test_support::waitFor(applyOwnershipToCopies(QStringLiteral("b1"), copies, QStringLiteral("a"), false));
        EXPECT_FALSE(r.copyId);
        if (failAt == 0) {
            EXPECT_FALSE(r.cleanupFailed);
            EXPECT_EQ(copies.calls, (QStringList{"get b1", "delete a", "delete b", "delete c"}));
        } else {
            EXPECT_TRUE(r.cleanupFailed);
            EXPECT_EQ(copies.calls, (QStringList{"get b1", "delete a"}));
        }
    }
}

// First checks which rows the sheet has, then opens it for real and clicks an answer.
TEST(OwnershipQuestionTest, SheetRowsAndAnswer) {
    QWidget host;
    host.resize(600, 800);
    host.show();
    for (const bool showAll : {false, true}) {
        OwnershipAfterStatusSheet sheet(showAll, bracketedKey, &host);
        EXPECT_TRUE(sheet.findChild<QWidget*>(QStringLiteral("ownershipAfterStatusYes")));
        EXPECT_TRUE(sheet.findChild<QWidget*>(QStringLiteral("ownershipAfterStatusNo")));
        EXPECT_EQ(bool(sheet.findChild<QWidget*>(QStringLiteral("ownershipAfterStatusShowAll"))), showAll);
    }
    auto task = showOwnershipAfterStatusSheet(&host, false, bracketedKey);
    // Two layers: the outer one says whether the sheet has finished, the inner one is empty when
    // it was closed without an answer.
    std::optional<std::optional<OwnershipAnswer>> got;
    auto run = [&]() -> QCoro::Task<> { got = co_await std::move(task); };
    // The task is kept in a variable while it waits, and run has to stay alive as well, because
    // the coroutine reaches its captures through the lambda.
    auto running = run();
    // The sheet is looked for under the host's window, and the events are run until it appears
    // there.
    ASSERT_TRUE(test_support::spinUntil([&] { return host.window()->findChild<OwnershipAfterStatusSheet*>() != nullptr; }));
    auto* sheet = host.window()->findChild<OwnershipAfterStatusSheet*>();
    auto* yes = sheet->findChild<QPushButton*>(QStringLiteral("ownershipAfterStatusYes"));
    ASSERT_TRUE(yes);
    yes->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, OwnershipAnswer::own);
}

// A book is untouched with no status, an empty one or to_read. A read status, a start date or a
// rating each end that, and the weight moves from the remove button to the keep button.
TEST(ReturnedBookTest, UntouchedBooksPutTheWeightOnRemoving) {
    struct Case {
        const char* name;
        Book book;
        bool untouched;
    };
    const QDateTime when = QDateTime::currentDateTime();
    const Case cases[] = {
        {"plain", Book({.title = QStringLiteral("t")}), true},
        {"to_read", Book({.title = QStringLiteral("t"), .readingStatus = QStringLiteral("to_read")}), true},
        {"empty status", Book({.title = QStringLiteral("t"), .readingStatus = QString()}), true},
        {"read", Book({.title = QStringLiteral("t"), .readingStatus = QStringLiteral("read")}), false},
        {"started", Book({.title = QStringLiteral("t"), .startedReadingAt = when}), false},
        {"rated", Book({.title = QStringLiteral("t"), .userRating = 4}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(returnedBookLooksUntouched(c.book), c.untouched);
        ReturnedBookDialog dialog(c.untouched, bracketedKey);
        QPushButton* emphasised = c.untouched ? dialog.removeButton() : dialog.keepButton();
        QPushButton* plain = c.untouched ? dialog.keepButton() : dialog.removeButton();
        // Being the default means that Enter presses it, so the weight is more than a matter of
        // looks.
        EXPECT_TRUE(emphasised->isDefault());
        EXPECT_EQ(plain->property("variant").toString(), QStringLiteral("text"));
    }
    QWidget host;
    host.show();
    // Opens the dialog through the real question and clicks each button once: remove must give
    // true and keep false.
    for (const bool removeIt : {true, false}) {
        std::optional<bool> got;
        auto run = [&]() -> QCoro::Task<> {
            got = co_await askToRemoveReturnedBook(&host, Book({.title = QStringLiteral("t")}), bracketedKey);
        };
        auto running = run();
        ReturnedBookDialog* dialog = nullptr;
        // The assignment inside the condition keeps the dialog that ended the wait, so it need not
        // be looked up again.
        ASSERT_TRUE(test_support::spinUntil([&] { return (dialog = host.findChild<ReturnedBookDialog*>()) != nullptr; }));
        (removeIt ? dialog->removeButton() : dialog->keepButton())->click();
        ASSERT_TRUE(test_support::spinUntil([&] { return got.has_value(); }));
        EXPECT_EQ(*got, removeIt);
        // Lets pending events run, so that the next round's search does not find this round's
        // dialog still under the host.
        test_support::spinFor(std::chrono::milliseconds(20));
    }
}
