// The ISBN scan screen: keyboard entry in single mode (typed, pasted, a reader's keystrokes),
// the barcode read from a picture file without a camera and from camera frames, the batch of
// twenty books looked up in a loopback source through the real core and saved onto a shelf and
// into a collection, leaving a batch, and the screenshots.

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "theme/theme_registry.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "barcode_pictures.h"
#include "catalog_backends.h"
#include "fake_http_server.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "models/copy.h"
#include "platform/qr_camera_scanner.h"
#include "screens/scanner/scan_screen.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/controls/image_file_picker.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

using test_support::spinFor;
using test_support::spinUntil;

// The ISBN-13 978000000<nnn><check>.
QString scanFixtureIsbn(int n) {
    // Padding n to three digits gives the twelve digits that the loop reads, so n must lie between
    // 0 and 999.
    const QString body = QStringLiteral("978000000") + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
    int sum = 0;
    // Digits at even positions weigh 1 and those at odd positions 3. For n = 1 the sum is 9 + 21 +
    // 8 + 3 = 41, so the check digit is 9 and the ISBN 9780000000019.
    for (int i = 0; i < 12; ++i) sum += body.at(i).digitValue() * (i % 2 ? 3 : 1);
    // The outer remainder turns 10 into 0 when the sum is already a multiple of ten: n = 4 sums to
    // 50 and ends in 0.
    return body + QString::number((10 - sum % 10) % 10);
}

// Open Library's answer for any ISBN of the fixture range; others are unknown.
FakeReply scanFixtureSource(const FakeRequest& r) {
    // The ISBN is taken from the request itself, as the 13 characters after the five of "ISBN:". A
    // request without that mark gets an empty object, the same answer as an unknown book.
    const qsizetype at = r.target.indexOf(QLatin1String("ISBN:"));
    if (at < 0) return FakeReply{200, "{}"};
    const QString isbn = r.target.mid(at + 5, 13);
    if (!isbn.startsWith(QLatin1String("978000000"))) return FakeReply{200, "{}"};
    // A single arg() replaces each occurrence of %1, so the key, the title and the author carry
    // the ISBN. The tests rely on this when they expect "Book " followed by the number.
    const QString body = QStringLiteral(R"({"ISBN:%1":{"title":"Book %1","authors":[{"name":"Author %1"}],
        "publishers":[{"name":"Fixture Press"}],"publish_date":"2001","number_of_pages":120}})")
                             .arg(isbn);
    return FakeReply{200, body.toUtf8()};
}

using ScanPicturePicker = test_support::FixedImagePicker;

