// The book page's cover header and its flows: the cover actions, the online cover search, the
// metadata refresh by ISBN and the completion from the external search.

#include "screens/book_details/book_details_screen.h"

#include <QDebug>
#include <QJsonValue>
#include <QScrollArea>
#include <QUrl>
#include <QVariantMap>

#include "models/book_metadata.h"
#include "models/cover_search_result.h"
#include "state/theme_provider.h"
#include "screens/book_details/book_cover_header.h"
#include "screens/book_details/cover_options_sheet.h"
#include "screens/book_details/cover_search.h"
#include "screens/book_details/metadata_refresh_dialog.h"
#include "backends/catalogue_backend.h"
#include "services/cover_cache_manager.h"
#include "widgets/book_views/cover_camera_helper.h"
#include "services/cover_file_cache.h"
#include "utils/book_color_seed.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/language_constants.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/book_views/cover_picker_dialog.h"
#include "widgets/shell/shell_navigator.h"

using namespace std::chrono_literals;

namespace {

// The toolkit's plain message: light text on dark grey, 4 seconds unless said otherwise.
SnackBar* plainSnackBar(QWidget* context, const QString& text, std::chrono::milliseconds duration = 4s,
                        std::optional<SnackBarAction> action = std::nullopt, bool persist = false, bool progress = false) {
    // Without a messenger for the context no message is shown and the result is null, so a caller
    // that wants to use the returned bar has to test it first.
    SnackBarMessenger* messenger = SnackBarMessenger::of(context);
    if (!messenger) return nullptr;
    auto* bar = new SnackBar(progress ? SnackBar::Kind::Loading : SnackBar::Kind::Info, text, QColor(0x32, 0x32, 0x32),
                             Qt::white, duration, action, persist, messenger->window());
    bar->setProperty("plainSnackBar", true);
    messenger->show(bar);
    return bar;
}

// The flows call this before the next message or before leaving the page, so that a progress bar
// given 15 or 20 seconds does not outlast the step it announces. Without a messenger it does
// nothing.
void hideSnackBars(QWidget* context) {
    if (SnackBarMessenger* messenger = SnackBarMessenger::of(context)) messenger->hideCurrent();
}

// The edition the search handed back, if it handed one.
std::optional<BookMetadata> externalSearchEdition(const QVariant& answer) {
    // A route may answer with any kind of value, or with an invalid one when the user simply goes
    // back. The exact type is compared because value<BookMetadata>() on a foreign variant would
    // give a default-constructed edition, which the caller would take for a real answer.
    if (answer.metaType() != QMetaType::fromType<BookMetadata>()) return std::nullopt;
    return answer.value<BookMetadata>();
}

}  // namespace

// The header belongs to the page widget it was built into and is replaced when the page is
// rebuilt, so ask for it anew instead of keeping the pointer.
BookCoverHeader* BookDetailsScreen::coverHeader() const { return _coverHeader.data(); }

// Needs a loaded book, since _book is dereferenced without a test; buildPage() is reached from
// rebuild() only when there is one. The values are gathered once into the Spec, and nothing here
// follows later changes to the book, so a change shows after the next rebuild.
BookCoverHeader* BookDetailsScreen::buildCoverHeader(QScrollArea* scroll, QWidget* parent) {
    const Book& book = *_book;
    BookCoverFrame::Spec spec;
    spec.title = book.title();
    spec.author = book.author();
    // fromRgba() keeps the alpha byte of the generated value, which the QColor constructor taking
    // a QRgb would ignore.
    spec.color = QColor::fromRgba(generatedCoverArgb(bookColorSeed(book)));
    spec.coverUrl = coverUrl().value_or(QString());
    // A new picture may be stored under an unchanged address, which the address alone would not
    // reveal. The cover flows therefore raise _coverVersion, and the number travels with the
    // address.
    spec.coverVersion = _coverVersion;
    spec.uploadWarning = book.hubCoverUploadFailedAt().has_value();
    spec.accessibleName = tr_(book.hasPersistedCover() ? QStringLiteral("cover_change") : QStringLiteral("cover_add"));
    auto* header = new BookCoverHeader(spec, scroll, _deps.translate, parent);
    connect(header->frame(), &BookCoverFrame::activated, this, &BookDetailsScreen::showCoverOptions);
    _coverHeader = header;
    return header;
}

