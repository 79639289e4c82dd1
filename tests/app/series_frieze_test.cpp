// Series ordering over the real core: renumbering after a move, writing only changed numbers
// and stopping at the first refused write, the volume editor's text rule, and the frieze
// (hidden below two books, reorder by the keyboard and by the handle, a refused write shown and
// reloaded), with screenshots.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include "catalog_backends.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "forwarding_backends.h"
#include "models/book.h"
#include "models/collection.h"
#include "screens/series/series_frieze_widget.h"
#include "screens/series/series_ordering.h"
#include "services/api_service.h"
#include "services/ffi_service.h"
#include "services/translation_service.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/language_constants.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace {

using test_support::english;
using test_support::spinUntil;

// The id decides the rest: "A" gives title "TA" and isbn "isbn-A". Only "C" is not owned, so that
// a field differing from its neighbours can be followed through a move.
CollectionBook volume(const QString& id, std::optional<int> number) {
    return CollectionBook({.bookId = id, .title = QStringLiteral("T") + id, .isbn = QStringLiteral("isbn-") + id,
                           .author = QStringLiteral("Author"), .isOwned = id != QLatin1String("C"),
                           .readingStatus = QStringLiteral("read"), .volumeNumber = number});
}

// One line for a whole list, for example "A(1) B(-)", where the dash marks a book without a
// number. A mismatch then shows order and numbers together.
QString orderOf(const QList<CollectionBook>& books) {
    QStringList parts;
    for (const CollectionBook& b : books) {
        parts << b.bookId() + QStringLiteral("(%1)").arg(b.volumeNumber() ? QString::number(*b.volumeNumber()) : QStringLiteral("-"));
    }
    return parts.join(QLatin1Char(' '));
}