// Drives a real ScanScreen with a real catalogue behind it, while the navigator, the picture
// picker and the prompts are recorders. The prompts answer from the members below and note what
// they were asked, so a test sets an answer, acts, and then reads the record.
class ScanScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::english();
        _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        // The server has to exist before the next line, which needs its port. Limiting the backend
        // to this one source keeps lookups on the loopback address.
        _source = std::make_unique<FakeHttpServer>(scanFixtureSource);
        _backend->onlySourceAt(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(_source->port()));
    }
    void TearDown() override {
        // The screen goes first: it holds plain pointers to the catalogue and the collections, and
        // its callbacks use members declared after it, which would otherwise be destroyed before
        // it. The short spin lets work that is still queued run while the backend exists.
        _screen.reset();
        spinFor(std::chrono::milliseconds(10));
        // The theme belongs to the whole application, so it is put back for the tests that follow.
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _backend.reset();
    }

    // Builds and shows a screen and keeps it in _screen. A second call destroys the screen of the
    // first, so references from an earlier call must not be used afterwards. The counters and the
    // navigator's lists are not reset here; a test that opens several screens clears them itself.
    ScanScreen& open(ScanScreen::Inputs inputs, QSize size = QSize(720, 800), bool realDialogs = false) {
        ScanScreen::Dependencies deps;
        deps.catalogue = &_backend->catalogue();
        deps.collections = &_backend->collections();
        deps.navigator = &_navigator;
        deps.translate = test_support::english();
        deps.lookupLanguages = [] { return QStringLiteral("fr"); };
        // Reads _online at each call, so a test can go offline and back while the screen is open.
        deps.isOnline = [this]() -> QCoro::Task<bool> { co_return _online; };
        deps.booksChanged = [this] { ++_booksChanged; };
        deps.settleMs = 0;
        // Keeps the tests independent of the machine's hardware; the screen then shows its
        // no-camera part.
        deps.cameraAvailable = false;
        // The picker is shared with the fixture, so a test can change the picture after the screen
        // is open.
        deps.picker = _picker;
        // With realDialogs the screen's own invalid-ISBN dialog stays in place; the other three
        // prompts are replaced either way.
        if (!realDialogs) deps.prompts.invalidBarcode = [this](QWidget*) -> QCoro::Task<scan_prompts::InvalidChoice> {
            ++_invalidAsked;
            co_return scan_prompts::InvalidChoice::Cancel;
        };
        deps.prompts.existingBook = [this](QWidget*, Book book) -> QCoro::Task<scan_prompts::ExistingChoice> {
            _existingAsked << book.title();
            co_return _existingAnswer;
        };
        // The answer true takes the user on to the add-book form. The note gets " offline" added,
        // so one comparison checks both the ISBN and the connection state.
        deps.prompts.notFound = [this](QWidget*, QString isbn, bool offline) -> QCoro::Task<bool> {
            _notFound << isbn + (offline ? QStringLiteral(" offline") : QString());
            co_return true;
        };
        deps.prompts.confirmDiscard = [this](QWidget*, int count) -> QCoro::Task<bool> {
            _discardAsked << count;
            co_return _discardAnswer;
        };
        // The new screen is built before the assignment destroys the old one, so for a moment both
        // exist.
        _screen = std::make_unique<ScanScreen>(std::move(inputs), std::move(deps));
        _screen->resize(size);
        _screen->show();
        return *_screen;
    }

    // Each key to the widget that holds the focus, as a USB reader's keystrokes arrive.
    void typeAsReader(const QString& text, Qt::Key end = Qt::Key_Return) {
        for (const QChar c : text) {
            // The focus is looked up again for each key, because a key may move it and the next
            // one must follow. Without a focused widget the screen itself receives the key.
            QWidget* target = _screen->focusWidget() ? _screen->focusWidget() : _screen.get();
            QTest::keyClick(target, c.toLatin1());
        }
        QWidget* target = _screen->focusWidget() ? _screen->focusWidget() : _screen.get();
        QTest::keyClick(target, end);
    }

    void scanInBatch(const QString& isbn) {
        typeAsReader(isbn);
        // A failed assertion leaves only this helper, not the calling test, so the message names
        // the ISBN at which the wait ran out.
        ASSERT_TRUE(spinUntil([&] { return !_screen->isBusy(); })) << isbn.toStdString();
    }

    QString snack() {
        // Gives an empty text both when no messenger is found and when it shows nothing.
        SnackBarMessenger* m = SnackBarMessenger::of(_screen.get());
        return m && m->current() ? m->current()->message() : QString();
    }

    // Stores a book directly in the catalogue and returns its id; owned = false makes the wished
    // book that must get no copy.
    QString storeBook(const QString& title, const QString& isbn, bool owned) {
        BookChanges data;
        data.title = title;
        data.isbn = std::optional<QString>(isbn);
        data.owned = owned;
        return *test_support::waitFor(_backend->catalogue().createBook(data)).id();
    }

    // A photo of the back cover with the barcode of `digits`, as a file to pick.
    QString backCover(const QString& digits) {
        QImage photo(640, 420, QImage::Format_RGB32);
        photo.fill(QColor(0xF2EEE4));
        // The painter is a temporary that ends with this statement, so the drawing is complete
        // before the photo is saved.
        QPainter(&photo).drawImage(QPoint(150, 120), test_support::ean13Picture(digits));
        // The running number gives each picture its own file, so several covers can exist at once
        // in a table of cases.
        const QString path = _pictures.filePath(QStringLiteral("cover%1.jpg").arg(++_pictureCount));
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(photo.save(path, "JPG", 90));
        return path;
    }

    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<FakeHttpServer> _source;
    QTemporaryDir _pictures;
    int _pictureCount = 0;
    std::shared_ptr<ScanPicturePicker> _picker = std::make_shared<ScanPicturePicker>();
    test_support::RecordingNavigator _navigator{QStringLiteral("/scan")};
    // Destroyed explicitly in TearDown; the members below are still in use by its callbacks until
    // then.
    std::unique_ptr<ScanScreen> _screen;
    bool _online = true;
    int _booksChanged = 0;
    int _invalidAsked = 0;
    QStringList _existingAsked, _notFound;
    // By default a book found in the library gets another copy, and a request to discard the batch
    // is turned down.
    scan_prompts::ExistingChoice _existingAnswer = scan_prompts::ExistingChoice::AddCopy;
    QList<int> _discardAsked;
    bool _discardAnswer = false;
};

