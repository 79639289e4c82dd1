// The shared-list import page over the real core, its lookups going to a catalogue source on
// loopback: the clipboard path and its limits, the file path and its limits, the check's error,
// the preview (the large-list warning, the contributor), the filing choice, an import that
// closes the page, one whose list cannot be read (the page stays with the reason), progress and
// a stop between books, and screenshots.

#include <algorithm>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "catalog_backends.h"
#include "fake_http_server.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "screens/shared_lists/import_shared_list_screen.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

using test_support::spinUntil;
using View = ImportSharedListScreen::View;

// Builds a 13-digit ISBN for book n: the prefix 97910, n padded to seven digits, then the check
// digit from weights 1 and 3 in turn. For n = 1 the twelve digits 979100000001 give 9+21+9+3+3 =
// 45, so the last digit is 10 - 5 = 5 and the result is 9791000000015. n must fit in seven digits,
// or the string grows too long.
QString screenIsbn(int n) {
    QString digits = QStringLiteral("97910%1").arg(n, 7, 10, QLatin1Char('0'));
    int sum = 0;
    for (int i = 0; i < 12; ++i) sum += (digits[i].unicode() - '0') * (i % 2 == 0 ? 1 : 3);
    // The outer modulo matters when the sum is a multiple of ten: 10 - 0 would otherwise append
    // the two characters "10" instead of "0".
    return digits + QString::number((10 - sum % 10) % 10);
}

// Writes a list as YAML text. The extra text goes in before "books:", so it must be whole
// top-level lines that each end in a newline. The books come last, which lets a caller append
// further "  - isbn" entries to the result.
QString sharedList(int books, const QString& extra = QString()) {
    QString t = QStringLiteral("id: picks\ntitle: \"Summer picks\"\ndescription: \"Books for the lake house\"\n") + extra +
                QStringLiteral("books:\n");
    for (int i = 1; i <= books; ++i) t += QStringLiteral("  - isbn: \"%1\"\n    note: \"Picked %2 - Someone\"\n").arg(screenIsbn(i)).arg(i);
    return t;
}

// Each test gets its own backend, loopback source and navigator. The page is made by open() and
// not in SetUp, so a test can set the theme or the size first, and can open a second page over the
// same library.
class ImportSharedListScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        // The source knows none of the books: each one is made from the list alone.
        _source = std::make_unique<FakeHttpServer>([](const FakeRequest&) { return FakeReply{200, "{}"}; });
        // The port is known once the server runs, so the source address is set after the server is
        // made. With this one source in place, a book lookup ends at the loopback server.
        _backend->onlySourceAt(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(_source->port()));
        // The clipboard belongs to the whole process. Text left by an earlier test would defeat
        // the check that an empty clipboard is reported.
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override {
        // The page holds plain pointers to the catalogue, the collections and the navigator, so it
        // goes first. The short spin then lets pending events run while the source and the backend
        // still exist.
        _screen.reset();
        test_support::spinFor(std::chrono::milliseconds(20));
        // The theme is set on the application, not on a page, so a test that ended in the dark
        // theme would otherwise hand it to the next one.
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _source.reset();
        _backend.reset();
    }

    // Makes a new page in place of the one held in _screen. The old page is destroyed here, so a
    // reference returned by an earlier call must not be used afterwards; the library and the
    // navigator's records carry over.
    ImportSharedListScreen& open(QSize size = QSize(720, 900)) {
        ImportSharedListScreen::Dependencies d;
        d.catalogue = &_backend->catalogue();
        d.collections = &_backend->collections();
        d.navigator = &_navigator;
        d.translate = test_support::english();
        d.languageCode = [] { return QStringLiteral("en"); };
        // The picker reads _picked at each call, so a test can change the answer between two calls
        // of pickFile() without opening the page again. An empty value means that no file was
        // chosen.
        d.pickFile = [this](QWidget*) -> QCoro::Task<std::optional<ImportSharedListScreen::PickedFile>> {
            const std::optional<ImportSharedListScreen::PickedFile> answer = _picked;
            co_return answer;
        };
        _screen = std::make_unique<ImportSharedListScreen>(std::move(d));
        _screen->resize(size);
        _screen->show();
        return *_screen;
    }
    // Gives the message now shown for the current page, or an empty string when there is no
    // messenger or no message. A missing message thus shows up as a failed comparison and not as a
    // null access.
    QString snackText() {
        SnackBarMessenger* messenger = SnackBarMessenger::of(_screen.get());
        return messenger && messenger->current() ? messenger->current()->message() : QString();
    }
    void paste(const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        _screen->pasteFromClipboard();
    }
    QList<Collection> collections() { return test_support::waitFor(_backend->collections().getCollections()); }
    // Looks the collection up by its exact name in a fresh read of the library, so it sees what
    // the import stored and not what the page believes.
    std::optional<Collection> collectionNamed(const QString& name) {
        for (const Collection& c : collections()) {
            if (c.name() == name) return c;
        }
        return std::nullopt;
    }

    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<FakeHttpServer> _source;
    // The navigator outlives the pages of a test, so its popped list keeps growing: after two
    // imports that each close their page it holds two entries.
    test_support::RecordingNavigator _navigator{QStringLiteral("/shared-lists/import")};
    std::unique_ptr<ImportSharedListScreen> _screen;
    std::optional<ImportSharedListScreen::PickedFile> _picked;
    QTemporaryDir _dir;
};

