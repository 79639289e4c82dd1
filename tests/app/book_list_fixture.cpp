/*
 * Lets the book list's widget tests run a real screen while they watch and steer what surrounds
 * it. `SetUp()` builds the preference providers, `addBook()` fills the core, and `deps()` wires
 * the fixture's members into the dependencies a screen is opened with. The screen's reads and
 * updates then pass through `ProbeDataSource`, which counts them and can hold or fail them before
 * the core answers, while navigation, messages and wishlist requests end up in lists the tests
 * inspect. `deps()` hands out raw pointers to what `SetUp()` created, so it must be called after
 * it, and screens must not outlive the fixture.
 */
#include "book_list_fixture.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include "models/book.h"
#include "models/tag.h"
#include "widgets/book_views/book_list_model.h"
#include "services/ffi_service.h"
#include "services/translation_service.h"
#include "support/async_test.h"
#include "support/test_core.h"

namespace book_list_test {

// Records first, then completes without suspending. A location with no entry in `answers` closes
// with an invalid QVariant, as after a page that returned nothing.
QCoro::Task<QVariant> RecordingNavigator::push(QString location, QVariant extra) {
    pushes.append({location, extra});
    co_return answers.value(location);
}

QCoro::Task<QList<Book>> ProbeDataSource::getBooks() {
    ++loads;
    // Taken before the read, so a later load that answers first is not the one held.
    std::shared_ptr<test_support::Gate> gate;
    // The exchange clears the flag, so exactly one load is held. Arming it again replaces `_gate`,
    // after which `releaseHeld()` no longer reaches the earlier load.
    if (std::exchange(holdNextLoad, false)) gate = _gate = std::make_shared<test_support::Gate>();
    // Thrown inside the coroutine, so the error surfaces where the task is awaited. Such a load
    // counts in `loads` but not in `answered`.
    if (failBooks) throw std::runtime_error("books unreachable");
    // The copy lives in the coroutine frame and outlasts this object, so after the awaits it tells
    // whether `answered` may still be touched.
    const std::shared_ptr<bool> alive = _alive;
    QList<Book> books = co_await _core.getBooks(std::nullopt, std::nullopt);
    if (gate) co_await gate->pass();
    if (*alive) ++answered;
    co_return books;
}

void ProbeDataSource::releaseHeld() {
    if (_gate) _gate->open();
}

QCoro::Task<std::optional<LibraryConfig>> ProbeDataSource::getLibraryConfig() {
    if (failConfig) throw std::runtime_error("config unreachable");
    co_return std::optional<LibraryConfig>(config);
}

QCoro::Task<QList<Tag>> ProbeDataSource::getTags() { co_return co_await _core.getTags(); }

QCoro::Task<> ProbeDataSource::updateBook(QString id, BookChanges changes) {
    // Recorded before the failure check, so a refused update can be inspected too, although it
    // never reaches the core.
    updates.append({id, HttpCatalogueBackend::bookBody(changes)});
    if (failUpdate) throw std::runtime_error("refused");
    co_await _core.updateBook(id, changes);
}

void BookListTest::SetUp() {
    RealCoreDatabaseTest::SetUp();
    _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
    _sort = std::make_unique<SortPreferenceProvider>(*_store);
    _ownership = std::make_unique<OwnershipPreferenceProvider>(*_store);
    _theme = std::make_unique<ThemeProvider>(*_store);
    // Only these two providers are loaded here; tests that need collections switch them on through
    // the theme provider's setters.
    _sort->load();
    _ownership->load();
    TranslationService::loadTranslations();
}

void BookListTest::TearDown() {
    // Let the screens' queued work run out before the core goes away.
    test_support::spinFor(std::chrono::milliseconds(20));
    RealCoreDatabaseTest::TearDown();
}

QString BookListTest::addBook(const QString& title, const std::optional<QString>& author, const QString& status,
                              bool owned, const QStringList& subjects, bool wanted) {
    corewire::CoreBook book = corewire::makeCoreBook(title.toStdString(), owned, false);
    if (author) book.author = author->toStdString();
    if (!status.isEmpty()) book.readingStatus = status.toStdString();
    if (!subjects.isEmpty()) {
        // Subjects are stored as the text of a JSON array: the list {"Crime"} becomes ["Crime"].
        // An empty list leaves the field as `makeCoreBook` set it.
        book.subjects =
            QJsonDocument(QJsonArray::fromStringList(subjects)).toJson(QJsonDocument::Compact).toStdString();
    }
    if (wanted) book.wanted = true;
    // Waits for the core's answer, so the book is stored before a test opens or refreshes a list.
    const corewire::CoreBook stored = test_support::waitFor(test_support::core().createBook(book));
    return QString::fromStdString(stored.id.value_or(std::string()));
}

// No library of the network holds a wished book.
QCoro::Task<QList<std::pair<QString, QString>>> noWishlistProviders() { co_return {}; }

BookListScreen::Dependencies BookListTest::deps() {
    BookListScreen::Dependencies d;
    d.dataSource = &_source;
    d.bookRefresh = &_refresh;
    d.sortPrefs = _sort.get();
    d.ownershipPrefs = _ownership.get();
    d.theme = _theme.get();
    d.navigator = &_navigator;
    d.translate = englishTexts();
    d.showMessage = [this](const QString& message) { _messages.append(message); };
    d.wishlistProviders = [this] {
        _wishlistRequests.append(QStringLiteral("requested"));
        return noWishlistProviders();
    };
    return d;
}

QStringList BookListTest::rowTitles(const BookListScreen& screen) {
    QStringList titles;
    const BookListModel* model = screen.model();
    // Reads the display role, so a book with a blank title yields the model's fallback text.
    for (int r = 0; r < model->rowCount(); ++r) titles.append(model->index(r).data().toString());
    return titles;
}

bool BookListTest::loaded(const BookListScreen& screen) { return !screen.isLoading(); }

void BookListTest::click(QWidget* widget, const QPoint& pos) {
    const QPointF local(pos);
    const QPointF global(widget->mapToGlobal(pos));
    // The events go straight to the given widget. For an item view that means its viewport, with
    // `pos` in viewport coordinates.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

void BookListTest::typeText(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        // The text carries the character and the key code stays 0, so this types text but triggers
        // no shortcuts or editing keys.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

TranslateFn englishTexts() {
    // Until the shipped English table carries the list's own texts.
    static const QMap<QString, QString> own{
        {"welcome_title", "Welcome to your library"},
        {"welcome_subtitle", "Add your first book by scanning its barcode or by searching for it online."},
        {"scan_first_book", "Scan my first book"},
        {"btn_search_book_online", "Search for a book online"},
        {"no_books_found", "No books found"},
        {"search_empty_desc", "Try another search or change the filters."},
        {"reset_filters", "Reset filters"},
        {"shelf_hidden_by_ownership", "Some books of this shelf are hidden"},
        {"shelf_hidden_by_ownership_desc", "{count} books are hidden because you do not own them."},
        {"show_all_ownership", "Show all books"},
        {"sort_field_author", "Author"},
        {"sort_field_title", "Title"},
        {"sort_by_label", "Sort by"},
        {"sort_direction_ascending", "ascending"},
        {"sort_direction_descending", "descending"},
        {"reorder_manual", "Reorder manually"},
        {"error_save_failed", "Could not save the changes"},
        {"reading_status_picker_title", "Reading status"},
        {"books", "Books"},
        {"shelves", "Shelves"},
        {"search_books", "Search books"},
        {"cancel", "Cancel"},
    };
    return [](const QString& key) {
        const QString shipped = TranslationService::translateByLocale(QStringLiteral("en"), key);
        // Getting the key itself back counts as untranslated; then the table above is asked, and a
        // key missing there too is returned as it is.
        return shipped != key ? shipped : own.value(key, key);
    };
}

}  // namespace book_list_test