// One way of entering an ISBN; the end key tells the main Return key from the keypad's Enter.
struct ScanKeyboardCase {
    const char* name;
    const char* typed;
    Qt::Key end;
    bool reader;  // keystrokes to the focused widget, after focus was left on a button
    const char* result;  // nothing: the invalid-ISBN question
};

// The caller gets the text as it was entered, with only the outer spaces removed:
// "978-2-07-040850-4" comes back with its dashes and a lower-case x stays lower-case.
TEST_F(ScanScreenTest, SingleModeClosesWithTheFirstValidIsbnHoweverItIsEntered) {
    const ScanKeyboardCase cases[] = {
        {"typed 13 between spaces", " 9782070408504 ", Qt::Key_Return, false, "9782070408504"},
        {"typed with dashes", "978-2-07-040850-4", Qt::Key_Return, false, "978-2-07-040850-4"},
        {"ISBN-10 with X", "080442957X", Qt::Key_Return, false, "080442957X"},
        {"ISBN-10 lower-case x", "080442957x", Qt::Key_Enter, false, "080442957x"},
        {"reader, keypad Enter", "9782070408504", Qt::Key_Enter, true, "9782070408504"},
        {"reader, Return", "2070408507", Qt::Key_Return, true, "2070408507"},
        {"twelve digits", "978207040850", Qt::Key_Return, false, nullptr},
        {"wrong check digit", "9782070408505", Qt::Key_Return, true, nullptr},
    };
    for (const ScanKeyboardCase& c : cases) {
        // The records live in the fixture, so without clearing them the pop of one row would
        // satisfy the next.
        _navigator.popped.clear();
        _invalidAsked = 0;
        ScanScreen& screen = open({});
        EXPECT_FALSE(screen.isBatch());
        QLineEdit* field = screen.entryField();
        if (c.reader) {
            // Puts the focus on a button, away from the field, so the row passes only if the
            // screen still collects the keystrokes as an ISBN.
            screen.findChild<QPushButton*>("scanBottomButton")->setFocus();
            typeAsReader(QString::fromLatin1(c.typed), c.end);
        } else {
            field->setFocus();
            QTest::keyClicks(field, QString::fromLatin1(c.typed));
            QTest::keyClick(field, c.end);
        }
        if (c.result) {
            // Checked without spinning: a valid ISBN closes the screen while the key is being
            // handled. The invalid-ISBN question below is a coroutine and is waited for.
            ASSERT_EQ(_navigator.popped.size(), 1) << c.name;
            EXPECT_EQ(_navigator.popped.first().toString(), QString::fromLatin1(c.result)) << c.name;
            EXPECT_TRUE(field->text().isEmpty()) << c.name;
            EXPECT_EQ(_invalidAsked, 0) << c.name;
        } else {
            ASSERT_TRUE(spinUntil([&] { return _invalidAsked == 1; })) << c.name;
            EXPECT_TRUE(_navigator.popped.isEmpty()) << c.name;
        }
    }
    // Pasted text, by the search button.
    _navigator.popped.clear();
    ScanScreen& screen = open({});
    // The tab and the newline at the ends are dropped, while the spaces inside reach the caller.
    screen.entryField()->setText(QStringLiteral("\t978 2 07 040850 4\n"));
    screen.findChild<QPushButton*>("scanSearchButton")->click();
    ASSERT_EQ(_navigator.popped.size(), 1);
    EXPECT_EQ(_navigator.popped.first().toString(), "978 2 07 040850 4");
    // The bottom button adds a book by hand; Escape leaves with nothing.
    _navigator.popped.clear();
    ScanScreen& again = open({});
    again.findChild<QPushButton*>("scanBottomButton")->click();
    ASSERT_TRUE(spinUntil([&] { return !_navigator.pushed.isEmpty(); }));
    EXPECT_EQ(_navigator.pushed.last(), "/books/add");
    QTest::keyClick(&again, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); }));
    // An invalid QVariant stands for leaving without a result; a batch answers true or false
    // instead.
    EXPECT_FALSE(_navigator.popped.first().isValid());
}

