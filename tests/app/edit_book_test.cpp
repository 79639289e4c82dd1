// Editing a book: the form's pure rules (the update map, the status it opens with), then the
// screen against the real core: opening from a stored book, saving, the copies a save touches,
// deleting, the ISBN lookup while editing, the cover actions, the reading dates, screenshots.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QtTest/QTest>
#include <qcoro/qcorosignal.h>

#include "catalog_backends.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "backends/http_catalogue_backend.h"
#include "config/startup_sequence.h"
#include "corewire/records/core_book.h"
#include "navigation/router.h"
#include "root/app_root.h"
#include "services/api_service.h"
#include "services/wizard_service.h"
#include "startup_fixture_test.h"
#include "forwarding_backends.h"
#include "models/book.h"
#include "models/copy.h"
#include "platform/preferences_store.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/edit_book/edit_book_rules.h"
#include "screens/edit_book/edit_book_screen.h"
#include "services/ffi_service.h"
#include "services/translation_service.h"
#include "support/english_texts.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "support/recording_navigator.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/language_constants.h"
#include "utils/guarded_zone.h"
#include "utils/local_cover_resolver.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_form/cover_preview.h"
#include "widgets/book_form/date_field.h"
#include "widgets/book_form/form_parts.h"
#include "widgets/book_form/status_chips.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/shell/shell_navigator.h"
#include "support/test_core.h"

namespace {

using edit_book_rules::UpdateForm;
using test_support::spinFor;
using test_support::spinUntil;

using test_support::english;

// ---- Pure rules

TEST(EditBookRulesTest, TheUpdateMapHoldsEveryKeyInOrder) {
    // The base needs conversion already: the expected map keeps the blanks around the title,
    // reduces the ISBN to 9780441172719 and joins the two authors with a comma and a blank.
    UpdateForm base;
    base.title = QStringLiteral(" Dune ");
    base.isbn = QStringLiteral("978-0-441 17271-9");
    base.readingStatus = QStringLiteral("reading");
    base.authors = QStringList{QStringLiteral("Frank Herbert"), QStringLiteral("Brian")};
    base.coverUrl = QStringLiteral("b1.jpg");
    // Kept as a separate list because QJsonObject sorts its keys: comparing objects shows the
    // values but not the order in which the entries were built.
    const QStringList order{"title",        "publisher", "publication_year", "isbn",       "summary",
                            "page_count",   "reading_status", "cover_url",   "author",     "started_reading_at",
                            "finished_reading_at", "subjects", "owned",      "private",    "price",
                            "digital_formats"};
    // An untouched field is still sent, and its kind of empty matters: numbers, dates and subjects
    // go as null, publisher and summary as empty text, the formats as an empty array.
    const QJsonObject expectedBase{{"title", " Dune "},
                                   {"publisher", ""},
                                   {"publication_year", QJsonValue()},
                                   {"isbn", "9780441172719"},
                                   {"summary", ""},
                                   {"page_count", QJsonValue()},
                                   {"reading_status", "reading"},
                                   {"cover_url", "b1.jpg"},
                                   {"author", "Frank Herbert, Brian"},
                                   {"started_reading_at", QJsonValue()},
                                   {"finished_reading_at", QJsonValue()},
                                   {"subjects", QJsonValue()},
                                   {"owned", true},
                                   {"private", false},
                                   {"price", QJsonValue()},
                                   {"digital_formats", QJsonArray()}};
    // A case lists only what its edit changes. Year "abc" and page count "many" expect no
    // difference, since both end as the null that the base holds already; a price of "twelve" has
    // to throw instead.
    struct Case {
        const char* name;
        std::function<void(UpdateForm&)> edit;
        QJsonObject expected;  // keys that differ from the base
        bool fails = false;
    };
    const Case cases[] = {
        {"plain", [](UpdateForm&) {}, {}},
        {"comma price, numbers", [](UpdateForm& f) { f.price = "12,50"; f.year = "1965"; f.pageCount = " 412 "; },
         {{"price", 12.5}, {"publication_year", 1965}, {"page_count", 412}}},
        {"not numbers", [](UpdateForm& f) { f.year = "abc"; f.pageCount = "many"; f.price = ""; }, {}},
        {"a price that is no number", [](UpdateForm& f) { f.price = "twelve"; }, {}, true},
        {"local midnight dates", [](UpdateForm& f) { f.startedDate = "2024-03-05"; f.finishedDate = "2024-12-31"; },
         {{"started_reading_at", "2024-03-05T00:00:00.000"}, {"finished_reading_at", "2024-12-31T00:00:00.000"}}},
        {"a date that does not parse", [](UpdateForm& f) { f.startedDate = "05/03/2024"; }, {}},
        {"lists and flags",
         [](UpdateForm& f) {
             // Cleared values do not all look alike: an emptied status or author list goes as
             // empty text, while a reset cover goes as null.
             f.subjects = {"Sci-fi", "Shelf/Desk"};
             f.digitalFormats = {"ebook"};
             f.owned = false;
             f.isPrivate = true;
             f.readingStatus.clear();
             f.authors.clear();
             f.coverUrl.reset();
         },
         {{"subjects", QJsonArray{"Sci-fi", "Shelf/Desk"}},
          {"digital_formats", QJsonArray{"ebook"}},
          {"owned", false},
          {"private", true},
          {"reading_status", ""},
          {"author", ""},
          {"cover_url", QJsonValue()}}},
    };
    for (const Case& c : cases) {
        // Each case edits its own copy, so no change leaks into the next one.
        UpdateForm form = base;
        c.edit(form);
        if (c.fails) {
            EXPECT_THROW(edit_book_rules::buildUpdateEntries(form), std::invalid_argument) << c.name;
            continue;
        }
        const edit_book_rules::Entries entries = edit_book_rules::buildUpdateEntries(form);
        QStringList keys;
        for (const auto& [key, value] : entries) keys << key;
        EXPECT_EQ(keys, order) << c.name;
        QJsonObject expected = expectedBase;
        // insert replaces the value held under a key, so the case's entries win and the remaining
        // keys are still checked against the base.
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it) expected.insert(it.key(), it.value());
        EXPECT_EQ(edit_book_rules::toObject(entries), expected) << c.name;
    }
}

TEST(EditBookRulesTest, TheReadingStatusOpensAsStored) {
    // A status that is absent and one that is empty are two cases: no value opens as to_read,
    // empty text stays empty. Among the stored texts here only wanted is renamed; values such as
    // shelved pass through, so that a save cannot lose them.
    struct Case {
        std::optional<QString> stored;
        QString expected;
    };
    // Whatever the setup: saving an untouched form writes the stored status back.
    const Case cases[] = {
        {"wanted", "wanting"}, {"reading", "reading"}, {std::nullopt, "to_read"}, {"", ""},
        {"read", "read"},      {"missing", "missing"}, {"shelved", "shelved"},     {"on_order", "on_order"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edit_book_rules::normaliseStatus(c.stored), c.expected) << c.stored.value_or("(none)").toStdString();
    }
}