// A plain slot that returns at once: it collects what the sheet may offer and leaves the waiting
// to a spawned coroutine, which then hands over to the flow for the chosen option.
void BookDetailsScreen::showCoverOptions() {
    if (!_book) return;
    CoverOptionsSheet::Config config;
    config.hasStoredCover = _book->hasPersistedCover();
    // An ISBN made of spaces counts as none: "  " trims to an empty string and hasIsbn is false.
    // searchCoverOnline() and refreshMetadata() trim in the same way, so keep the tests alike.
    config.hasIsbn = !_book->isbn().value_or(QString()).trimmed().isEmpty();
    config.cameraAvailable = CoverCameraHelper::isCameraAvailable();
    QPointer<BookDetailsScreen> self(this);
    // The lambda captures nothing and gets its data as parameters. The closure is a temporary that
    // is gone after this statement, while the coroutine resumes later; parameters are copied into
    // the coroutine's frame, captures are not and would dangle.
    zone::spawn([](QPointer<BookDetailsScreen> self, CoverOptionsSheet::Config config, TranslateFn translate) -> QCoro::Task<> {
        // The leading colons pick the free function; without them the name would resolve to this
        // class's own method.
        const std::optional<CoverOption> picked = co_await ::showCoverOptions(self, config, translate);
        // While the sheet was open the page may have been destroyed or its book dropped, and a
        // dismissed sheet gives no choice. self is tested first because _book is read through it.
        if (!self || !picked || !self->_book) co_return;
        switch (*picked) {
        case CoverOption::searchOnline: co_await self->searchCoverOnline(); break;
        case CoverOption::searchByTitle: {
            const Book book = *self->_book;
            co_await self->completeFromExternalSearch(book);
            break;
        }
        case CoverOption::takePhoto: co_await self->takeCoverPhoto(); break;
        case CoverOption::chooseFile: co_await self->pickCoverFromFile(); break;
        case CoverOption::remove: co_await self->removeCover(); break;
        }
    }(self, config, _deps.translate));
}

// Drops one cover from the places that may still hold the old picture. The test for "http" also
// matches https addresses, which have a downloaded file as well; a local path skips that step. A
// missing or empty value is ignored, so callers pass displayCoverUrl() and coverUrl() without
// testing them.
void BookDetailsScreen::evictCoverFromCache(const std::optional<QString>& cover) {
    if (!cover || cover->isEmpty()) return;
    if (cover->startsWith(QLatin1String("http"))) BookCoverCacheManager::instance()->removeFile(*cover);
    CoverImageStore::instance().invalidate(*cover);
    if (_deps.evictImage) _deps.evictImage(*cover);
}

// The common last step of choosing a file, taking a photo, searching and removing. An empty value
// means that the cover is removed. A failed update is not caught here: the exception reaches the
// calling flow, which awaits this inside its own try block and words the message.
QCoro::Task<> BookDetailsScreen::applyCoverValue(std::optional<QString> value, QString messageKey) {
    if (!_book || !_book->id() || !_deps.catalogue) co_return;
    QPointer<BookDetailsScreen> self(this);
    const QString id = *_book->id();
    // Eviction comes before the update, while _book still knows the old addresses; after
    // copyWithCoverUrl() they would be lost. The address on display and the one from coverUrl()
    // can differ, so both are dropped.
    evictCoverFromCache(_book->displayCoverUrl());
    evictCoverFromCache(coverUrl());
    QJsonObject data;
    // Removal is written as an explicit JSON null. Leaving the key out would not mention the cover
    // at all.
    data.insert(QStringLiteral("cover_url"), value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null));
    BookChanges changesTyped = BookChanges::fromFormMap(data).withStoredCover(id);
    co_await _deps.catalogue->updateBook(id, std::move(changesTyped));
    if (!self) co_return;
    _changed = true;
    if (_deps.catalogChanged) _deps.catalogChanged();
    // The page's own copy is changed and drawn at once, without waiting for the reload spawned
    // below. The version has to go up before rebuild(), because buildCoverHeader() reads it there.
    _book = _book->copyWithCoverUrl(value);
    ++_coverVersion;
    rebuild();
    zone::spawn(fetchBookDetails());
    plainSnackBar(this, tr_(messageKey));
}

// Saves the picked image through the helper and stores its path as the cover value. No path means
// that nothing was picked, and the flow ends without a message. The catch also covers a failing
// applyCoverValue().
QCoro::Task<> BookDetailsScreen::pickCoverFromFile() {
    if (!_book || !_book->id()) co_return;
    QPointer<BookDetailsScreen> self(this);
    const std::optional<QString> id = _book->id();
    try {
        const std::optional<QString> path = co_await CoverCameraHelper::pickFromGalleryAndSave(id, this);
        if (!path || !self) co_return;
        const QString key = QStringLiteral("cover_updated");
        co_await applyCoverValue(path, key);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("Choosing a cover failed: ") + error;
        if (self) plainSnackBar(self, QStringLiteral("Error: ") + error);
    }
}