TEST_F(ScanScreenTest, WithoutACameraTheBarcodeIsReadFromAPictureOfTheBackCover) {
    QImage blank(300, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString blankPath = _pictures.filePath("blank.png");
    ASSERT_TRUE(blank.save(blankPath));
    // A row without a result and with no question expected means that the screen simply stays
    // open. An empty picture is the user closing the picker without choosing.
    const struct {
        const char* name;
        std::optional<QString> picture;
        const char* result;  // the route's ISBN; nothing: the screen stays
        const char* snack;
        int invalidAsked;
    } cases[] = {
        {"an ISBN barcode", backCover("9782070408504"), "9782070408504", nullptr, 0},
        {"an ISBN-979 barcode", backCover("9791032305690"), "9791032305690", nullptr, 0},
        {"a picture without a barcode", blankPath, nullptr, "scan_no_barcode", 0},
        {"a product's barcode, no ISBN", backCover("4006381333931"), nullptr, nullptr, 1},
        {"no picture chosen", std::nullopt, nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _navigator.popped.clear();
        _invalidAsked = 0;
        ScanScreen& screen = open({});
        EXPECT_FALSE(screen.usesCamera());
        EXPECT_TRUE(screen.findChild<QWidget*>("scanNoCamera")->isVisible());
        EXPECT_FALSE(screen.findChild<QWidget*>("scanCameraPreview")->isVisible());
        auto* button = screen.findChild<QPushButton*>("scanOpenImage");
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        EXPECT_EQ(button->text(), test_support::english()("scan_open_image"));
        // The field keeps the focus, and Enter, for a reader or typing.
        EXPECT_EQ(screen.focusWidget(), screen.entryField());
        _picker->path = c.picture;
        // The count keeps growing from row to row, so the click is recognised by an increase of
        // one and not by a fixed number.
        const int asked = _picker->asked;
        button->click();
        ASSERT_TRUE(spinUntil([&] { return _picker->asked == asked + 1; }));
        // Some rows expect nothing to happen, which cannot be waited for, so a stray pop or
        // question gets this time to show up.
        spinFor(std::chrono::milliseconds(20));
        if (c.result) {
            ASSERT_EQ(_navigator.popped.size(), 1);
            EXPECT_EQ(_navigator.popped.first().toString(), QString::fromLatin1(c.result));
        } else {
            // The barcode 4006381333931 has a correct check digit but lacks the 978 or 979 prefix
            // of an ISBN, so it raises the question. For an expected count of 0 the condition
            // holds at once.
            ASSERT_TRUE(spinUntil([&] { return _invalidAsked == c.invalidAsked; }));
            EXPECT_TRUE(_navigator.popped.isEmpty());
        }
        // The table holds translation keys, and rows without one leave the message unchecked.
        if (c.snack) EXPECT_EQ(snack(), test_support::english()(c.snack));
    }
}

TEST_F(ScanScreenTest, ACameraThatCannotStartLeavesThePictureAsTheWayIn) {
    // Where a camera does exist the start could succeed, and the fallback tested here would not
    // occur.
    if (QrCameraScanner::isAvailable()) GTEST_SKIP() << "this machine has a camera";
    // The dependencies are set up by hand because open() always declares the camera absent.
    ScanScreen::Dependencies deps;
    deps.catalogue = &_backend->catalogue();
    deps.collections = &_backend->collections();
    deps.navigator = &_navigator;
    deps.translate = test_support::english();
    deps.isOnline = []() -> QCoro::Task<bool> { co_return true; };
    // Told there is a camera, where none answers.
    deps.cameraAvailable = true;
    deps.picker = _picker;
    _screen = std::make_unique<ScanScreen>(ScanScreen::Inputs{}, std::move(deps));
    _screen->resize(720, 800);
    // Before the screen is shown it takes cameraAvailable at its word; the failure comes to light
    // only after show().
    EXPECT_TRUE(_screen->usesCamera());
    // isVisible() is false for any child of a hidden window and would prove nothing here.
    // isVisibleTo() tells whether the widget would appear once the screen is shown.
    EXPECT_FALSE(_screen->findChild<QWidget*>("scanNoCamera")->isVisibleTo(_screen.get()));
    _screen->show();
    ASSERT_TRUE(spinUntil([&] { return !_screen->usesCamera(); }));
    EXPECT_TRUE(_screen->findChild<QWidget*>("scanNoCamera")->isVisible());
    EXPECT_FALSE(_screen->findChild<QWidget*>("scanCameraPreview")->isVisible());
    auto* button = _screen->findChild<QPushButton*>("scanOpenImage");
    // A dynamic property that was never set, or was cleared, reads as an invalid QVariant, so this
    // checks that the button carries no variant.
    EXPECT_FALSE(button->property("variant").isValid());
    _picker->path = backCover("9782070408504");
    button->click();
    ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); }));
    EXPECT_EQ(_navigator.popped.first().toString(), "9782070408504");
}