TEST(EditBookRulesTest, TextsOfTheStoredBook) {
    // Blanks after a comma go with the comma, a blank before one stays, and empty pieces are
    // dropped: "Le Guin,  Bloom ," gives "Le Guin" and "Bloom " with its last blank.
    EXPECT_EQ(edit_book_rules::splitAuthors(QStringLiteral("A, B,,C")), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(edit_book_rules::splitAuthors(QStringLiteral("Le Guin,  Bloom ,")), (QStringList{"Le Guin", "Bloom "}));
    EXPECT_TRUE(edit_book_rules::splitAuthors(QString()).isEmpty());
    EXPECT_TRUE(edit_book_rules::splitAuthors(std::nullopt).isEmpty());
    // A whole price keeps one decimal, and 0.1 comes out in its short form without the digits of
    // its binary value.
    EXPECT_EQ(edit_book_rules::priceText(12.0), "12.0");
    EXPECT_EQ(edit_book_rules::priceText(12.5), "12.5");
    EXPECT_EQ(edit_book_rules::priceText(0.1), "0.1");
    EXPECT_EQ(edit_book_rules::priceText(std::nullopt), "");
    EXPECT_EQ(edit_book_rules::isoDay(QDateTime(QDate(2024, 3, 5), QTime(0, 0))), "2024-03-05");
    // The day is read in the date's own zone: 23:30 UTC on 5 March stays 5 March, where a
    // conversion to a zone one hour ahead would give 6 March.
    EXPECT_EQ(edit_book_rules::isoDay(QDateTime(QDate(2024, 3, 5), QTime(23, 30), Qt::UTC)), "2024-03-05");
    EXPECT_EQ(edit_book_rules::isoDay(std::nullopt), "");
    // This locale hides the english() translator inside this test; the name means the QLocale from
    // here on.
    const QLocale english(QStringLiteral("en_US"));
    EXPECT_EQ(book_form::formatDateForDisplay("2024-03-05", english), "Mar 5, 2024");
    EXPECT_EQ(book_form::formatDateForDisplay("2024-03-05", QLocale(QStringLiteral("fr_FR"))), "5 mars 2024");
    EXPECT_EQ(book_form::formatDateForDisplay("", english), "");
    // Text that is no ISO day is shown as it stands, so a stored value is not hidden from the
    // user.
    EXPECT_EQ(book_form::formatDateForDisplay("soon", english), "soon");
    // The copies are touched only for a changed flag or a moved availability chip.
    const std::optional<QString> copy = QStringLiteral("c1");
    // The two flags form one pair and the two statuses another; with both pairs equal nothing is
    // to be done, with or without a copy id.
    EXPECT_FALSE(edit_book_rules::copiesNeedAlignment(true, true, copy, "available", "available"));
    EXPECT_FALSE(edit_book_rules::copiesNeedAlignment(true, true, std::nullopt, "available", "available"));
    EXPECT_FALSE(edit_book_rules::copiesNeedAlignment(false, false, std::nullopt, "available", "available"));
    EXPECT_TRUE(edit_book_rules::copiesNeedAlignment(true, true, copy, "available", "lost"));
    // A changed flag is enough by itself, although the statuses are equal; going from false to
    // true it needs no copy id either, as there may be no copy yet.
    EXPECT_TRUE(edit_book_rules::copiesNeedAlignment(true, false, copy, "available", "available"));
    EXPECT_TRUE(edit_book_rules::copiesNeedAlignment(false, true, std::nullopt, "available", "available"));
}

// ---- The screen

// The real catalogue, recording book updates and deletes, counting the copies' changes and
// failing the first copy reads on demand.
class EditRecordingBooks final : public test_support::ForwardingCatalogue {
public:
    using ForwardingCatalogue::ForwardingCatalogue;
    // The body is built before typed is moved on, because its content is unspecified after the
    // move. This is a plain function that hands on the real task, so the call is recorded even
    // when the real update then fails.
    QCoro::Task<Book> updateBook(QString id, BookChanges typed) override {
        const QJsonObject data = HttpCatalogueBackend::bookBody(typed);
        updated << data;
        return _real.updateBook(id, std::move(typed));
    }
    // Noted at the call and not on success: an empty list therefore proves that the screen did not
    // ask for a deletion, rather than that one failed.
    QCoro::Task<> deleteBook(QString id) override {
        deleted << id;
        return _real.deleteBook(id);
    }
    // Each failed read uses up one of failReads: with 1, the first read throws and the second
    // reaches the real catalogue. The throw comes from the call itself, before there is a task to
    // wait for.
    QCoro::Task<QList<Copy>> getBookCopies(QString bookId) override {
        if (failReads > 0) {
            --failReads;
            throw std::runtime_error("copies unreachable");
        }
        return _real.getBookCopies(bookId);
    }
    QCoro::Task<Copy> createCopy(CopyChanges typed) override {
        const QJsonObject data = HttpCatalogueBackend::copyBody(typed);
        ++changes;
        return _real.createCopy(std::move(typed));
    }
    QCoro::Task<Copy> updateCopy(QString id, CopyChanges typed) override {
        const QJsonObject data = HttpCatalogueBackend::copyBody(typed);
        ++changes;
        return _real.updateCopy(id, std::move(typed));
    }
    QCoro::Task<> deleteCopy(QString id) override {
        ++changes;
        return _real.deleteCopy(id);
    }

    // One body for each updateBook call, in call order. What the tests store through catalogue()
    // goes past this class and does not appear here.
    QList<QJsonObject> updated;
    QStringList deleted;
    // Has to be set before the screen opens if its first copy read is to fail.
    int failReads = 0;
    // Creations, updates and deletions of copies in one sum, counted at the call; a test that
    // needs the count of one save sets it back to 0 first.
    int changes = 0;
};

// Opens the screen on a real backend, with covers and preferences in a temporary folder. The
// screen works through the recorder _books, while the tests store and read back through
// catalogue(), so the records hold only what the screen did. Lookup, confirmation, date picker and
// neighbours are fakes that read their answers from the members below and note how they were
// called.
class EditBookScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        english();
        // A single shot of 0 ms fires once from the event loop and not inside start(), so a test
        // can still see the lookup running after it was asked for.
        _release.setSingleShot(true);
        _release.setInterval(0);
        // The covers folder is a setting of the whole process. The former one is kept and put back
        // in TearDown, or later tests would use a temporary folder that is gone.
        _previousCovers = LocalCoverResolver::coversDir();
        LocalCoverResolver::setCoversDir(_dir.filePath(QStringLiteral("covers")));
        QDir().mkpath(_dir.filePath(QStringLiteral("covers")));
        // Built here and not in a constructor, since mode() is virtual and a derived fixture's
        // answer counts only once the object is complete. The recorder comes next because it wraps
        // this backend's catalogue.
        _backend = std::make_unique<test_support::CatalogBackend>(mode());
        _books = std::make_unique<EditRecordingBooks>(_backend->catalogue());
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
    }

    void TearDown() override {
        // The screen goes first because it was given plain pointers to the backend, the recorder
        // and the theme. The short spin then lets queued events run while the backend still
        // exists.
        _screen.reset();
        spinFor(std::chrono::milliseconds(20));
        // Theme data is applied to the whole application, so the dark theme left by the
        // screenshots has to be undone for the tests that follow.
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _backend.reset();
        LocalCoverResolver::setCoversDir(_previousCovers);
    }

    virtual test_support::CatalogMode mode() const { return test_support::CatalogMode::Native; }

    // Builds a new set on each call, so a test can alter one without touching the next. The
    // lambdas read the fixture's members when they run: an answer changed after open() still takes
    // effect.
    EditBookScreen::Dependencies deps() {
        EditBookScreen::Dependencies d;
        d.catalogue = _books.get();
        d.collections = &_backend->collections();
        d.theme = _theme.get();
        d.bookRefresh = &_refresh;
        d.navigator = &_navigator;
        d.translate = english();
        // Written as a coroutine lambda, it uses its captured pointer again after the wait, so the
        // lambda object has to outlive the lookup.
        d.lookupBook = [this](QString isbn) -> QCoro::Task<std::optional<BookMetadata>> {
            _lookedUp << isbn;
            // Answers on a later turn of the event loop, as a real lookup does; held until the test
            // lets it answer, so that changes meanwhile can be tried.
            if (!_holdLookups) _release.start();
            // Starting the timer before waiting for it loses nothing, since the timeout comes from
            // the event loop. The answer is read after the wait, so a test may still set it while
            // a lookup is held.
            co_await qCoro(&_release, &QTimer::timeout);
            co_return _lookupAnswer;
        };
        // A fixed value keeps the form the same on machines with and without a camera; the preview
        // then has no camera button.
        d.cameraAvailable = false;
        // Says no unless a test sets _deleteAnswer, and counts the questions, so that a deletion
        // without a question would show.
        d.confirmDelete = [this](QWidget*) -> QCoro::Task<bool> {
            ++_deleteAsked;
            co_return _deleteAnswer;
        };
        d.pickDate = [this](QWidget*, QDate first, QDate last, QDate initial) -> QCoro::Task<std::optional<QDate>> {
            _pickerRanges << QList<QDate>{first, last, initial};
            co_return _pickedDate;
        };
        // A fixed day makes the picker's limits predictable: 15 June 2026 is expected both as the
        // last and as the initial day when no date is stored.
        d.today = [] { return QDate(2026, 6, 15); };
        // Only notes the path and drops no image; the cover test removes this fake because it
        // needs the real eviction.
        d.evictImage = [this](const QString& path) { _evicted << path; };
        d.neighbours.markCatalogDirty = [this] { ++_hubMarks; };
        d.neighbours.bookComplete = [this](QWidget*, const QString& title, int points, const QString& subtitle) {
            _celebrated << QStringLiteral("%1|%2|%3").arg(title).arg(points).arg(subtitle);
        };
        // A click reports the one shelf Shelf/Desk whatever was chosen before, which is enough to
        // count as a change of subjects. The button is also the connection's context, so the
        // connection ends with it.
        d.neighbours.shelfSelector = [](const QStringList&, EditBookNeighbours::SubjectsChanged onChanged, QWidget* parent) {
            auto* b = new QPushButton(QStringLiteral("Shelf/Desk"), parent);
            b->setObjectName(QStringLiteral("fakeShelfSelector"));
            QObject::connect(b, &QPushButton::clicked, b, [onChanged] { onChanged({QStringLiteral("Shelf/Desk")}); });
            return b;
        };
        // In milliseconds, and short so that the end of a highlight holds up no test; the ISBN
        // test sets 2000 for itself.
        d.autoFillHighlightMs = 60;
        return d;
    }

    // Stores a book past the recorder and gives back its id. An owned book gets its first copy
    // from the core, so tests that lend or borrow change that copy and do not create one.
    QString storeBook(QJsonObject data) {
        if (!data.contains("title")) data.insert("title", "Stored");
        const QString id = *test_support::waitFor(catalogue().createBook(BookChanges::fromFormMap(data))).id();
        // The reading dates are stored by an update only.
        QJsonObject dates;
        for (const char* key : {"started_reading_at", "finished_reading_at"}) {
            if (data.contains(QLatin1String(key))) dates.insert(QLatin1String(key), data.value(QLatin1String(key)));
        }
        // Sends the date keys alone, so the values stored by the creation are not sent a second
        // time; without dates no update is made.
        if (!dates.isEmpty()) test_support::waitFor(catalogue().updateBook(id, BookChanges::fromFormMap(dates)));
        return id;
    }

    // Stored as the screens store a cover: this book's own file by its bare name.
    void storeCover(const QString& id, const QString& path) {
        const BookChanges cover = BookChanges::fromFormMap(QJsonObject{{"cover_url", path}}).withStoredCover(id);
        test_support::waitFor(catalogue().updateBook(id, cover));
    }

    // The backend without the recorder in front: calls through here are neither counted nor made
    // to fail by failReads.
    CatalogueBackend& catalogue() { return _backend->catalogue(); }

    // Destroys the former screen before building the new one, so a reference from an earlier
    // open() must not be used afterwards. The book is read anew from the catalogue, which lets a
    // second open() show what a save stored. It returns after the screen's first loads, as tests
    // read the copy and its status at once.
    EditBookScreen& open(const QString& id, std::optional<EditBookScreen::Dependencies> custom = std::nullopt,
                         QSize size = QSize(720, 1400)) {
        _screen.reset();
        const Book book = test_support::waitFor(catalogue().getBook(id));
        _screen = std::make_unique<EditBookScreen>(book, custom ? std::move(*custom) : deps());
        _screen->resize(size);
        _screen->show();
        EXPECT_TRUE(spinUntil([this] { return _screen->loadsDone(); }));
        return *_screen;
    }

    // Searches the current screen at each call, so the same name gives the new screen's field
    // after another open(). It is null for an unknown name.
    QLineEdit* field(const char* name) { return _screen->findChild<QLineEdit*>(QLatin1String(name)); }
    QPushButton* button(const QString& name) { return _screen->findChild<QPushButton*>(name); }
    QList<Copy> copiesOf(const QString& id) { return test_support::waitFor(catalogue().getBookCopies(id)); }

    // Empty when no message is showing, so a test that expects a text fails on the comparison and
    // does not follow a null pointer.
    QString snackText() {
        SnackBarMessenger* messenger = SnackBarMessenger::of(_screen.get());
        return messenger && messenger->current() ? messenger->current()->message() : QString();
    }

    // Waits for the whole save, then turns the event loop for 10 ms so that work queued by the
    // save is done before the checks.
    void save() {
        test_support::waitFor(_screen->saveBook());
        spinFor(std::chrono::milliseconds(10));
    }

    // Declared first and therefore destroyed last: the preferences file and the covers lie in this
    // folder.
    QTemporaryDir _dir;
    std::optional<QString> _previousCovers;
    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<EditRecordingBooks> _books;
    std::unique_ptr<PreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _theme;
    BookRefreshNotifier _refresh;
    // Its lists grow over the whole test, also across several screens: a test either clears popped
    // before the next screen or expects the earlier results in front.
    test_support::RecordingNavigator _navigator{QStringLiteral("/books/x/edit")};
    std::unique_ptr<EditBookScreen> _screen;
    QStringList _lookedUp, _evicted, _celebrated;
    std::optional<BookMetadata> _lookupAnswer;
    // While true, a lookup stays pending until the test starts _release itself.
    bool _holdLookups = false;
    QTimer _release;
    int _deleteAsked = 0;
    bool _deleteAnswer = false;
    std::optional<QDate> _pickedDate;
    // One entry for each picker call, holding the first, last and initial day in this order.
    QList<QList<QDate>> _pickerRanges;
    // Counts the reports that the catalogue changed: one after a save, a deletion or a new cover,
    // none after a declined deletion.
    int _hubMarks = 0;
};