// Runs like pickCoverFromFile() with the camera as the source. On failure the user sees a fixed
// translated sentence, while the error text itself goes to the log.
QCoro::Task<> BookDetailsScreen::takeCoverPhoto() {
    if (!_book || !_book->id()) co_return;
    QPointer<BookDetailsScreen> self(this);
    const std::optional<QString> id = _book->id();
    try {
        const std::optional<QString> path = co_await CoverCameraHelper::takePhotoAndSave(id, this);
        if (!path || !self) co_return;
        const QString key = QStringLiteral("cover_photo_saved");
        co_await applyCoverValue(path, key);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("[COVER-PHOTO-ERROR] details._takeCoverPhoto: ") + error + QLatin1Char('\n');
        if (self) plainSnackBar(self, self->tr_(QStringLiteral("cover_photo_error")));
    }
}

// Deals with the stored picture first and clears the value afterwards. A book without a persisted
// cover skips the first part but still goes through applyCoverValue(), so its value is set to null
// as well.
QCoro::Task<> BookDetailsScreen::removeCover() {
    if (!_book || !_book->id()) co_return;
    QPointer<BookDetailsScreen> self(this);
    const Book book = *_book;
    try {
        if (book.hasPersistedCover()) {
            const QString resolved = book.displayCoverUrl().value_or(QString());
            if (resolved.startsWith(QLatin1String("http"))) {
                BookCoverCacheManager::instance()->removeFile(resolved);
            } else {
                // Only this book's own file in the covers folder is deleted; a stored value that
                // names any other file is merely cleared.
                CoverCameraHelper::removeOwnCoverFile(*book.coverUrl(), book.id());
            }
        }
        if (!self) co_return;
        const std::optional<QString> none;
        const QString key = QStringLiteral("cover_removed");
        co_await applyCoverValue(none, key);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("Removing a cover failed: ") + error;
        if (self) plainSnackBar(self, QStringLiteral("Error: ") + error);
    }
}

// Searches by ISBN first and by title only if cover_search::needsTitleSearch() asks for it, then
// merges both answers and lets nextStep() choose between reporting, applying and asking. The page
// can close during any of these waits, hence the test of self before members are touched again.
QCoro::Task<> BookDetailsScreen::searchCoverOnline() {
    if (!_book || !_book->id() || !_deps.catalogue) co_return;
    QPointer<BookDetailsScreen> self(this);
    const Book book = *_book;
    CatalogueBackend* api = _deps.catalogue;
    try {
        // The 20 seconds are an upper limit: the bar is normally taken down by hideSnackBars() as
        // soon as the search moves on.
        plainSnackBar(this, tr_(QStringLiteral("cover_searching")), 20s, std::nullopt, false, true);
        const QString isbn = book.isbn().value_or(QString()).trimmed();
        CoverSearchResult result;
        if (!isbn.isEmpty()) {
            const CoverSearchResult byIsbn = co_await api->searchAllCoversForBook(isbn);
            // Only the ISBN answer goes through asSameEdition(). The title answer is merged later
            // without it, since a matching title does not prove the same edition.
            result = byIsbn.asSameEdition();
        }
        if (!self) co_return;
        // Counts the ISBN candidates alone, before any merge, and keeps that number for
        // nextStep(). For a book without an ISBN it is 0 and stays 0, even if the title search
        // then fills the result.
        const int n = int(result.candidates().size());
        if (cover_search::needsTitleSearch(n)) {
            hideSnackBars(this);
            plainSnackBar(this, tr_(QStringLiteral("cover_searching_by_title")), 15s, std::nullopt, false, true);
            bool google = false;
            if (_deps.googleBooksEnabled) {
                // Failing to read the setting must not end the search, so it has its own handler:
                // the title search goes on with Google switched off, just as when no
                // googleBooksEnabled hook is set.
                try {
                    google = co_await _deps.googleBooksEnabled();
                } catch (...) {
                    qWarning().noquote() << QStringLiteral("Cover search: reading search settings failed: ") +
                                                errorText(std::current_exception());
                    google = false;
                }
                if (!self) co_return;
            }
            const QString title = book.title();
            const std::optional<QString> author = book.author();
            const std::optional<bool> useGoogle = google;
            const CoverSearchResult byTitle = co_await api->searchAllCoversByTitle(title, author, useGoogle);
            if (!self) co_return;
            result = result.mergedWith(byTitle);
        }
        if (!self) co_return;
        hideSnackBars(this);
        switch (cover_search::nextStep(result, n)) {
        case cover_search::Next::reportEmpty: reportEmptyCoverSearch(result); co_return;
        case cover_search::Next::applyDirectly: {
            // first() needs a non-empty list, so nextStep() may answer applyDirectly only when
            // there is at least one candidate.
            const std::optional<QString> url = result.candidates().first().coverUrl();
            const QString key = QStringLiteral("cover_found");
            co_await applyCoverValue(url, key);
            co_return;
        }
        case cover_search::Next::pick: {
            const QList<CoverCandidate> candidates = result.candidates();
            const TranslateFn translate = _deps.translate;
            // Closing the picker without a choice leaves the stored cover as it is.
            const std::optional<QString> chosen = co_await CoverPickerDialog::show(candidates, this, translate);
            if (!self || !chosen) co_return;
            const QString key = QStringLiteral("cover_updated");
            co_await applyCoverValue(chosen, key);
            co_return;
        }
        }
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("Cover search failed: ") + error;
        if (!self) co_return;
        hideSnackBars(self);
        plainSnackBar(self, QStringLiteral("Error: ") + error);
    }
}