TEST_F(ScanScreenTest, PicturesAndCameraFramesFeedTheBatchOneBookAtATime) {
    ScanScreen::Inputs inputs;
    inputs.batch = true;
    ScanScreen& screen = open(inputs);
    const QString first = scanFixtureIsbn(1), second = scanFixtureIsbn(2);
    _picker->path = backCover(first);
    // The awaited task may end before the lookup does, so the next line waits for an idle screen
    // and for the entry itself.
    test_support::waitFor(screen.openImageFile());
    ASSERT_TRUE(spinUntil([&] { return !screen.isBusy() && screen.batch().size() == 1; }));
    EXPECT_EQ(screen.batch().at(0).title, "Book " + first);

    // The camera sees the next book for many frames: it is looked up once.
    screen.handleCameraCodes({second});
    ASSERT_TRUE(spinUntil([&] { return !screen.isBusy() && screen.batch().size() == 2; }));
    // Taken once the second book is in the batch, so any further request must come from the
    // repeated frames below.
    const int requests = static_cast<int>(_source->requests().size());
    for (int frame = 0; frame < 5; ++frame) {
        screen.handleCameraCodes({second});
        ASSERT_TRUE(spinUntil([&] { return !screen.isBusy(); }));
    }
    EXPECT_EQ(screen.batch().size(), 2);
    EXPECT_EQ(_source->requests().size(), requests);
    // A book still held before the camera is passed over in silence: no request, no second entry
    // and no duplicate message.
    EXPECT_NE(snack(), test_support::english()("batch_scan_duplicate"));
    // The first book shown again is a duplicate; a product's barcode asks once, however long it
    // stays in view.
    screen.handleCameraCodes({first});
    ASSERT_TRUE(spinUntil([&] { return !screen.isBusy(); }));
    EXPECT_EQ(snack(), test_support::english()("batch_scan_duplicate"));
    for (int frame = 0; frame < 3; ++frame) screen.handleCameraCodes({QStringLiteral("4006381333931")});
    ASSERT_TRUE(spinUntil([&] { return _invalidAsked == 1; }));
    // Gives a second question time to appear before the count is checked again.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(_invalidAsked, 1);
    EXPECT_EQ(screen.batch().size(), 2);

    // Single mode: of a frame's codes the ISBN is taken.
    _navigator.popped.clear();
    // This replaces the batch screen, so the reference to it must not be used from here on.
    ScanScreen& single = open({});
    // The product's code comes first in the list, so the choice must rest on the code being an
    // ISBN and not on its position.
    single.handleCameraCodes({QStringLiteral("4006381333931"), scanFixtureIsbn(3)});
    ASSERT_EQ(_navigator.popped.size(), 1);
    EXPECT_EQ(_navigator.popped.first().toString(), scanFixtureIsbn(3));
}