TEST(SeriesOrderingTest, MovesAndRenumbers) {
    const QList<CollectionBook> abcd{volume("A", 1), volume("B", 2), volume("C", 3), volume("D", 4)};
    struct Case {
        int from, to;
        const char* expected;
    };
    // `to` names a gap in the list before the move, not the final index. Moving A from 0 to gap 3
    // puts it between C and D, at index 2 once A is taken out. So 1 to 2 changes nothing, just as
    // 1 to 1 does, and gap 4 is the end of a list of four.
    const Case cases[] = {
        {0, 3, "B(1) C(2) A(3) D(4)"}, {3, 0, "D(1) A(2) B(3) C(4)"}, {1, 2, "A(1) B(2) C(3) D(4)"},
        {1, 1, "A(1) B(2) C(3) D(4)"}, {0, 4, "B(1) C(2) D(3) A(4)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orderOf(series_ordering::reorderedSequentialVolumes(abcd, c.from, c.to)), QString::fromLatin1(c.expected))
            << c.from << "->" << c.to;
    }
    EXPECT_EQ(orderOf(abcd), QStringLiteral("A(1) B(2) C(3) D(4)"));  // the argument is not changed
    const QList<CollectionBook> messy{volume("A", std::nullopt), volume("B", 7), volume("C", 7)};
    // Old numbers count for nothing: the missing one and the two sevens become 1, 2 and 3 by
    // position in the list. Even a move from 0 to 0 therefore numbers a series.
    EXPECT_EQ(orderOf(series_ordering::reorderedSequentialVolumes(messy, 0, 0)), QStringLiteral("A(1) B(2) C(3)"));
    // Every other field is carried over.
    const CollectionBook moved = series_ordering::reorderedSequentialVolumes(abcd, 2, 0).first();
    EXPECT_EQ(moved.bookId(), QStringLiteral("C"));
    EXPECT_EQ(moved.title(), QStringLiteral("TC"));
    EXPECT_EQ(moved.isbn(), QStringLiteral("isbn-C"));
    EXPECT_EQ(moved.author(), QStringLiteral("Author"));
    EXPECT_FALSE(moved.isOwned());
    EXPECT_EQ(moved.readingStatus(), QStringLiteral("read"));
}

TEST(SeriesOrderingTest, VolumeEditorText) {
    struct Case {
        const char* text;
        bool valid;
        std::optional<int> volume;
    };
    // Blank text is valid and means no number, which differs from 0. Spaces around a number are
    // ignored and a 0x prefix is read as hexadecimal, so "0x10" gives 16. Negative numbers,
    // fractions and words are rejected.
    const Case cases[] = {{"0", true, 0}, {" 12 ", true, 12}, {"0x10", true, 16}, {"", true, std::nullopt},
                          {"  ", true, std::nullopt}, {"-1", false, {}}, {"1.5", false, {}}, {"two", false, {}}};
    for (const Case& c : cases) {
        const auto parsed = series_ordering::parseVolumeText(QString::fromUtf8(c.text));
        // Asserted before the std::get below, which would throw if the variant held the other
        // alternative.
        ASSERT_EQ(std::holds_alternative<VolumeEditResult>(parsed), c.valid) << c.text;
        if (c.valid) EXPECT_EQ(std::get<VolumeEditResult>(parsed).volume, c.volume) << c.text;
    }
}

// The real collections, refusing the volume write of one chosen book.
class RefusingCollections final : public test_support::ForwardingCollections {
public:
    using ForwardingCollections::ForwardingCollections;
    // The attempt is recorded before the refusal is checked, so `writes` also lists the refused
    // book. The throw comes before the real call, so that book keeps its stored number.
    QCoro::Task<> setBookVolumeNumber(QString c, QString b, std::optional<int32_t> v) override {
        writes << b;
        if (b == refuse) throw std::runtime_error("volume refused");
        co_await _real.setBookVolumeNumber(c, b, v);
    }

    QString refuse;
    QStringList writes;
};

// Navigation goes nowhere: a push is noted and completes at once with an empty result, so a caller
// that awaits it continues straight away.
class NullNavigator final : public ShellNavigator {
public:
    QString location() const override { return QStringLiteral("/books/x"); }
    void go(const QString&) override {}
    QCoro::Task<QVariant> push(const QString& location, const QVariant&) override {
        pushed << location;
        co_return QVariant();
    }
    bool canPop() const override { return true; }
    void pop(const QVariant&) override {}
    QStringList pushed;
};

class SeriesFriezeTest : public ::testing::Test {
protected:
    void SetUp() override {
        english();
        _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        // Wraps the collections of _backend, so it can be used only while the backend lives. The
        // frieze gets this wrapper, while the fixture's helpers go to the backend directly and are
        // neither counted nor refused.
        _collections = std::make_unique<RefusingCollections>(_backend->collections());
    }
    void TearDown() override {
        // The frieze goes first because it works on the backend. The short spin lets events still
        // queued run before the backend is destroyed.
        _frieze.reset();
        test_support::spinFor(std::chrono::milliseconds(20));
        // The theme is set on the application, which the tests share, so a test that ends in the
        // dark theme must not leave it to the next.
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _backend.reset();
    }

    // A series of `titles`, in order, without volume numbers; `owned` false for the last.
    Collection series(const QStringList& titles) {
        Collection c = test_support::waitFor(_backend->collections().createCollection(QStringLiteral("Dune Saga"), std::nullopt));
        test_support::waitFor(_backend->collections().markCollectionAsSeries(c.id(), true));
        for (qsizetype i = 0; i < titles.size(); ++i) {
            QJsonObject fields{{"title", titles[i]}};
            // With three or more titles the last book is not owned, which gives the frieze a
            // wanted volume to show. Shorter series are owned throughout.
            if (i == titles.size() - 1 && titles.size() > 2) fields.insert("owned", false);
            const Book book = test_support::waitFor(_backend->catalogue().createBook(BookChanges::fromFormMap(fields)));
            // Ids are added in title order, so _ids[i] belongs to titles[i]. A second call goes on
            // adding to the list, so a test that makes two series clears it in between.
            _ids << *book.id();
            test_support::waitFor(_backend->collections().addBookToCollection(c.id(), *book.id()));
        }
        return c;
    }
    // Reads what the core holds and not what the frieze shows, so a test can tell a stored change
    // from one that is only on screen.
    QString storedOrder(const QString& collectionId) {
        QList<CollectionBook> books = test_support::waitFor(_backend->collections().getCollectionBooks(collectionId));
        std::sort(books.begin(), books.end(), [](const CollectionBook& a, const CollectionBook& b) {
            // Books without a number sort last, as if their number were 1048576.
            return a.volumeNumber().value_or(1 << 20) < b.volumeNumber().value_or(1 << 20);
        });
        QStringList titles;
        for (const CollectionBook& b : books) {
            titles << b.title() + QStringLiteral("=%1").arg(b.volumeNumber() ? QString::number(*b.volumeNumber()) : QStringLiteral("-"));
        }
        return titles.join(QLatin1Char(' '));
    }
    SeriesFriezeWidget& open(const Collection& c, const QString& current) {
        SeriesFriezeWidget::Dependencies deps;
        deps.collections = _collections.get();
        deps.navigator = &_navigator;
        deps.translate = english();
        // Stands in for the volume editor: notes the number it was opened with and returns
        // `answer` at once. An empty `answer` means the edit was given up, while a
        // VolumeEditResult without a volume would mean the number was cleared.
        deps.editVolume = [this](QWidget*, std::optional<int> current) -> QCoro::Task<std::optional<VolumeEditResult>> {
            asked << current;
            co_return answer;
        };
        // The frieze is a child of _host and is also held by a unique_ptr. It must go before the
        // host is replaced, or the old host would delete it first and the pointer would delete it
        // again.
        _frieze.reset();
        _host = std::make_unique<QWidget>();
        _host->resize(560, 260);
        _frieze = std::make_unique<SeriesFriezeWidget>(c, current, std::move(deps), _host.get());
        _frieze->setGeometry(0, 0, 560, 260);
        _host->show();
        // The books load asynchronously, so the tiles are not dependable until the first load has
        // been applied.
        EXPECT_TRUE(spinUntil([this] { return _frieze->loadsApplied() >= 1; }));
        return *_frieze;
    }

    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<RefusingCollections> _collections;
    NullNavigator _navigator;
    QStringList _ids;
    std::unique_ptr<QWidget> _host;
    // Declared after _host so that it is destroyed before its parent widget.
    std::unique_ptr<SeriesFriezeWidget> _frieze;
    QList<std::optional<int>> asked;
    std::optional<VolumeEditResult> answer;
};

TEST_F(SeriesFriezeTest, PersistsOnlyChangedNumbersAndStopsAtTheFirstRefusal) {
    const Collection c = series({"One", "Two", "Three", "Four"});
    QList<CollectionBook> previous = test_support::waitFor(_backend->collections().getCollectionBooks(c.id()));
    ASSERT_EQ(previous.size(), 4);
    // Unnumbered: the first reorder numbers every book.
    QList<CollectionBook> next = series_ordering::reorderedSequentialVolumes(previous, 0, 0);
    // The numbers in `next` are compared with those in `previous`. None of the four books had one,
    // so all four count as changed although the order is the same.
    test_support::waitFor(series_ordering::persistVolumeNumbers(*_collections, c.id(), next, previous));
    EXPECT_EQ(_collections->writes.size(), 4);
    EXPECT_EQ(storedOrder(c.id()), QStringLiteral("One=1 Two=2 Three=3 Four=4"));

    // Numbers already 1 to n and a drop in place: no write at all.
    previous = next;
    _collections->writes.clear();
    // Moving 1 to gap 2 leaves Two where it is, so the new list equals the old one number for
    // number.
    test_support::waitFor(series_ordering::persistVolumeNumbers(*_collections, c.id(),
                                                                series_ordering::reorderedSequentialVolumes(previous, 1, 2), previous));
    EXPECT_TRUE(_collections->writes.isEmpty());

    // Four moves to the front: every number changes, but the write for Two is refused. One and
    // Four... are written in order up to it; the ones after it are not attempted.
    next = series_ordering::reorderedSequentialVolumes(previous, 3, 0);  // Four One Two Three
    _collections->refuse = _ids[1];                                    // Two
    // Caught by hand rather than with EXPECT_THROW because the text matters too: the exception
    // must arrive as it was thrown.
    try {
        test_support::waitFor(series_ordering::persistVolumeNumbers(*_collections, c.id(), next, previous));
        FAIL() << "the refusal did not reach the caller";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "volume refused");
    }
    // The writes follow the new order. Two is listed because its attempt was recorded before it
    // was refused, and Three is missing because the loop had ended by then.
    EXPECT_EQ(_collections->writes, (QStringList{_ids[3], _ids[0], _ids[1]}));
    // Written before the refusal: Four=1, One=2; Two and Three keep theirs.
    EXPECT_EQ(storedOrder(c.id()), QStringLiteral("Four=1 One=2 Two=2 Three=3"));
}