TEST_F(EditBookScreenTest, OpensWithTheStoredBook) {
    // These values need conversion on opening: the author text has an empty part to drop, wanted
    // opens as wanting, and the number 12.0 has to read "12.0" in its field.
    const QString id = storeBook({{"title", "Dune"},
                                  {"author", "A, B,,C"},
                                  {"price", 12.0},
                                  {"publication_year", 1965},
                                  {"reading_status", "wanted"},
                                  {"started_reading_at", "2024-03-05T00:00:00.000"}});
    EditBookScreen& screen = open(id);
    EXPECT_EQ(screen.readingStatus(), "wanting");
    EXPECT_EQ(screen.authors(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(field("titleField")->text(), "Dune");
    EXPECT_EQ(field("yearField")->text(), "1965");
    EXPECT_EQ(field("started_reading_date_field")->text(), "Mar 5, 2024");
    EXPECT_TRUE(screen.owned());
    // The core gave the owned book its first copy: the availability chips show it.
    ASSERT_TRUE(screen.copyId().has_value());
    EXPECT_EQ(screen.copyStatus(), "available");
    // isVisibleTo asks whether a widget would show if the screen did, so the result does not
    // depend on the window really being on display.
    EXPECT_TRUE(screen.findChild<StatusChips*>("availabilityChips")->isVisibleTo(&screen));
    // "wanting" shows no reading date; price only with commerce on.
    EXPECT_FALSE(field("started_reading_date_field")->isVisibleTo(&screen));
    EXPECT_FALSE(field("priceField")->isVisibleTo(&screen));
    // The open form follows the theme's switch at once: the price field appears without reopening
    // and without a turn of the event loop.
    _theme->setCommerceEnabled(true);
    EXPECT_TRUE(field("priceField")->isVisibleTo(&screen));
    EXPECT_EQ(field("priceField")->text(), "12.0");
    // Only the camera-less action is offered.
    EXPECT_EQ(screen.findChild<CoverPreview*>()->cameraButton(), nullptr);

    // A copy status stored as the book's status (older data) is kept, on its own chip, by its label.
    const QString other = storeBook({{"title", "Other"}, {"reading_status", "missing"}});
    // This open() destroys the first screen, so from here only missing may be used.
    EditBookScreen& missing = open(other);
    EXPECT_EQ(missing.readingStatus(), "missing");
    QPushButton* unknown = missing.findChild<StatusChips*>("statusChips")->unknownChip();
    ASSERT_NE(unknown, nullptr);
    EXPECT_TRUE(unknown->isChecked());
    EXPECT_EQ(unknown->text(), english()("status_missing"));
    // A click on the selected chip takes the choice away, also for a status the form does not
    // know, and leaves empty text.
    QTest::mouseClick(unknown, Qt::LeftButton);
    EXPECT_EQ(missing.readingStatus(), "");
}

// A book's reading status and its copies' statuses are two fields in every setup: the form offers
// the reading statuses for the book and keeps the copy statuses on the copy, so saving an
// untouched form changes neither.
struct StatusSetupCase {
    // Names the preset to apply and becomes part of the test's name, where gtest accepts only
    // letters, digits and underscores.
    const char* preset;
    test_support::CatalogMode mode;
};

class EditBookStatusSetups : public EditBookScreenTest, public ::testing::WithParamInterface<StatusSetupCase> {
protected:
    // Called from the base SetUp, so each parameter gets a backend of its own kind.
    test_support::CatalogMode mode() const override { return GetParam().mode; }
};

TEST_P(EditBookStatusSetups, SavingUntouchedKeepsTheReadingStatusAndTheCopyStatus) {
    const StatusSetupCase& c = GetParam();
    // Applied before the screen is built, so that the chips are made for this setup from the
    // start.
    test_support::waitFor(_theme->applyPreset(QString::fromUtf8(c.preset)));
    const QString id = storeBook({{"title", "Dune"}, {"reading_status", "read"}});
    const QList<Copy> before = copiesOf(id);
    EditBookScreen& screen = open(id);
    EXPECT_EQ(screen.readingStatus(), "read") << c.preset;
    auto* chips = screen.findChild<StatusChips*>("statusChips");
    QStringList offered;
    for (const BookStatus& option : chips->options()) offered << option.value();
    // The same list in each preset: copy statuses such as checked_out do not appear among the
    // book's, and the empty value stands last.
    EXPECT_EQ(offered, (QStringList{"to_read", "reading", "read", "abandoned", "wanting", ""})) << c.preset;
    ASSERT_NE(chips->chip("read"), nullptr);
    EXPECT_TRUE(chips->chip("read")->isChecked()) << c.preset;
    // Without a loaded copy the form has no copy status to compare, so these checks are passed
    // over.
    if (screen.copyId()) {
        // The copy statuses of an inventory setup are offered for the copy.
        auto* availability = screen.findChild<StatusChips*>("availabilityChips");
        // Compares presence with the setup's own flag, so a chip that is missing and one that
        // should not be there both fail.
        EXPECT_EQ(availability->chip("checked_out") != nullptr, _theme->inventoryStatusesEnabled()) << c.preset;
        EXPECT_EQ(availability->shownValue(), before.first().status()) << c.preset;
    }

    save();
    ASSERT_EQ(_navigator.popped, QList<QVariant>{true}) << c.preset;
    // Checked at both ends: first what the screen sent, then what the catalogue holds after it.
    EXPECT_EQ(_books->updated.first().value("reading_status").toString(), "read") << c.preset;
    EXPECT_EQ(test_support::waitFor(catalogue().getBook(id)).readingStatus(), "read") << c.preset;
    const QList<Copy> after = copiesOf(id);
    // Has to stop the test on a difference, because the loop below uses the new length to index
    // the old list.
    ASSERT_EQ(after.size(), before.size()) << c.preset;
    for (qsizetype i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].status(), before[i].status()) << c.preset;
}

INSTANTIATE_TEST_SUITE_P(
    PresetsAndModes, EditBookStatusSetups,
    ::testing::Values(StatusSetupCase{"reader", test_support::CatalogMode::Native},
                      StatusSetupCase{"librarian", test_support::CatalogMode::Native},
                      StatusSetupCase{"bookseller", test_support::CatalogMode::Native}),
    [](const ::testing::TestParamInfo<StatusSetupCase>& info) {
        // Gives names such as readerNative. Two parameters with the same preset and mode would get
        // the same name, which gtest does not allow.
        return std::string(info.param.preset) + (info.param.mode == test_support::CatalogMode::Native ? "Native" : "Http");
    });

TEST_F(EditBookScreenTest, SavingSendsTheFormAndCloses) {
    _theme->setCommerceEnabled(true);
    // A finished date and a price of 3.0 are stored beforehand, so the save has to clear one and
    // replace the other and not merely fill empty fields.
    const QString id = storeBook({{"title", "Dune"}, {"author", "Frank Herbert"}, {"reading_status", "reading"},
                                  {"finished_reading_at", "2023-01-02T00:00:00.000"}, {"price", 3.0}});
    EditBookScreen& screen = open(id);
    // A year that is no number is sent as null and does not stop the save, unlike a price that is
    // no number; "12,50" with its comma is sent as 12.5.
    field("yearField")->setText("abc");
    field("priceField")->setText("12,50");
    field("authorInput")->setText("Brian Herbert");  // typed, no Enter
    // The started date, picked as 5 March 2024; the finished date cleared.
    _pickedDate = QDate(2024, 3, 5);
    // Relies on the order of the date fields in the form: the first one found is the started date,
    // and at(1) below is the finished one.
    test_support::waitFor(screen.selectDate(screen.findChild<ReadingDateField*>()));
    ASSERT_EQ(_pickerRanges.size(), 1);
    // The range begins on 1 January 2000 and ends today, so no future day can be picked; with no
    // started date stored, the picker opens on today.
    EXPECT_EQ(_pickerRanges.first(), (QList<QDate>{QDate(2000, 1, 1), QDate(2026, 6, 15), QDate(2026, 6, 15)}));
    EXPECT_EQ(field("started_reading_date_field")->text(), "Mar 5, 2024");
    auto* finished = screen.findChildren<ReadingDateField*>().at(1);
    ASSERT_TRUE(finished->clearAction()->isVisible());
    finished->clearAction()->trigger();
    // The clear action shows only while there is a date to clear, so it goes away together with
    // the text.
    EXPECT_FALSE(finished->clearAction()->isVisible());
    EXPECT_EQ(field("finished_reading_date_field")->text(), "");

    save();
    ASSERT_EQ(_navigator.popped, QList<QVariant>{true});
    ASSERT_EQ(_books->updated.size(), 1);
    const QJsonObject sent = _books->updated.first();
    // The whole update map goes out, changed or not: the 16 keys whose order the first rules test
    // lists.
    EXPECT_EQ(sent.size(), 16);
    // Text left in the author input is added to the list on saving, so a name typed without Enter
    // is not lost.
    EXPECT_EQ(sent.value("author").toString(), "Frank Herbert, Brian Herbert");
    EXPECT_TRUE(sent.value("publication_year").isNull());
    EXPECT_EQ(sent.value("price").toDouble(), 12.5);
    EXPECT_EQ(sent.value("started_reading_at").toString(), "2024-03-05T00:00:00.000");
    EXPECT_TRUE(sent.value("finished_reading_at").isNull());
    EXPECT_TRUE(sent.value("subjects").isNull());
    EXPECT_EQ(sent.value("digital_formats").toArray(), QJsonArray());
    const Book stored = test_support::waitFor(catalogue().getBook(id));
    EXPECT_EQ(stored.author(), "Frank Herbert, Brian Herbert");
    EXPECT_EQ(stored.price(), 12.5);
    // The null in the map has cleared the stored date and was not taken as "leave it alone".
    EXPECT_FALSE(stored.finishedReadingAt().has_value());
    ASSERT_TRUE(stored.startedReadingAt().has_value());
    EXPECT_EQ(stored.startedReadingAt()->date(), QDate(2024, 3, 5));
    EXPECT_EQ(_hubMarks, 1);
    EXPECT_EQ(_refresh.counter(), 1);
    // The status was reading before and after, so this save finishes no book.
    EXPECT_TRUE(_celebrated.isEmpty());
    EXPECT_EQ(snackText(), english()("book_updated"));
}

TEST_F(EditBookScreenTest, AnEmptyTitleOrABadPriceStopsTheSave) {
    _theme->setCommerceEnabled(true);
    const QString id = storeBook({{"title", "Dune"}});
    EditBookScreen& screen = open(id);
    // An empty title is refused in the form itself, with a message at the field, before anything
    // is sent.
    field("titleField")->clear();
    save();
    EXPECT_TRUE(screen.findChild<QLabel*>("titleError")->isVisibleTo(&screen));
    EXPECT_TRUE(_books->updated.isEmpty());
    // A title of blanks is enough for the form, so the price alone can stop this second save.
    field("titleField")->setText("  ");
    field("priceField")->setText("twelve");
    save();
    EXPECT_TRUE(_books->updated.isEmpty());
    // Only the start is compared, since what follows the colon is the detail of the error.
    EXPECT_TRUE(snackText().startsWith(english()("error_updating_book") + ": "));
    // A failed save has to end the saving state; the same open screen is saved again below.
    EXPECT_FALSE(screen.isSaving());
    // A title of blanks passes.
    field("priceField")->clear();
    save();
    EXPECT_EQ(_books->updated.size(), 1);
    EXPECT_EQ(_navigator.popped, QList<QVariant>{true});
}

// What a save does to the copies, case by case.
TEST_F(EditBookScreenTest, TheCopiesFollowOnlyWhatChanged) {
    // Each case stores a book, opens it, makes one edit and saves, then compares the copies, the
    // owned flag and the number of copy changes. The same recorder serves all cases, so its
    // counters start anew in each round.
    struct Case {
        const char* name;
        bool owned;                    // the stored book
        QString firstCopyStatus;       // "" for no copy change after creation
        int failReads;                 // failed copy reads when the screen opens
        std::function<void(EditBookScreen&)> edit;
        QStringList expectedStatuses;  // of the copies afterwards
        bool expectedOwned;
        int expectedChanges;
        // When set, the switch turns the un-owning down at once. The save that follows then
        // behaves as for an untouched book: it changes no copy and still closes the screen.
        bool refused = false;
    };
    auto unown = [this](EditBookScreen&) { _screen->findChild<ToggleTile*>("ownedToggle")->setValue(false); };
    // The second case fails the screen's first copy read: with no copy known and the owned flag
    // unchanged, the save must leave the stored copy alone although the reading status changed.
    // Un-owning counts one change, the deletion of the single copy; owning again counts one, the
    // creation of a new copy.
    const Case cases[] = {
        {"nothing changed", true, "", 0, [](EditBookScreen&) {}, {"available"}, true, 0},
        {"the first copy was not loaded", true, "", 1, [](EditBookScreen& s) { s.setReadingStatus("read"); }, {"available"},
         true, 0},
        {"un-owning deletes the copies", true, "", 0, unown, {}, false, 1},
        {"lost in the chips", true, "", 0,
         [this](EditBookScreen&) { QTest::mouseClick(button("statusChip:lost"), Qt::LeftButton); }, {"lost"}, true, 1},
        {"a lent copy keeps the book", true, "loaned", 0, unown, {"loaned"}, true, 0, true},
        {"a borrowed copy keeps the book", true, "borrowed", 0, unown, {"borrowed"}, true, 0, true},
        {"owned again: one copy", false, "", 0,
         [](EditBookScreen& s) { s.findChild<ToggleTile*>("ownedToggle")->setValue(true); }, {"available"}, true, 1},
    };
    for (const Case& c : cases) {
        const QString id = storeBook({{"title", QString::fromUtf8(c.name)}, {"owned", c.owned}});
        if (!c.firstCopyStatus.isEmpty()) {
            // Only cases with an owned book name a copy status, so the core has already made
            // exactly one copy to change.
            const QList<Copy> copies = copiesOf(id);
            ASSERT_EQ(copies.size(), 1) << c.name;
            test_support::waitFor(catalogue().updateCopy(*copies.first().id(), CopyChanges::fromFormMap(QJsonObject{{"status", c.firstCopyStatus}})));
        }
        // Set after the preparation and right before open(), so the screen's own first read uses
        // up the failure. copiesOf() goes past the recorder and is not affected.
        _books->failReads = c.failReads;
        _books->changes = 0;
        _navigator.popped.clear();
        EditBookScreen& screen = open(id);
        c.edit(screen);
        if (c.refused) {
            // Refused at once by the switch.
            EXPECT_TRUE(screen.owned()) << c.name;
            EXPECT_EQ(snackText(), english()("book_ownership_release_blocked")) << c.name;
        }
        save();
        QStringList statuses;
        // Compares number and statuses in one go; an empty list means that no copy is left.
        for (const Copy& copy : copiesOf(id)) statuses << copy.status();
        EXPECT_EQ(statuses, c.expectedStatuses) << c.name;
        EXPECT_EQ(test_support::waitFor(catalogue().getBook(id)).owned(), c.expectedOwned) << c.name;
        EXPECT_EQ(_books->changes, c.expectedChanges) << c.name;
        EXPECT_EQ(_navigator.popped, QList<QVariant>{true}) << c.name;
    }
}

TEST_F(EditBookScreenTest, ALoanMadeAfterTheFormOpenedStillKeepsTheBook) {
    const QString id = storeBook({{"title", "Lent meanwhile"}});
    EditBookScreen& screen = open(id);
    // The switch gives way here because the copy is still available when it is used; only the
    // later loan makes the un-owning impossible.
    screen.findChild<ToggleTile*>("ownedToggle")->setValue(false);
    ASSERT_FALSE(screen.owned());
    // Lent elsewhere while the form is open.
    test_support::waitFor(catalogue().updateCopy(*copiesOf(id).first().id(), CopyChanges::fromFormMap(QJsonObject{{"status", "loaned"}})));
    // The save has to go by the copy's present status, not by the one loaded on opening, and it
    // must do so before sending the book: no update may go out.
    save();
    EXPECT_TRUE(_books->updated.isEmpty());
    EXPECT_TRUE(_navigator.popped.isEmpty());
    // The refused save sets the switch back to owned, so the form agrees with what is stored.
    EXPECT_TRUE(screen.owned());
    EXPECT_FALSE(screen.isSaving());
    EXPECT_EQ(snackText(), english()("book_ownership_release_blocked"));
    ASSERT_EQ(copiesOf(id).size(), 1);
    EXPECT_TRUE(test_support::waitFor(catalogue().getBook(id)).owned());
}

TEST_F(EditBookScreenTest, DeletingAsksFirst) {
    const QString id = storeBook({{"title", "Doomed"}});
    EditBookScreen& screen = open(id);
    // The answer is still no here, so the question is asked once and nothing else may happen.
    test_support::waitFor(screen.deleteBook());
    EXPECT_EQ(_deleteAsked, 1);
    EXPECT_TRUE(_books->deleted.isEmpty());
    EXPECT_TRUE(_navigator.popped.isEmpty());
    EXPECT_EQ(_hubMarks, 0);
    EXPECT_EQ(test_support::waitFor(catalogue().getBook(id)).title(), "Doomed");

    _deleteAnswer = true;
    // Goes through the button this time. The click returns before the deletion is done, hence the
    // wait for the screen to close.
    QTest::mouseClick(button("deleteBookButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); }));
    EXPECT_EQ(_deleteAsked, 2);
    EXPECT_EQ(_navigator.popped, QList<QVariant>{true});
    EXPECT_EQ(_books->deleted, QStringList{id});
    EXPECT_EQ(_hubMarks, 1);
    EXPECT_EQ(_refresh.counter(), 1);
    bool gone = false;
    // Searches the list of books, so the check does not depend on how reading a deleted id fails.
    for (const Book& b : test_support::waitFor(catalogue().getBooks())) gone = gone || b.id() == id;
    EXPECT_FALSE(gone);
}

TEST_F(EditBookScreenTest, ALentOrBorrowedCopyKeepsTheBookFromDeletion) {
    for (const char* status : {"loaned", "borrowed"}) {
        const QString id = storeBook({{"title", "On loan"}});
        test_support::waitFor(catalogue().updateCopy(*copiesOf(id).first().id(), CopyChanges::fromFormMap(QJsonObject{{"status", status}})));
        _navigator.popped.clear();
        EditBookScreen& screen = open(id);
        // The answer would be yes, so only the copy's status can have kept the book.
        _deleteAnswer = true;
        test_support::waitFor(screen.deleteBook());
        EXPECT_TRUE(_books->deleted.isEmpty()) << status;
        EXPECT_TRUE(_navigator.popped.isEmpty()) << status;
        EXPECT_FALSE(screen.isSaving()) << status;
        // Lent and borrowed have separate messages, because the user has to do something different
        // in each case.
        const QString key = QString::fromLatin1(status) == "loaned" ? "delete_disabled_lent_tooltip" : "delete_disabled_borrowed_tooltip";
        EXPECT_EQ(snackText(), english()(key)) << status;
        EXPECT_EQ(test_support::waitFor(catalogue().getBook(id)).title(), "On loan") << status;
    }
}

TEST_F(EditBookScreenTest, ACompleteIsbnFillsOnlyTheEmptyFields) {
    // The title is the one text already filled, and the lookup below brings another; the book is
    // not owned, so no copy takes part.
    const QString id = storeBook({{"title", "Kept title"}, {"owned", false}});
    _lookupAnswer = BookMetadata{.title = "L'Etranger", .author = "Albert Camus, Someone", .publisher = "Gallimard",
                                 .publicationYear = "1972", .summary = "Aujourd'hui", .pageCount = "186"};
    _holdLookups = true;
    // Long enough that a slow machine still sees the highlight before it goes.
    EditBookScreen::Dependencies slowHighlight = deps();
    slowHighlight.autoFillHighlightMs = 2000;
    EditBookScreen& screen = open(id, std::move(slowHighlight));
    QLineEdit* isbn = field("isbnField");
    // Twelve of the thirteen digits, so the ISBN is not complete and nothing is looked up.
    isbn->setText("978-2-07-040850");
    EXPECT_TRUE(_lookedUp.isEmpty());
    isbn->setText("978-2-07-040850-4");
    // The lookup was asked for within setText, once, and with the hyphens removed.
    ASSERT_EQ(_lookedUp, QStringList{"9782070408504"});
    EXPECT_TRUE(screen.isFetchingIsbn());
    // Saving is closed while an answer is due, so a form about to be filled cannot be stored half
    // done.
    EXPECT_FALSE(button("saveChangesButton")->isEnabled());
    // A change while the lookup runs is dropped, not kept for later.
    isbn->setText("9780441172719");
    _release.start();
    ASSERT_TRUE(spinUntil([&] { return !screen.isFetchingIsbn(); }));
    // Gives a lookup kept for the dropped ISBN time to appear; the list must still hold the first
    // one alone.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(_lookedUp, QStringList{"9782070408504"});
    EXPECT_EQ(field("titleField")->text(), "Kept title");
    EXPECT_EQ(screen.authors(), (QStringList{"Albert Camus", "Someone"}));
    EXPECT_EQ(field("publisherField")->text(), "Gallimard");
    EXPECT_EQ(field("yearField")->text(), "1972");
    EXPECT_EQ(screen.findChild<QPlainTextEdit*>("summaryField")->toPlainText(), "Aujourd'hui");
    EXPECT_EQ(field("pageCountField")->text(), "186");
    // The authors were filled too but are not in this set, and the title is absent because its
    // stored text was kept.
    EXPECT_EQ(screen.autoFilledFields(), (QSet<QString>{"publisher", "year", "summary", "pageCount"}));
    EXPECT_TRUE(book_form::isAutoFilled(field("publisherField")));
    EXPECT_FALSE(book_form::isAutoFilled(field("titleField")));
    EXPECT_EQ(snackText(), english()("book_details_found"));
    EXPECT_TRUE(button("saveChangesButton")->isEnabled());
    // The highlight goes after its time.
    ASSERT_TRUE(spinUntil([&] { return screen.autoFilledFields().isEmpty(); }));
    EXPECT_FALSE(book_form::isAutoFilled(field("publisherField")));

    // A wrong check digit warns once and is still looked up; a lower-case x is never complete.
    _holdLookups = false;
    _lookupAnswer.reset();
    // 9782070408505 should end in 4: it warns and is looked up. The twelve digits after it are
    // incomplete, but they make the next setText a real change, as QLineEdit reports nothing for
    // equal text. The same wrong number is then looked up again without a second warning.
    for (const char* typed : {"9782070408505", "978207040850", "9782070408505", "207040850x"}) {
        isbn->setText(QString::fromLatin1(typed));
        ASSERT_TRUE(spinUntil([&] { return !screen.isFetchingIsbn(); }));
    }
    EXPECT_EQ(screen.checksumWarnings(), 1);
    EXPECT_EQ(_lookedUp.mid(1), (QStringList{"9782070408505", "9782070408505"}));
    // Moving the cursor in a complete ISBN looks it up again.
    isbn->setText("080442957X");
    ASSERT_TRUE(spinUntil([&] { return !screen.isFetchingIsbn(); }));
    const qsizetype before = _lookedUp.size();
    isbn->setCursorPosition(3);
    EXPECT_EQ(_lookedUp.size(), before + 1);
    EXPECT_EQ(_lookedUp.last(), "080442957X");
    // The repeated lookup has to end before the save below, since saving is closed while one runs.
    ASSERT_TRUE(spinUntil([&] { return !screen.isFetchingIsbn(); }));
    // Saving stores what was filled; refilling the ISBN after the save looks nothing up.
    const qsizetype lookups = _lookedUp.size();
    save();
    EXPECT_EQ(_lookedUp.size(), lookups);
    const Book stored = test_support::waitFor(catalogue().getBook(id));
    EXPECT_EQ(stored.publisher(), "Gallimard");
    EXPECT_EQ(stored.isbn(), "080442957X");
}

TEST_F(EditBookScreenTest, FinishingABookIsCelebratedOnce) {
    const QString reading = storeBook({{"title", "Almost"}, {"reading_status", "reading"}});
    EditBookScreen& screen = open(reading);
    // While reading, only the started date has a meaning and shows; choosing read adds the
    // finished one.
    EXPECT_TRUE(field("started_reading_date_field")->isVisibleTo(&screen));
    EXPECT_FALSE(field("finished_reading_date_field")->isVisibleTo(&screen));
    QTest::mouseClick(button("statusChip:read"), Qt::LeftButton);
    EXPECT_TRUE(field("finished_reading_date_field")->isVisibleTo(&screen));
    save();
    // The fake joins title, points and subtitle with bars, so this one text checks all three: one
    // point for this book.
    EXPECT_EQ(_celebrated, QStringList{"Almost|1|" + english()("book_complete_celebration")});
    EXPECT_EQ(test_support::waitFor(catalogue().getBook(reading)).readingStatus(), "read");

    // This book is read already when it opens, so saving it is no change to read and the list
    // stays at one entry.
    const QString done = storeBook({{"title", "Done"}, {"reading_status", "read"}});
    open(done);
    save();
    EXPECT_EQ(_celebrated.size(), 1);
    // Tapping the selected chip leaves no status and hides both dates.
    EditBookScreen& again = open(done);
    QTest::mouseClick(button("statusChip:read"), Qt::LeftButton);
    EXPECT_EQ(again.readingStatus(), "");
    EXPECT_FALSE(field("started_reading_date_field")->isVisibleTo(&again));
    EXPECT_FALSE(field("finished_reading_date_field")->isVisibleTo(&again));
}

TEST_F(EditBookScreenTest, TheCoverIsReplacedAtOnce) {
    const QString id = storeBook({{"title", "Covered"}});
    // Named after the book's id, which makes it this book's own file and lets it be stored by its
    // bare name.
    const QString coverPath = QDir(_dir.filePath("covers")).filePath(id + ".jpg");
    // ASSERT_TRUE leaves only this lambda: a failed write is reported, but the test itself runs
    // on.
    auto writeCover = [&](QColor colour) {
        QImage image(60, 90, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(coverPath, "JPG"));
    };
    writeCover(Qt::red);
    storeCover(id, coverPath);
    EditBookScreen::Dependencies d = deps();
    // The application's own eviction, from the decoded covers.
    d.evictImage = nullptr;
    int picks = 0;
    std::optional<QString> answer;
    // Captures by reference, so the answer can change between two picks; it starts empty, which is
    // how a cancelled choice is told.
    d.pickCoverFile = [&](QWidget*, std::optional<QString> bookId) -> QCoro::Task<std::optional<QString>> {
        ++picks;
        EXPECT_EQ(bookId, id);
        co_return answer;
    };
    EditBookScreen& screen = open(id, std::move(d));
    // The colour in the middle of the image the preview shows, once decoded.
    auto shown = [&]() -> QColor {
        // Fetched on each call, because a new cover brings a new view. An image that does not get
        // ready gives an invalid colour with all channels 0, so the colour checks fail.
        CachedBookCover* image = screen.findChild<CoverPreview*>()->image();
        if (!image || !spinUntil([&] { return image->state() == CoverImageStore::State::Ready; })) return {};
        const CoverImageStore::Lookup found = CoverImageStore::instance().lookup(image->spec(), image->devicePixelRatioF());
        const QImage pixels = found.pixmap.toImage();
        return pixels.isNull() ? QColor() : pixels.pixelColor(pixels.width() / 2, pixels.height() / 2);
    };
    EXPECT_EQ(screen.findChild<CoverPreview*>()->viewKey(), coverPath + "_0");
    // JPEG changes colours slightly, so these checks use limits and not exact values.
    EXPECT_GT(shown().red(), 200);
    // Cancelled: nothing.
    QTest::mouseClick(screen.findChild<CoverPreview*>()->fileButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return picks == 1; }));
    spinFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(_books->updated.isEmpty());
    EXPECT_FALSE(screen.hasChanged());
    // The same file written anew: stored at once, the old image dropped, a new view.
    writeCover(Qt::blue);
    answer = coverPath;
    test_support::waitFor(screen.pickCoverFromFile());
    ASSERT_EQ(_books->updated.size(), 1);
    // This book's own file goes to the catalogue by its bare name.
    EXPECT_EQ(_books->updated.first(), (QJsonObject{{"cover_url", id + ".jpg"}}));
    EXPECT_EQ(screen.coverVersion(), 1);
    EXPECT_EQ(screen.findChild<CoverPreview*>()->viewKey(), coverPath + "_1");
    const QColor now = shown();
    EXPECT_GT(now.blue(), 200);
    EXPECT_LT(now.red(), 60);
    EXPECT_EQ(_hubMarks, 1);
    EXPECT_EQ(snackText(), english()("cover_updated"));
    // The stored value is the bare file name, shown from this installation's folder.
    EXPECT_EQ(test_support::waitFor(catalogue().getBook(id)).coverUrl(), id + ".jpg");
    // Back with the arrow: the opener reloads.
    screen.leave();
    EXPECT_EQ(_navigator.popped, QList<QVariant>{true});
}

TEST_F(EditBookScreenTest, LeavingHandsBackWhetherAnythingChanged) {
    const QString id = storeBook({{"title", "Shelved"}});
    open(id).leave();
    // false tells the opener that it need not reload.
    EXPECT_EQ(_navigator.popped, QList<QVariant>{false});
    // Only a shelf chosen: true, though nothing was stored.
    EditBookScreen& screen = open(id);
    QTest::mouseClick(button("fakeShelfSelector"), Qt::LeftButton);
    EXPECT_EQ(screen.subjects(), QStringList{"Shelf/Desk"});
    // Escape leaves in the same way as the arrow and hands back the same result.
    QTest::keyClick(&screen, Qt::Key_Escape);
    EXPECT_EQ(_navigator.popped, (QList<QVariant>{false, true}));
    EXPECT_TRUE(_books->updated.isEmpty());
    // Search online opens the external search, narrow as an icon.
    EditBookScreen& narrow = open(id, std::nullopt, QSize(500, 900));
    QPushButton* search = button("searchOnlineButton");
    // At a width of 500 the button has no text; after the resize to 800 the same button gets its
    // label back without a new screen.
    EXPECT_TRUE(search->text().isEmpty());
    QTest::mouseClick(search, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.pushed.isEmpty(); }));
    EXPECT_EQ(_navigator.pushed, QStringList{"/search/external"});
    narrow.resize(800, 900);
    EXPECT_EQ(search->text(), english()("btn_search_online"));
}