TEST_F(ScanScreenTest, TwentyIsbnsAreLookedUpReviewedAndSavedOntoAShelfAndIntoACollection) {
    const Collection collection =
        test_support::waitFor(_backend->collections().createCollection(QStringLiteral("Prix"), std::nullopt));
    const QString collectionId = collection.id();
    // The first ISBN is a book of the library already (owned, on no shelf).
    const QString storedId = storeBook(QStringLiteral("Stored"), scanFixtureIsbn(0), true);
    // Counted before the scan, because the final check is for exactly one copy more, whatever
    // number storing the book has produced.
    const int copiesBefore = static_cast<int>(test_support::waitFor(_backend->catalogue().getBookCopies(storedId)).size());

    ScanScreen::Inputs inputs;
    inputs.batch = true;
    // Both kinds of destination are set, so a single save has to fill the shelf and the
    // collection. Only the shelf has a name, and the label shows it.
    inputs.destination.shelfId = QStringLiteral("Romans");
    inputs.destination.shelfName = QStringLiteral("Maison/Romans");
    inputs.destination.collectionId = collectionId;
    ScanScreen& screen = open(inputs);
    auto* chip = screen.findChild<QLabel*>("scanDestinationLabel");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->toolTip(), "Maison/Romans");
    EXPECT_EQ(chip->text(), "Maison/Romans");
    // With an empty batch the button reads as done; once books are in, the same button offers to
    // save them with their count.
    EXPECT_EQ(screen.findChild<QPushButton*>("scanBottomButton")->text(), test_support::english()("done"));

    // Number 0 is the stored book and is found in the library; numbers 1 to 19 come from the
    // source.
    for (int i = 0; i < 20; ++i) scanInBatch(scanFixtureIsbn(i));
    EXPECT_EQ(_existingAsked, QStringList{"Stored"});
    ASSERT_EQ(screen.batch().size(), 20);
    EXPECT_TRUE(screen.batch().at(0).existing.has_value());
    EXPECT_EQ(screen.batch().at(5).title, "Book " + scanFixtureIsbn(5));
    EXPECT_EQ(screen.batch().at(5).newBook->value("publisher").toString(), "Fixture Press");

    // The same ISBN again, dashed: marked as a duplicate, not looked up.
    const int requests = static_cast<int>(_source->requests().size());
    // The second position counts the dash already inserted: 9780000000071 becomes 978-0000000071
    // and then 978-0-000000071.
    const QString dashed = scanFixtureIsbn(7).insert(3, '-').insert(5, '-');
    scanInBatch(dashed);
    EXPECT_EQ(screen.batch().size(), 20);
    EXPECT_EQ(snack(), test_support::english()("batch_scan_duplicate"));
    // An unchanged number of requests shows that the duplicate check comes before the lookup.
    EXPECT_EQ(_source->requests().size(), requests);
    EXPECT_EQ(screen.findChild<QPushButton*>("scanBottomButton")->text(),
              test_support::english()("batch_scan_save") + " (20)");
    // The duplicate, number 7, must not replace the last title, which is still that of number 19.
    EXPECT_EQ(screen.findChild<QLabel*>("scanLastTitle")->text(), "Book " + scanFixtureIsbn(19));

    screen.findChild<QPushButton*>("scanBottomButton")->click();
    // Saving twenty books through the real backend gets a longer limit of its own.
    ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(_navigator.popped.first(), QVariant(true));
    // One notice for the whole batch, not one for each book.
    EXPECT_EQ(_booksChanged, 1);

    const QList<Book> books = test_support::waitFor(_backend->catalogue().getBooks());
    // Nineteen new books and the stored one: neither the duplicate nor the book already in the
    // library creates a second record.
    ASSERT_EQ(books.size(), 20);
    for (const Book& b : books) {
        EXPECT_TRUE(b.subjects().value_or(QStringList()).contains("Romans")) << b.title().toStdString();
        // The stored book was not created by the batch, so its reading status is left out of this
        // check.
        if (b.id() != storedId) {
            EXPECT_EQ(b.readingStatus(), QStringLiteral("to_read"));
        }
    }
    EXPECT_EQ(test_support::waitFor(_backend->collections().getCollectionBooks(collectionId)).size(), 20);
    // The answer AddCopy from the prompt adds one copy to the stored book, which also receives the
    // shelf and the collection like the others.
    EXPECT_EQ(test_support::waitFor(_backend->catalogue().getBookCopies(storedId)).size(), copiesBefore + 1);
}

TEST_F(ScanScreenTest, AWishedBookGetsNoCopyAndAnUnknownIsbnOffersTheFormWithTheDestination) {
    // Not owned, so it stands in the library as a wish.
    const QString wishedId = storeBook(QStringLiteral("Wished"), scanFixtureIsbn(900), false);
    ScanScreen::Inputs inputs;
    inputs.batch = true;
    inputs.destination.shelfId = QStringLiteral("Salon");
    ScanScreen& screen = open(inputs);
    // This changes only what the screen is told about the connection. The loopback source still
    // answers, and the ISBN below is not found because it lies outside the fixture range.
    _online = false;
    scanInBatch(QStringLiteral("9782070408504"));  // unknown to the source
    EXPECT_EQ(_notFound, QStringList{"9782070408504 offline"});
    ASSERT_TRUE(spinUntil([&] { return !_navigator.pushed.isEmpty(); }));
    EXPECT_EQ(_navigator.pushed.last(), "/books/add");
    // The form is opened with the ISBN and the batch's shelf, so a book entered by hand can go to
    // the same place.
    const QVariantMap extra = _navigator.extras.last().toMap();
    EXPECT_EQ(extra.value("isbn").toString(), "9782070408504");
    EXPECT_EQ(extra.value("shelfId").toString(), "Salon");
    EXPECT_TRUE(screen.isOffline());
    // An ISBN that was not found leaves no entry behind.
    EXPECT_TRUE(screen.batch().isEmpty());

    _online = true;
    scanInBatch(scanFixtureIsbn(900));
    ASSERT_EQ(screen.batch().size(), 1);
    // The commit is called directly and awaited, so the pop is already recorded when it returns.
    test_support::waitFor(screen.commitBatchedBooks());
    ASSERT_EQ(_navigator.popped.size(), 1);
    EXPECT_EQ(_navigator.popped.first(), QVariant(true));
    // The shelf is written to the wished book while its list of copies stays empty, although
    // _existingAnswer is AddCopy.
    EXPECT_TRUE(test_support::waitFor(_backend->catalogue().getBookCopies(wishedId)).isEmpty());
    EXPECT_TRUE(test_support::waitFor(_backend->catalogue().getBook(wishedId)).subjects().value_or(QStringList()).contains("Salon"));
}