// Turns the report for an empty result into a log line, a message and at most one button. When the
// report gives no duration, the message stays for 4 seconds.
void BookDetailsScreen::reportEmptyCoverSearch(const CoverSearchResult& result) {
    hideSnackBars(this);
    const cover_search::EmptyReport report = cover_search::emptyReport(result);
    if (!report.logLine.isEmpty()) qWarning().noquote() << report.logLine;
    std::optional<SnackBarAction> action;
    QPointer<BookDetailsScreen> self(this);
    switch (report.action) {
    case cover_search::EmptyReport::Action::retry:
        // The bar is parented to the messenger's window and can outlive this page, so the button
        // holds a guarded pointer and does nothing once the page is gone.
        action = SnackBarAction{tr_(QStringLiteral("retry")), [self] {
                                    if (self) zone::spawn(self->searchCoverOnline());
                                }};
        break;
    case cover_search::EmptyReport::Action::byTitle:
        if (_book) action = byTitleAction(*_book);
        break;
    case cover_search::EmptyReport::Action::none: break;
    }
    plainSnackBar(this, tr_(report.messageKey), report.duration.value_or(4s), action, report.persist);
}

// The button keeps its own copy of the book, so it searches for the title the message was about
// even if the page has reloaded since.
SnackBarAction BookDetailsScreen::byTitleAction(const Book& book) {
    QPointer<BookDetailsScreen> self(this);
    return SnackBarAction{tr_(QStringLiteral("cover_search_by_title_short")), [self, book] {
                              if (self) zone::spawn(self->completeFromExternalSearch(book));
                          }};
}

// Looks the ISBN up, lets the user pick among the fetched values and stores the picked ones.
// Without an id, a non-blank ISBN or a catalogue it ends silently.
QCoro::Task<> BookDetailsScreen::refreshMetadata() {
    if (!_book || !_book->id() || _book->isbn().value_or(QString()).trimmed().isEmpty() || !_deps.catalogue) co_return;
    QPointer<BookDetailsScreen> self(this);
    const Book book = *_book;
    const QString id = *book.id();
    // Stays true while the dialog is open and the update runs. After this point the early exits
    // are taken only when the page is gone, so a living page reaches the reset at the end, also
    // after an error.
    _refreshing = true;
    if (_deps.neighbours.metadataRefreshStarted) _deps.neighbours.metadataRefreshStarted(id);
    try {
        const QString isbn = book.isbn()->trimmed();
        const QString language = language_constants::parseLocaleTag(localeTag()).languageCode();
        const std::optional<BookMetadata> metadata = co_await _deps.catalogue->lookupBookMetadata(isbn, language);
        if (!self) co_return;
        if (!metadata) {
            plainSnackBar(this, tr_(QStringLiteral("refresh_metadata_not_found")), 8s, byTitleAction(book));
        } else {
            metadata_refresh::Fetched fetched;
            bool anyValue = false;
            const BookMetadata::Fields fields = metadata->fields();
            for (const auto& [key, text] : fields) {
                fetched.insert(key, text);
                // One field with visible text is enough to open the dialog. If each value is
                // missing or blank, for example a lone publisher of " ", the user is told that
                // nothing changes.
                anyValue = anyValue || (text && !text->trimmed().isEmpty());
            }
            if (!anyValue) {
                plainSnackBar(this, tr_(QStringLiteral("refresh_metadata_no_changes")));
            } else {
                const TranslateFn translate = _deps.translate;
                const std::optional<QJsonObject> choice = co_await MetadataRefreshDialog::show(this, book, fetched, translate);
                if (!self) co_return;
                // A cancelled dialog gives no object and a dialog with nothing ticked an empty
                // one; both end without an update or a message.
                if (choice && !choice->isEmpty()) {
                    const QJsonObject update = *choice;
                    BookChanges changesTyped = BookChanges::fromFormMap(update).withStoredCover(id);
                    co_await _deps.catalogue->updateBook(id, std::move(changesTyped));
                    if (!self) co_return;
                    _changed = true;
                    co_await fetchBookDetails();
                    if (!self) co_return;
                    plainSnackBar(this, tr_(QStringLiteral("refresh_metadata_applied")));
                }
            }
        }
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("Metadata refresh failed: ") + error;
        if (self) plainSnackBar(self, self->tr_(QStringLiteral("refresh_metadata_error")) + QStringLiteral(": ") + error);
    }
    if (self) _refreshing = false;
}