TEST_F(ImportSharedListScreenTest, TheClipboardPathAndItsLimits) {
    ImportSharedListScreen& screen = open();
    EXPECT_EQ(screen.view(), View::Source);
    ASSERT_NE(screen.pasteButton(), nullptr);
    screen.pasteButton()->click();
    EXPECT_EQ(snackText(), QStringLiteral("The clipboard is empty"));
    EXPECT_EQ(screen.view(), View::Source);

    // One character over the limit is refused; the limit itself passes.
    const QString head = QStringLiteral("title: x\nbooks: []\n#");
    // The head is 20 characters long and ends in "#", so the filler is a YAML comment and the text
    // stays a valid list at any length. Adding the limit minus 20, plus 1, gives exactly one
    // character too many.
    paste(head + QString(ImportSharedListScreen::kMaxListSize - head.size() + 1, QLatin1Char('a')));
    EXPECT_EQ(snackText(), QStringLiteral("This list is too large to import (1 MB at most)."));
    EXPECT_EQ(screen.view(), View::Source);
    paste(head + QString(ImportSharedListScreen::kMaxListSize - head.size(), QLatin1Char('a')));
    EXPECT_EQ(screen.view(), View::Preview);
    ASSERT_NE(screen.differentFileButton(), nullptr);
    screen.differentFileButton()->click();
    EXPECT_EQ(screen.view(), View::Source);
    // Going back must also drop the text that was read, or the page would still hold a list the
    // user has turned away from.
    EXPECT_FALSE(screen.text().has_value());

    // Blanks only: the check's message, shown as it stands, and no way back but the bar's.
    paste(QStringLiteral("   "));
    // Three blanks are not an empty clipboard: the text goes on to the check and fails there, so
    // the view changes to Error where the empty clipboard above left it at Source.
    EXPECT_EQ(screen.view(), View::Error);
    ASSERT_NE(screen.errorMessage(), nullptr);
    EXPECT_EQ(screen.errorMessage()->text(), QStringLiteral("Invalid YAML format"));
    EXPECT_EQ(screen.differentFileButton(), nullptr);
    EXPECT_EQ(screen.importButton(), nullptr);
}