TEST_F(ScanScreenTest, LeavingABatchAsksFirstAndRemovingEntriesUpdatesTheCounts) {
    ScanScreen::Inputs inputs;
    inputs.batch = true;
    ScanScreen& screen = open(inputs);
    scanInBatch(scanFixtureIsbn(1));
    scanInBatch(scanFixtureIsbn(2));
    ASSERT_EQ(screen.batch().size(), 2);

    QTest::keyClick(&screen, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return _discardAsked.size() == 1; }));
    EXPECT_EQ(_discardAsked.first(), 2);
    // The discard was turned down, so the screen must stay; the spin gives a wrong pop time to
    // arrive.
    spinFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(_navigator.popped.isEmpty());

    // Removed from the end, so the position of the remaining entry does not shift.
    screen.removeFromBatch(1);
    EXPECT_EQ(screen.findChild<QLabel*>("scanAddedCount")->text(), "1 " + test_support::english()("books_added"));
    screen.removeFromBatch(0);
    // The strip and the last title disappear with the last entry, while the count stays in view at
    // 0.
    EXPECT_FALSE(screen.findChild<QWidget*>("batchStrip")->isVisible());
    EXPECT_FALSE(screen.findChild<QLabel*>("scanLastTitle")->isVisible());
    EXPECT_EQ(screen.findChild<QLabel*>("scanAddedCount")->text(), "0 " + test_support::english()("books_added"));

    // Empty again: leaving asks nothing and answers false.
    screen.findChild<QPushButton*>("scanBottomButton")->click();
    ASSERT_EQ(_navigator.popped.size(), 1);
    EXPECT_EQ(_navigator.popped.first(), QVariant(false));
    EXPECT_EQ(_discardAsked.size(), 1);
}

TEST_F(ScanScreenTest, TheReviewSheetCorrectsEntriesAndSavesFromTheLastOne) {
    ScanScreen::Inputs inputs;
    inputs.batch = true;
    ScanScreen& screen = open(inputs);
    scanInBatch(scanFixtureIsbn(1));
    scanInBatch(scanFixtureIsbn(2));
    screen.findChild<QPushButton*>("scanReviewButton")->click();
    // Searched from the window rather than the screen, so the sheet is found even if its parent is
    // the window.
    auto* sheet = screen.window()->findChild<QWidget*>("batchEditSheet");
    ASSERT_NE(sheet, nullptr);
    // The sheet reuses this field for each entry, so the pointer is still good after moving on to
    // the second one.
    auto* title = sheet->findChild<QLineEdit*>("batchSheetTitle");
    EXPECT_EQ(title->text(), "Book " + scanFixtureIsbn(1));
    EXPECT_EQ(sheet->findChild<QLabel*>("batchSheetPosition")->text(), "1/2");

    // An empty title is refused and the old one kept; the other fields are written.
    title->clear();
    sheet->findChild<QLineEdit*>("batchSheetPublisher")->setText("Folio");
    sheet->findChild<QLineEdit*>("batchSheetYear")->setText("1999");
    // Moving on saves the current entry first. The refused title does not hold the sheet back: the
    // message appears, the publisher and the year are stored, and the position goes on to 2/2.
    sheet->findChild<QPushButton*>("batchSheetNext")->click();
    EXPECT_EQ(snack(), test_support::english()("enter_title_error"));
    EXPECT_EQ(screen.batch().at(0).title, "Book " + scanFixtureIsbn(1));
    EXPECT_EQ(screen.batch().at(0).newBook->value("publisher").toString(), "Folio");
    EXPECT_EQ(screen.batch().at(0).newBook->value("publication_year").toInt(), 1999);

    // The last entry: its title changed, then Save.
    EXPECT_EQ(sheet->findChild<QLabel*>("batchSheetPosition")->text(), "2/2");
    // On the last entry the same button saves the whole batch, so the new title has to be written
    // before the commit starts.
    auto* save = sheet->findChild<QPushButton*>("batchSheetNext");
    EXPECT_EQ(save->text(), test_support::english()("batch_scan_save") + " (2)");
    title->setText("Renamed");
    save->click();
    ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); }));
    EXPECT_EQ(_navigator.popped.first(), QVariant(true));
    QStringList titles;
    for (const Book& b : test_support::waitFor(_backend->catalogue().getBooks())) titles << b.title();
    // Sorted so that the comparison does not depend on the order in which the catalogue returns
    // the books.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Book " + scanFixtureIsbn(1), "Renamed"}));
}

