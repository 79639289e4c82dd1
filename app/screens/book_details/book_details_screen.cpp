/*
 * Loads the book page's data, reports failed flows and closes the page. The constructor shows
 * whatever book the opener passed, then starts a load; fetchBookDetails gathers everything in
 * local variables and writes it to the page in one go before rebuild and loadSettled. A generation
 * counter lets a newer load overrule an older one, and QPointer checks after each wait keep a
 * coroutine from touching a destroyed page. User flows go through runAction, which turns an
 * escaped exception into a snack bar. Closing hands the changed flag back to the opener.
 */
#include "screens/book_details/book_details_screen.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "backends/backend_error.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "backends/lending_backend.h"
#include "models/contact.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/book_details/book_details_rules.h"
#include "theme/material_palette.h"
#include "widgets/book_views/book_status.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/status_colors.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/language_constants.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"

// Does nothing where no messenger is found for the widget. The message about the lender not being
// notified stays twice as long, 8 seconds against 4, and is shown as information, not as a
// success.
void returnOutcomeSnackBar(QWidget* context, const TranslateFn& translate, bool lenderNotified) {
    SnackBarMessenger* messenger = SnackBarMessenger::of(context);
    if (!messenger) return;
    const QColor background = lenderNotified ? material_palette::kGreen800 : QColor(0xBF, 0x36, 0x0C);
    const auto duration = lenderNotified ? std::chrono::milliseconds(4000) : std::chrono::milliseconds(8000);
    const QString key = lenderNotified ? QStringLiteral("book_returned_success") : QStringLiteral("book_returned_lender_not_notified");
    auto* bar = new SnackBar(lenderNotified ? SnackBar::Kind::Success : SnackBar::Kind::Info, translate(key), background,
                             Qt::white, duration, std::nullopt, false, messenger->window());
    messenger->show(bar);
}

BookDetailsScreen::BookDetailsScreen(QString id, std::optional<Book> book, Dependencies deps, QWidget* parent)
    : QWidget(parent), _id(std::move(id)), _deps(std::move(deps)), _book(std::move(book)) {
    setObjectName(QStringLiteral("bookDetailsScreen"));
    // The default prompts take their texts from the same translate function, so it must be set
    // before the page is constructed.
    if (!_deps.prompts) _deps.prompts = BookDetailsPrompts::widgets(_deps.translate);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // With a book from the opener the page counts as loaded from the start, and the fetch below
    // refreshes it quietly; only a page without one shows itself as loading.
    if (!_book) _loading = true;
    rebuild();
    runAction(fetchBookDetails(), QStringLiteral("book_not_found"));
    // After the first frame.
    QPointer<BookDetailsScreen> self(this);
    QTimer::singleShot(0, this, [this, self] {
        if (self) zone::spawn(loadAuthorVocabulary());
    });
}

BookDetailsScreen::~BookDetailsScreen() = default;