TEST_F(ImportSharedListScreenTest, TheFilePathAndItsLimits) {
    ImportSharedListScreen& screen = open();
    // Too large by its size: refused before anything is read (the path does not even exist).
    _picked = ImportSharedListScreen::PickedFile{.path = _dir.filePath(QStringLiteral("missing.yml")),
                                                  .size = ImportSharedListScreen::kMaxListSize + 1};
    // The wait runs the whole pick to its end, so the message and the view can be checked right
    // after it. The size tested here is the one the picker reports, not one measured on disk.
    test_support::waitFor(screen.pickFile());
    EXPECT_EQ(snackText(), QStringLiteral("This list is too large to import (1 MB at most)."));
    // A file that cannot be read.
    _picked->size = 10;
    test_support::waitFor(screen.pickFile());
    EXPECT_TRUE(snackText().startsWith(QStringLiteral("Could not read the file: "))) << snackText().toStdString();
    EXPECT_EQ(screen.view(), View::Source);
    // Nothing chosen: nothing happens.
    _picked.reset();
    test_support::waitFor(screen.pickFile());
    EXPECT_EQ(screen.view(), View::Source);

    // Exactly the limit, with a byte-order mark and a broken byte: decoded and checked.
    QByteArray bytes("\xEF\xBB\xBFtitle: \"Caf\xFF\"\nbooks: []\n#");
    // For a file the limit counts bytes, and the three bytes of the byte-order mark count too. The
    // filler again continues a YAML comment, so the size reaches the limit without changing the
    // list.
    bytes += QByteArray(ImportSharedListScreen::kMaxListSize - bytes.size(), 'a');
    const QString path = _dir.filePath(QStringLiteral("list.shelvio.yml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out what is still buffered; without it the page could read a shorter file
    // than the size it is told.
    file.close();
    _picked = ImportSharedListScreen::PickedFile{.path = path, .size = bytes.size()};
    test_support::waitFor(screen.pickFile());
    ASSERT_EQ(screen.view(), View::Preview);
    // The byte FF cannot occur in UTF-8, so it is decoded as the replacement character U+FFFD and
    // the list is still accepted. The key "title" is found although the byte-order mark stands
    // right before it.
    EXPECT_EQ(screen.preview()->title, QStringLiteral("Caf") + QChar(0xFFFD));
}

TEST_F(ImportSharedListScreenTest, ThePreviewWarnsAboutLargeListsAndNamesTheContributor) {
    struct Case {
        int books;
        QString extra;
        bool warns;
        QString contributor;
    };
    // The first two rows sit on both sides of the limit: 500 books give no warning, 501 do. The
    // second also writes the contributor as a bare number, which is shown as text, while a bare
    // number as an ISBN makes an import fail.
    const Case cases[] = {
        {500, QString(), false, QString()},
        {501, QStringLiteral("contributor: 42\n"), true, QStringLiteral("Shared by 42")},
        {2, QStringLiteral("contributor: \"Ada\"\n"), false, QStringLiteral("Shared by Ada")},
    };
    ImportSharedListScreen& screen = open();
    for (const Case& c : cases) {
        // Returns the page to its start view before each list, so that a warning or contributor
        // line of the previous case cannot be taken for one of this case. The list is then handed
        // over directly, without the clipboard.
        screen.chooseDifferentFile();
        screen.processYaml(sharedList(c.books, c.extra));
        ASSERT_EQ(screen.view(), View::Preview);
        EXPECT_EQ(screen.largeListWarning() != nullptr, c.warns) << c.books;
        if (c.warns) {
            EXPECT_EQ(screen.largeListWarning()->text(), QStringLiteral("This list holds 501 books: importing it will take a while."));
        }
        // A missing line is read as an empty string, so the same comparison covers the list
        // without a contributor.
        EXPECT_EQ(screen.contributorLine() ? screen.contributorLine()->text() : QString(), c.contributor);
    }
    // The filing choice: wanted at first, then as chosen.
    EXPECT_EQ(screen.status(), QStringLiteral("wanting"));
    EXPECT_EQ(screen.statusBox()->currentData().toString(), QStringLiteral("wanting"));
    EXPECT_EQ(screen.statusBox()->count(), 3);
    // The pair holds the reading status and whether the book is owned. "owned" is no reading
    // status of its own: it files the book as "to_read" and owned, the same pair that "to_read"
    // gives.
    EXPECT_EQ(import_shared_list::filingOf(QStringLiteral("owned")), std::make_pair(QStringLiteral("to_read"), true));
    EXPECT_EQ(import_shared_list::filingOf(QStringLiteral("to_read")), std::make_pair(QStringLiteral("to_read"), true));
    EXPECT_EQ(import_shared_list::filingOf(QStringLiteral("wanting")), std::make_pair(QStringLiteral("wanting"), false));
}

TEST_F(ImportSharedListScreenTest, AnImportMakesTheCollectionAndClosesThePage) {
    ImportSharedListScreen& screen = open();
    paste(sharedList(3));
    ASSERT_EQ(screen.view(), View::Preview);
    screen.importButton()->click();
    // The import runs on the event loop after the click, so the test waits for the page to leave
    // its route. The value true is what the page hands back to its opener.
    ASSERT_TRUE(spinUntil([this] { return !_navigator.popped.isEmpty(); }));
    EXPECT_EQ(_navigator.popped.first(), QVariant(true));
    EXPECT_EQ(snackText(), QStringLiteral("Collection \"Summer picks\" created with 3 books"));
    const std::optional<Collection> made = collectionNamed(QStringLiteral("Summer picks"));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->description(), QStringLiteral("Books for the lake house"));
    // The source is made from the list's own id: "id: picks" becomes "curated:picks".
    EXPECT_EQ(made->source(), QStringLiteral("curated:picks"));
    const QList<CollectionBook> books = test_support::waitFor(_backend->collections().getCollectionBooks(made->id()));
    ASSERT_EQ(books.size(), 3);
    // Left at its start value, the filing makes wanted books that are not owned.
    for (const CollectionBook& b : books) {
        EXPECT_FALSE(b.isOwned()) << b.title().toStdString();
        EXPECT_EQ(b.readingStatus(), QStringLiteral("wanting"));
        // The source answers with an empty object, so the title can only come from the note:
        // "Picked 1 - Someone" gives "Picked 1", the part before the dash.
        EXPECT_TRUE(b.title().startsWith(QLatin1String("Picked "))) << b.title().toStdString();
    }

    // The same list again: its name is taken, so the contributor's form is used when there is one.
    // Its first book is the library's already and comes in as it is; a new one is filed as chosen.
    ImportSharedListScreen& again = open();
    // Two entries: book 1, which the first import already made, and book 4, which is new. The
    // appended entry joins the list because "books:" is the last key of the generated text.
    paste(sharedList(1, QStringLiteral("contributor: \"Ada\"\n")) +
          QStringLiteral("  - isbn: \"%1\"\n    note: \"Picked 4 - Someone\"\n").arg(screenIsbn(4)));
    again.setStatus(QStringLiteral("owned"));
    again.importButton()->click();
    ASSERT_TRUE(spinUntil([this] { return _navigator.popped.size() == 2; }));
    const std::optional<Collection> second = collectionNamed(QStringLiteral("Summer picks (Ada)"));
    ASSERT_TRUE(second.has_value());
    const QList<CollectionBook> owned = test_support::waitFor(_backend->collections().getCollectionBooks(second->id()));
    ASSERT_EQ(owned.size(), 2);
    for (const CollectionBook& b : owned) {
        const bool held = b.title() == QLatin1String("Picked 1");
        EXPECT_EQ(b.isOwned(), !held) << b.title().toStdString();
        // Choosing "owned" must not alter a book the library already had: book 1 keeps "wanting"
        // and stays not owned, while book 4 becomes "to_read" and owned.
        EXPECT_EQ(b.readingStatus(), held ? QStringLiteral("wanting") : QStringLiteral("to_read")) << b.title().toStdString();
        if (held) {
            EXPECT_TRUE(std::any_of(books.begin(), books.end(), [&](const CollectionBook& first) { return first.bookId() == b.bookId(); }));
        }
    }
    // Three books from the first import and one new from the second make four; a fifth would mean
    // that book 1 had been stored twice.
    EXPECT_EQ(test_support::waitFor(_backend->catalogue().getBooks()).size(), 4);
}

TEST_F(ImportSharedListScreenTest, AListThatCannotBeReadIsReportedAndThePageStays) {
    ImportSharedListScreen& screen = open();
    // It passes the check (a title and books), but an ISBN written as a bare number is not text.
    paste(QStringLiteral("title: Numbers\nbooks:\n  - isbn: 9782070360024\n"));
    ASSERT_EQ(screen.view(), View::Preview);
    const int before = int(collections().size());
    screen.importButton()->click();
    // The view is Preview before the click as well, so the view alone would end the wait at once.
    // The message has to be there too, which happens when the import has failed and the page has
    // come back.
    ASSERT_TRUE(spinUntil([&] { return screen.view() == View::Preview && snackText().startsWith(QStringLiteral("Import failed: ")); }));
    EXPECT_TRUE(snackText().contains(QStringLiteral("\"isbn\" must be a text, not an integer (9782070360024)"))) << snackText().toStdString();
    EXPECT_EQ(SnackBarMessenger::of(_screen.get())->current()->kind(), SnackBar::Kind::Error);
    EXPECT_TRUE(_navigator.popped.isEmpty());
    // The failed import must leave no empty collection behind, so the count is compared with the
    // one taken before the click.
    EXPECT_EQ(int(collections().size()), before);
    for (const char* themeId : {"default", "dark"}) {
        applyThemeData(*qApp, buildThemeData(QLatin1String(themeId), QColor(0x2196F3)));
        ImportSharedListScreen& shown = open();
        paste(QStringLiteral("title: Numbers\nbooks:\n  - isbn: 9782070360024\n"));
        shown.importButton()->click();
        ASSERT_TRUE(spinUntil([this] { return snackText().startsWith(QStringLiteral("Import failed: ")); }));
        EXPECT_FALSE(test_support::isBlank(
            test_support::saveScreenshot(*_screen->window(), QStringLiteral("import_shared_list_import_error_") + QLatin1String(themeId))));
    }
}

TEST_F(ImportSharedListScreenTest, ProgressIsShownAndAStopComesBetweenBooks) {
    ImportSharedListScreen& screen = open();
    paste(sharedList(30));
    QList<int> seen;
    // The handler runs inside the page's own signal, while the import is under way, which makes it
    // the place to see the Importing view. It refers to local variables, which live on because the
    // import runs during the wait below.
    QObject::connect(&screen, &ImportSharedListScreen::progressed, &screen, [&](int done, int total) {
        seen << done;
        EXPECT_EQ(total, 30);
        EXPECT_EQ(screen.view(), View::Importing);
        if (done == 4) {
            ASSERT_NE(screen.progressLine(), nullptr);
            EXPECT_EQ(screen.progressLine()->text(), QStringLiteral("4 / 30"));
            test_support::saveScreenshot(screen, QStringLiteral("import_shared_list_importing"));
        }
        // The stop is asked for while the tenth book is being reported, so it takes effect before
        // the eleventh. The books already made are kept: the page closes as after a full import,
        // and its message counts 10 books, not 30.
        if (done == 10) screen.cancelButton()->click();
    });
    screen.importButton()->click();
    ASSERT_TRUE(spinUntil([this] { return !_navigator.popped.isEmpty(); }));
    EXPECT_EQ(seen.last(), 10);
    EXPECT_EQ(snackText(), QStringLiteral("Collection \"Summer picks\" created with 10 books"));
    const std::optional<Collection> made = collectionNamed(QStringLiteral("Summer picks"));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(test_support::waitFor(_backend->collections().getCollectionBooks(made->id())).size(), 10);
}

TEST_F(ImportSharedListScreenTest, Screenshots) {
    for (const char* themeId : {"default", "dark"}) {
        applyThemeData(*qApp, buildThemeData(QLatin1String(themeId), QColor(0x2196F3)));
        const QString suffix = QLatin1String(themeId);
        ImportSharedListScreen& source = open();
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(source, QStringLiteral("import_shared_list_source_") + suffix)));
        // The bracket is not closed, so the text is no valid YAML and the page shows the error of
        // the check.
        paste(QStringLiteral("title: x\nbooks: [\n"));
        ASSERT_EQ(source.view(), View::Error);
        test_support::saveScreenshot(source, QStringLiteral("import_shared_list_check_error_") + suffix);
        source.chooseDifferentFile();
        source.processYaml(sharedList(512, QStringLiteral("contributor: \"Bibliothèque d'Ada\"\n")));
        ASSERT_NE(source.largeListWarning(), nullptr);
        test_support::saveScreenshot(source, QStringLiteral("import_shared_list_preview_") + suffix);
    }
    // The loop ends in the dark theme, so the default one is set again before the narrow pictures.
    // Opening the narrow page also destroys the last page of the loop.
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
    ImportSharedListScreen& narrow = open(QSize(360, 700));
    test_support::saveScreenshot(narrow, QStringLiteral("import_shared_list_source_narrow"));
    narrow.processYaml(sharedList(501, QStringLiteral("contributor: \"A contributor with a rather long name\"\n")));
    test_support::saveScreenshot(narrow, QStringLiteral("import_shared_list_preview_narrow"));
}

}  // namespace