TEST_F(SeriesFriezeTest, FriezeHidesBelowTwoBooksReordersAndShowsARefusal) {
    const Collection single = series({"Alone"});
    EXPECT_TRUE(open(single, _ids[0]).isHidden());
    EXPECT_TRUE(_frieze->tiles().isEmpty());

    // The single book's id is dropped so that the indexes below match the titles of the new
    // series.
    _ids.clear();
    const Collection c = series({"Dune", "Dune Messiah", "Children of Dune"});
    SeriesFriezeWidget& frieze = open(c, _ids[1]);
    ASSERT_FALSE(frieze.isHidden());
    ASSERT_EQ(frieze.tiles().size(), 3);
    EXPECT_TRUE(frieze.tiles()[1]->isCurrent());
    const TranslateFn tr = english();
    // The name gives number, title, reading state and ownership in that order. This book was
    // created as not owned, and the series has not been numbered yet, hence "unnumbered" and
    // "wanted".
    EXPECT_EQ(frieze.tiles()[2]->accessibleName(),
              QStringList({tr(QStringLiteral("series_unnumbered")), QStringLiteral("Children of Dune"), tr(QStringLiteral("series_unread")),
                           tr(QStringLiteral("status_wanted"))}).join(QStringLiteral(", ")));
    EXPECT_TRUE(frieze.tiles()[1]->accessibleName().endsWith(tr(QStringLiteral("series_current_volume"))));

    // The keyboard: the handle of the first volume moves it one place right.
    QToolButton* handle = frieze.tiles()[0]->handle();
    handle->setFocus();
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(handle, &right);
    // In the terms of reorderedSequentialVolumes this is 0 to gap 2: Dune Messiah, Dune, Children
    // of Dune. As the series had no numbers, this first move also numbers the book that stayed in
    // place. The write is asynchronous, so the core is polled until it has the result.
    ASSERT_TRUE(spinUntil([&] { return storedOrder(c.id()) == QStringLiteral("Dune Messiah=1 Dune=2 Children of Dune=3"); }));
    EXPECT_EQ(frieze.tiles()[0]->book().title(), QStringLiteral("Dune Messiah"));
    EXPECT_EQ(frieze.tiles()[0]->book().volumeNumber(), 1);

    // The handle dragged past the last tile.
    handle = frieze.tiles()[0]->handle();
    const QPoint start = handle->rect().center();
    // Mouse events carry positions relative to the widget that receives them, so the point 20
    // pixels right of the last tile is converted from the frieze's coordinates to the handle's.
    const QPoint end = handle->mapFrom(&frieze, QPoint(frieze.tiles()[2]->geometry().right() + 20, start.y()));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(start), handle->mapToGlobal(QPointF(start)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    // Ten moves in equal steps, the tenth exactly at the end point, so that the handle sees a drag
    // and not one jump.
    for (int step = 1; step <= 10; ++step) {
        const QPointF at = QPointF(start) + (QPointF(end) - QPointF(start)) * (step / 10.0);
        // A move names no button as its cause but reports the left one as held. The release below
        // is the reverse: caused by the left button, with none held any more.
        QMouseEvent move(QEvent::MouseMove, at, handle->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(end), handle->mapToGlobal(QPointF(end)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
    // Dropped behind the last tile, Dune Messiah goes from first to third and the other two move
    // up by one.
    ASSERT_TRUE(spinUntil([&] { return storedOrder(c.id()) == QStringLiteral("Dune=1 Children of Dune=2 Dune Messiah=3"); }));

    // A refused write: "Error: …" and the core's order again.
    _collections->refuse = _ids[1];  // Dune Messiah, moving to the front
    // The move puts Dune Messiah first, so its write is the first one tried and nothing is stored.
    // reorder() finishes without throwing: the failure is shown to the user instead of reaching
    // the caller.
    test_support::waitFor(frieze.reorder(2, 0));
    SnackBarMessenger* messenger = SnackBarMessenger::of(&frieze);
    ASSERT_TRUE(messenger && messenger->current());
    EXPECT_EQ(messenger->current()->message(), english()(QStringLiteral("error")) + QStringLiteral(": volume refused"));
    QStringList shown;
    for (VolumeTile* t : frieze.tiles()) {
        // Read from the tiles, to show that the widget itself went back to the stored order. A
        // book without a number would appear as -1.
        shown << t->book().title() + QLatin1Char('=') + QString::number(t->book().volumeNumber().value_or(-1));
    }
    EXPECT_EQ(shown.join(QLatin1Char(' ')), QStringLiteral("Dune=1 Children of Dune=2 Dune Messiah=3"));
    _collections->refuse.clear();

    // The badge edits a number: the answer is stored, then reloaded; no answer stores nothing.
    answer = VolumeEditResult{7};
    test_support::waitFor(frieze.editVolume(frieze.tiles()[0]->book()));
    // The editor was opened with the number the first tile had, Dune's 1.
    EXPECT_EQ(asked.last(), std::optional<int>(1));
    // storedOrder sorts by number, so the book that now has 7 comes last, behind 2 and 3.
    EXPECT_TRUE(storedOrder(c.id()).endsWith(QStringLiteral("=7")));
    const int writes = int(_collections->writes.size());
    answer = std::nullopt;
    test_support::waitFor(frieze.editVolume(frieze.tiles()[0]->book()));
    // An edit given up must not reach the backend at all, not even to write the old number again.
    EXPECT_EQ(_collections->writes.size(), writes);

    // A tap on a tile opens its book.
    frieze.openBook(_ids[0]);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.pushed.isEmpty(); }));
    EXPECT_EQ(_navigator.pushed.last(), QStringLiteral("/books/") + _ids[0]);

    // The message from the refused write may still be showing and would otherwise end up in the
    // screenshots.
    if (SnackBar* bar = SnackBarMessenger::of(&frieze)->current()) bar->hide();
    for (const char* themeId : {"default", "dark"}) {
        applyThemeData(*qApp, buildThemeData(QString::fromLatin1(themeId), QColor(0x2196F3)));
        // Loaded again after each change of theme, so the tiles in the picture are filled under
        // the theme it is named for.
        test_support::waitFor(frieze.load());
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*_host, QStringLiteral("series_frieze_") + QLatin1String(themeId))));
    }
}

}  // namespace