// Without a translate function the key itself is shown.
QString BookDetailsScreen::tr_(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

QString BookDetailsScreen::localeTag() const {
    return _deps.theme ? language_constants::localeToTag(_deps.theme->locale()) : QStringLiteral("en");
}

QDateTime BookDetailsScreen::now() const { return _deps.now ? _deps.now() : QDateTime::currentDateTime(); }

// A large cover URL that is missing or empty falls back to the display cover, so the result can
// still be empty or absent.
std::optional<QString> BookDetailsScreen::coverUrl() const {
    if (!_book) return std::nullopt;
    std::optional<QString> url = _book->largeCoverUrl();
    if (!url || url->isEmpty()) url = _book->displayCoverUrl();
    return url;
}

// Depends on the loaded copies as well as the book: until the first load is applied `_copies` is
// empty, so a borrowed copy cannot influence the button yet.
BookPrimaryAction BookDetailsScreen::primaryAction() const {
    if (!_book) return BookPrimaryAction::none;
    return primaryActionForBook(book_details_rules::hasBorrowedCopies(_copies), _book->owned(), _book->readingStatus());
}

void BookDetailsScreen::runAction(QCoro::Task<> task, QString errorKey) {
    QPointer<BookDetailsScreen> self(this);
    // The lambda captures nothing and takes all it needs as parameters. Parameters are kept in the
    // coroutine's frame, whereas captures would die with the temporary lambda at the first
    // suspension.
    zone::spawn([](QCoro::Task<> task, QPointer<BookDetailsScreen> self, QString key) -> QCoro::Task<> {
        try {
            co_await task;
        } catch (...) {
            const QString error = errorText(std::current_exception());
            qWarning().noquote() << key + QStringLiteral(": ") + error;
            // The page may have been closed while the task ran; the failure is then only logged.
            if (self) self->showError(key, error);
        }
    }(std::move(task), self, std::move(errorKey)));
}

void BookDetailsScreen::showError(const QString& key, const QString& error) {
    AppSnackBar::error(this, tr_(key) + QStringLiteral(": ") + error);
}

// ---- Loading

QCoro::Task<> BookDetailsScreen::loadAuthorVocabulary() {
    // The vocabulary is an extra: without a provider, or when the lookup fails, the page keeps the
    // set it has and shows no error.
    if (!_deps.neighbours.authorVocabulary) co_return;
    QPointer<BookDetailsScreen> self(this);
    QSet<QString> vocabulary;
    try {
        vocabulary = co_await _deps.neighbours.authorVocabulary();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Author vocabulary failed (non-blocking): ") + errorText(std::current_exception());
        co_return;
    }
    if (!self) co_return;
    _authorVocabulary = vocabulary;
    rebuild();
}

// Book, copies and collections are required: a failure in one of them ends the load in the outer
// catch. Loan settings, active loans and borrower notes are optional, each with its own catch, so
// the page still appears without them.
QCoro::Task<> BookDetailsScreen::fetchBookDetails() {
    QPointer<BookDetailsScreen> self(this);
    const quint64 generation = ++_loadGeneration;
    // Tests the pointer before reading the member, since the page may be gone. It has to be asked
    // after every co_await and before the next use of `deps` or a member, because `deps` refers
    // into the page.
    auto current = [&self, generation] { return self && self->_loadGeneration == generation; };
    Dependencies& deps = _deps;
    try {
        if (!deps.catalogue || !deps.collections || !deps.lending) throw StateError("the book page has no backends");
        CatalogueBackend* catalogue = deps.catalogue;
        // A QCoro task starts running when it is called, not when it is awaited, so the requests
        // started here and below overlap.
        QCoro::Task<Book> bookTask = catalogue->getBook(_id);
        std::optional<Book> fetched;
        std::optional<QString> bookId = _book ? _book->id() : std::nullopt;
        // With an id already known, copies and collections are requested while the book is still
        // on its way. Otherwise the book must arrive first, since its id is needed to ask for
        // them.
        if (!bookId || bookId->isEmpty()) {
            fetched = co_await std::move(bookTask);
            if (!current()) co_return;
            bookId = fetched->id();
        }
        const bool hasId = bookId && !bookId->isEmpty();
        const QString idText = bookId.value_or(QString());
        const QString activeStatus = QStringLiteral("active");
        std::optional<QCoro::Task<QList<Copy>>> copiesTask;
        std::optional<QCoro::Task<QList<Collection>>> collectionsTask;
        if (hasId) {
            copiesTask.emplace(catalogue->getBookCopies(idText));
            collectionsTask.emplace(deps.collections->getBookCollections(idText));
        }
        QCoro::Task<QList<Loan>> loansTask = deps.lending->getLoans(activeStatus);

        QList<Copy> copies;
        QList<Collection> collections;
        if (copiesTask) copies = co_await std::move(*copiesTask);
        if (!current()) co_return;
        if (collectionsTask) collections = co_await std::move(*collectionsTask);
        if (!current()) co_return;
        // A task can be awaited only once; `fetched` tells whether that already happened above.
        if (!fetched) {
            fetched = co_await std::move(bookTask);
            if (!current()) co_return;
        }

        // Starts from the page's present values, so whatever cannot be read stays as it was. If
        // the settings arrive but the book's own duration fails, the new settings are kept with
        // the old duration.
        bool perBook = _perBookLoanDuration;
        int defaultDays = _defaultLoanDays;
        std::optional<int> bookDuration = _bookLoanDuration;
        if (deps.lending) {
            try {
                const LoanSettings settings = co_await deps.lending->getLoanSettings();
                if (!current()) co_return;
                perBook = settings.perBookDurationEnabled;
                defaultDays = settings.defaultLoanDurationDays;
                if (perBook && hasId) {
                    bookDuration = co_await deps.lending->getBookLoanDuration(idText);
                    if (!current()) co_return;
                }
            } catch (...) {
                // A mode that keeps no loan rules: the defaults stay, without a word.
                if (!BackendError::isUnsupported(std::current_exception()))
                    qWarning().noquote() << QStringLiteral("Error loading loan settings: ") + errorText(std::current_exception());
            }
            if (!current()) co_return;
        }

        QList<Loan> kept;
        try {
            const QList<Loan> loans = co_await std::move(loansTask);
            if (!current()) co_return;
            // The backend returns active loans for the whole library; only those whose copy
            // belongs to this book are kept. With copies 7 and 8, a loan of copy 9 is dropped.
            QSet<QString> copyIds;
            for (const Copy& c : copies) {
                if (c.id()) copyIds.insert(*c.id());
            }
            for (const Loan& loan : loans) {
                if (copyIds.contains(loan.copyId())) kept.append(loan);
            }
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Error fetching active loans: ") + errorText(std::current_exception());
        }
        if (!current()) co_return;

        QHash<QString, QString> notes;
        if (!kept.isEmpty()) {
            // All the contacts at once; one that cannot be read simply has no notes.
            std::vector<QCoro::Task<Contact>> lookups;
            // Lookup i belongs to kept[i], and the loop below relies on that order. Two loans to
            // the same contact cause two lookups that write the same entry.
            for (const Loan& loan : kept) lookups.push_back(deps.lending->getContact(loan.contactId()));
            for (std::size_t i = 0; i < lookups.size(); ++i) {
                try {
                    const Contact contact = co_await std::move(lookups[i]);
                    if (contact.notes() && !contact.notes()->isEmpty()) notes.insert(kept[int(i)].contactId(), *contact.notes());
                } catch (...) {
                }
                if (!current()) co_return;
            }
        }

        if (!current()) co_return;
        // Nothing is awaited from here to the rebuild, so the page never shows a mix of two loads.
        _book = *fetched;
        _loading = false;
        _copies = copies;
        _collections = collections;
        _activeLoans = kept;
        _borrowerNotes = notes;
        _perBookLoanDuration = perBook;
        _defaultLoanDays = defaultDays;
        _bookLoanDuration = bookDuration;
        ++_loadsApplied;
        rebuild();
        emit loadSettled();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error fetching book details: ") + errorText(std::current_exception());
        // A failure of an overtaken load must not end the loading state of the newer one.
        if (!current()) co_return;
        // The book and lists from before are left in place, so a failed reload keeps the page's
        // content. The load still counts as settled.
        _loading = false;
        ++_loadsApplied;
        rebuild();
        emit loadSettled();
    }
}

// Also valid while an earlier load is running: the new fetch raises the generation, and the older
// answer is dropped.
void BookDetailsScreen::retry() {
    _loading = true;
    rebuild();
    runAction(fetchBookDetails(), QStringLiteral("book_not_found"));
}

void BookDetailsScreen::navigateBack() {
    // A second back press while the page is closing would otherwise pop the page beneath as well.
    if (_closed) return;
    _closed = true;
    if (_changed) {
        // The old image is dropped before the lists are told to refresh, so that their redraw does
        // not pick it up again.
        if (const std::optional<QString> cover = coverUrl(); cover && _deps.evictImage) _deps.evictImage(*cover);
        if (_deps.bookRefresh) _deps.bookRefresh->refresh();
    }
    if (!_deps.navigator) return;
    if (_deps.navigator->canPop()) {
        // The opener receives the changed flag as the result of the pop. A page opened directly
        // has nothing beneath it and goes to the book list instead.
        _deps.navigator->pop(_changed);
    } else {
        _deps.navigator->go(QStringLiteral("/books"));
    }
}

void BookDetailsScreen::keyPressEvent(QKeyEvent* event) {
    // The system back: Alt+Left, the Back key, or Escape with nothing else to close.
    if (event->matches(QKeySequence::Back) || event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) {
        // The event stays accepted, so no parent widget acts on the same key; other keys go to
        // QWidget, which passes them on.
        navigateBack();
        return;
    }
    QWidget::keyPressEvent(event);
}