TEST_F(EditBookScreenTest, Screenshots) {
    _theme->setCommerceEnabled(true);
    _theme->setDigitalFormatsEnabled(true);
    // Price, formats, summary, cover and both dates are filled, so those parts of the form appear
    // in the pictures.
    const QString id = storeBook({{"title", "The Left Hand of Darkness"},
                                  {"author", "Ursula K. Le Guin, Harold Bloom"},
                                  {"isbn", "9780441478125"},
                                  {"publisher", "Ace Books"},
                                  {"publication_year", 1969},
                                  {"page_count", 304},
                                  {"price", 8.5},
                                  {"summary", "A lone human emissary to Winter, an alien world."},
                                  {"reading_status", "read"},
                                  {"digital_formats", QJsonArray{"paper"}},
                                  {"started_reading_at", "2024-03-05T00:00:00.000"},
                                  {"finished_reading_at", "2024-04-18T00:00:00.000"}});
    const QString coverPath = QDir(_dir.filePath("covers")).filePath(id + ".jpg");
    QImage cover(120, 180, QImage::Format_RGB32);
    cover.fill(QColor(0x3F, 0x51, 0xB5));
    ASSERT_TRUE(cover.save(coverPath, "JPG"));
    storeCover(id, coverPath);
    const std::pair<QString, QSize> shots[] = {
        {"light", {720, 2000}}, {"dark", {720, 2000}}, {"narrow_dark", {380, 2300}}};
    for (const auto& [name, size] : shots) {
        const QString theme = name.endsWith(QLatin1String("dark")) ? QStringLiteral("dark") : QStringLiteral("default");
        // The style is set twice on purpose: in the provider the screen reads, and as theme data
        // on the application.
        _theme->setThemeStyle(theme);
        applyThemeData(*qApp, buildThemeData(theme, QColor(0x2196F3)));
        EditBookScreen::Dependencies d = deps();
        // Takes out the fake button, so that it does not appear in the picture.
        d.neighbours.shelfSelector = nullptr;
        EditBookScreen& screen = open(id, std::move(d), size);
        CachedBookCover* cover = screen.findChild<CoverPreview*>()->image();
        ASSERT_NE(cover, nullptr);
        ASSERT_TRUE(spinUntil([&] { return cover->state() == CoverImageStore::State::Ready; }));
        // Past the cover's fade-in.
        spinFor(std::chrono::milliseconds(400));
        const QImage image = test_support::saveScreenshot(screen, QStringLiteral("edit_book_") + name);
        // A form that cannot shrink to the asked width, 380 in the narrow case, would show here as
        // a different size.
        EXPECT_EQ(image.size(), size) << name.toStdString();
        EXPECT_FALSE(test_support::isBlank(image)) << name.toStdString();
    }
}