// The dialogs themselves: an invalid ISBN offers typing it again, and the typed text opens the
// add-book form with it.
TEST_F(ScanScreenTest, TheInvalidIsbnDialogLeadsToTheTypedIsbnDialogAndTheForm) {
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
    // The last argument keeps the screen's own dialog for an invalid ISBN in place of the recorded
    // one.
    ScanScreen& screen = open({}, QSize(720, 800), true);
    QTest::keyClicks(screen.entryField(), QStringLiteral("12345"));
    QTest::keyClick(screen.entryField(), Qt::Key_Return);
    QPushButton* manual = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // The dialog appears some time after the key press, so the button is looked up again at
        // each poll and must be visible before it is used.
        manual = screen.window()->findChild<QPushButton*>("enterIsbnManually");
        return manual && manual->isVisible();
    }));
    // A window narrower than its minimum size hint would cut off the texts or the buttons.
    EXPECT_GE(manual->window()->width(), manual->window()->minimumSizeHint().width());
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*manual->window(), "scan_invalid_isbn_dialog")));
    manual->click();
    QLineEdit* typed = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        typed = screen.window()->findChild<QLineEdit*>("manualIsbnField");
        return typed && typed->isVisible();
    }));
    // Too short to be an ISBN, yet the form receives it exactly as typed: this way round does not
    // demand a valid number.
    QTest::keyClicks(typed, QStringLiteral("978-2-07"));
    QTest::keyClick(typed, Qt::Key_Return);  // the default button, Confirm
    ASSERT_TRUE(spinUntil([&] { return !_navigator.pushed.isEmpty(); }));
    EXPECT_EQ(_navigator.pushed.last(), "/books/add");
    EXPECT_EQ(_navigator.extras.last().toMap().value("isbn").toString(), "978-2-07");
    // The form opens on top of the scan screen, which has not closed.
    EXPECT_TRUE(_navigator.popped.isEmpty());
}

TEST_F(ScanScreenTest, Screenshots) {
    // The review flag takes effect only together with batch, because the sheet is opened inside
    // the batch branch.
    struct Shot {
        const char* name;
        const char* theme;
        QSize size;
        bool batch;
        bool review;
    };
    const Shot shots[] = {
        {"scan_single_light", "default", {720, 700}, false, false},
        {"scan_single_dark", "dark", {720, 700}, false, false},
        {"scan_single_narrow", "default", {360, 640}, false, false},
        {"scan_batch_light", "default", {720, 820}, true, false},
        {"scan_batch_narrow_dark", "dark", {360, 760}, true, false},
        {"scan_batch_review_light", "default", {720, 820}, true, true},
        {"scan_batch_review_narrow_dark", "dark", {360, 760}, true, true},
    };
    for (const Shot& shot : shots) {
        // Applied before the screen is built, so each picture shows its own theme from the start.
        applyThemeData(*qApp, buildThemeData(QString::fromLatin1(shot.theme), QColor(0x2196F3)));
        ScanScreen::Inputs inputs;
        inputs.batch = shot.batch;
        if (shot.batch) {
            inputs.destination.shelfId = QStringLiteral("Romans");
            inputs.destination.shelfName = QStringLiteral("Maison/Salon/Romans policiers");
        }
        ScanScreen& screen = open(inputs, shot.size);
        if (shot.batch) {
            for (int i = 1; i <= 3; ++i) scanInBatch(scanFixtureIsbn(i));
            // The one-second confirmation would cover the save button.
            if (SnackBarMessenger* m = SnackBarMessenger::of(&screen)) m->hideCurrent();
            if (shot.review) screen.openEditSheet(1, true);
            spinFor(std::chrono::milliseconds(30));
        }
        // Leaves time for layout and painting before the picture is taken.
        spinFor(std::chrono::milliseconds(30));
        // The window is captured rather than the screen, so a sheet lying over it is in the
        // picture.
        const QImage image = test_support::saveScreenshot(*screen.window(), QString::fromLatin1(shot.name));
        EXPECT_FALSE(test_support::isBlank(image)) << shot.name;
        if (shot.review) {
            auto* sheet = screen.window()->findChild<QWidget*>("batchEditSheet");
            ASSERT_NE(sheet, nullptr);
            // The sheet is closed before the next round replaces the screen that it belongs to.
            QTest::keyClick(sheet, Qt::Key_Escape);
            spinFor(std::chrono::milliseconds(30));
        }
    }
}

}  // namespace