// Takes the book by value because the coroutine waits on another page and must not depend on
// _book, which a reload may replace meanwhile.
QCoro::Task<> BookDetailsScreen::completeFromExternalSearch(Book book) {
    QPointer<BookDetailsScreen> self(this);
    const QString title = book.title().trimmed();
    if (title.isEmpty()) {
        plainSnackBar(this, tr_(QStringLiteral("enter_title_error")));
        co_return;
    }
    // Encoding keeps the title inside its own parameter: "War & Peace" becomes
    // "War%20%26%20Peace", whereas a bare ampersand would start a new one.
    QString location = QStringLiteral("/search/external?attach=1&title=") + QString::fromUtf8(QUrl::toPercentEncoding(title));
    const QString author = book.author().value_or(QString());
    if (!author.isEmpty()) location += QStringLiteral("&author=") + QString::fromUtf8(QUrl::toPercentEncoding(author));
    hideSnackBars(this);
    if (!_deps.navigator) co_return;
    const QVariant none;
    const QVariant answer = co_await _deps.navigator->push(location, none);
    if (!self) co_return;
    const std::optional<BookMetadata> edition = externalSearchEdition(answer);
    if (!edition || !book.id()) co_return;
    const QString id = *book.id();
    metadata_refresh::Fetched fetched;
    // The keys are form field names: the dialog's choice comes back under them, is tested for
    // cover_url and goes into BookChanges::fromFormMap().
    fetched.insert(QStringLiteral("title"), edition->title);
    fetched.insert(QStringLiteral("author"), edition->author);
    fetched.insert(QStringLiteral("summary"), edition->summary);
    fetched.insert(QStringLiteral("publisher"), edition->publisher);
    fetched.insert(QStringLiteral("publication_year"), edition->publicationYear);
    fetched.insert(QStringLiteral("cover_url"), edition->coverUrl);
    // Failures of the update or the reload are reported here: nothing above would catch them.
    try {
        const TranslateFn translate = _deps.translate;
        const std::optional<QJsonObject> choice = co_await MetadataRefreshDialog::show(this, book, fetched, translate);
        if (!self || !choice || choice->isEmpty()) co_return;
        // The old cover is evicted only if the user took the new one, and before the update, while
        // _book still holds the old addresses.
        if (choice->contains(QStringLiteral("cover_url")) && _book) {
            evictCoverFromCache(_book->displayCoverUrl());
            evictCoverFromCache(coverUrl());
        }
        const QJsonObject update = *choice;
        BookChanges changesTyped = BookChanges::fromFormMap(update).withStoredCover(id);
        co_await _deps.catalogue->updateBook(id, std::move(changesTyped));
        if (!self) co_return;
        _changed = true;
        if (_deps.catalogChanged) _deps.catalogChanged();
        // Raised before the reload, so that a header built from the reloaded book already carries
        // the new number.
        ++_coverVersion;
        co_await fetchBookDetails();
        if (!self) co_return;
        plainSnackBar(this, tr_(QStringLiteral("refresh_metadata_applied")));
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("Completing a book failed: ") + error;
        if (self) plainSnackBar(self, self->tr_(QStringLiteral("refresh_metadata_error")) + QStringLiteral(": ") + error);
    }
}