// The route in the whole application: the book's page hands the Book, the screen closes with
// its result.
class EditBookRouteTest : public startup_test::NativeAppTest {
protected:
};

TEST_F(EditBookRouteTest, TheRouteBuildsTheScreenFromTheBook) {
    const corewire::CoreBook created =
        test_support::waitFor(test_support::core().createBook(corewire::makeCoreBook("Routed", true, false)));
    const QString id = QString::fromStdString(*created.id);
    const Book book = test_support::waitFor(test_support::core().getBook(id));
    _root->window()->resize(900, 800);
    _root->start(QStringLiteral("/books"));
    Router& router = _root->router();
    // The start has to reach /books first, so that the edit route is pushed on top of a settled
    // location.
    ASSERT_TRUE(spinUntil([&] { return router.location() == QStringLiteral("/books"); }));
    // Filled by the coroutine below, which holds result, id and book by reference; all of them
    // have to live until the push has ended, and the wait at the end of the test sees to that.
    std::optional<QVariant> result;
    auto open = [&]() -> QCoro::Task<> {
        // The push ends when the pushed screen closes, and its value is what that screen handed
        // back.
        result = co_await _root->shellNavigator().push(QStringLiteral("/books/") + id + QStringLiteral("/edit"),
                                                       QVariant::fromValue(book));
    };
    // Started without waiting: a wait here would not end, because the screen is closed only
    // further down in this same function.
    zone::spawn(open());
    EditBookScreen* screen = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (screen = qobject_cast<EditBookScreen*>(router.currentScreen())) != nullptr; }));
    EXPECT_EQ(screen->book().id(), id);
    ASSERT_TRUE(spinUntil([&] { return screen->loadsDone(); }));
    // Choosing a shelf is enough to mark the screen as changed, so leaving it must hand true back
    // through the real router without any save.
    screen->setSubjects({QStringLiteral("Shelf/Desk")});
    screen->leave();
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, QVariant(true));
}

}  // namespace
