// The collection's own actions, shown in the app bar's quick-actions sheet: batch scan into
// it, import a file into it, share it as a list, file all its books on shelves, rename it,
// delete it.

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QDebug>
#include <QGridLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "backends/collections_backend.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/collections/collection_detail_screen.h"
#include "widgets/shell/page_navigation.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "screens/quick_actions/quick_actions_sheet.h"
#include "screens/shared_lists/collection_share_sheet.h"
#include "shared_lists/collection_export_service.h"
#include "theme/material_palette.h"
#include "utils/errors.h"
#include "utils/failure_text.h"
#include "utils/language_constants.h"
#include "utils/guarded_zone.h"
#include "widgets/shell/action_card.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// The sheet's send: the list as a file, a failure reported on the page while it is shown.
QCoro::Task<> sendSharedCollection(QPointer<CollectionDetailScreen> page, QString name, QString message, QRectF origin,
                                   QString text, shared_list_sending::ShareFile shareFile, TranslateFn translate) {
    // The lambda captures by reference. That holds because the coroutine took its parameters by
    // value: they live in its frame until the awaited share has ended. An empty result from
    // failureText counts as success.
    auto step = [&] { return shared_list_sending::shareYaml(page, name, message, origin, text, shareFile); };
    std::optional<QString> failure = co_await failureText(step);
    // The page may have been destroyed while the share was running. The pointer is then null and
    // the failure is dropped, since the message needs a living widget to appear on.
    if (failure && page) AppSnackBar::error(page, translate(QStringLiteral("export_fail")) + QStringLiteral(": ") + *failure);
}

}  // namespace

// Needs a record in _collection, which is dereferenced for the card list; start() and
// renameCollection() call this only when there is one. The batch scan card and the grid are built
// hidden, and the app bar's callback reads them from _batchScanCard and _actionGrid. Both callers
// therefore rebuild the bar afterwards, so that it does not go on with cards that are about to be
// deleted.
void CollectionDetailScreen::buildActions() {
    // Kept by the page, shown by each sheet the app bar opens and handed back when it closes.
    if (_actionGrid) _actionGrid->deleteLater();
    // Deletion waits for the event loop, so a card that is still handling a click is not destroyed
    // under its own handler.
    if (_batchScanCard) _batchScanCard->deleteLater();
    // The handler reads the card from _batchScanCard at click time, because scan cannot be used
    // inside its own initialiser. The member is set below, before a click can be delivered.
    auto* scan = new QuickActionCard(QStringLiteral("document_scanner"), material_palette::kDeepOrange, _deps.translate(QStringLiteral("quick_batch_scan")),
                                     [this] {
                                         QuickActionsSheet::closeSheetOf(_batchScanCard);
                                         zone::spawn(batchScan());
                                     },
                                     {}, false, this);
    scan->setObjectName(QStringLiteral("collectionAction:batch_scan"));
    scan->hide();
    _batchScanCard = scan;

    auto* grid = new QWidget(this);
    grid->setObjectName(QStringLiteral("collectionActionGrid"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    int at = 0;
    for (const collection_detail_rules::ActionCard& action : collection_detail_rules::actionCards(*_collection)) {
        // Filing needs a callback from outside. Without it the card is left out: an ordinary
        // collection then has four cards instead of five, and the favourites three instead of
        // four.
        if (action.id == QLatin1String("file") && !_deps.fileOnShelves) continue;
        std::function<QCoro::Task<>()> run;
        if (action.id == QLatin1String("import")) run = [this] { return importBooks(); };
        if (action.id == QLatin1String("share")) run = [this] { return shareCollection(); };
        if (action.id == QLatin1String("rename")) run = [this] { return renameCollection(); };
        if (action.id == QLatin1String("file")) run = [this] { return fileAllBooks(); };
        if (action.id == QLatin1String("delete")) run = [this] { return deleteCollection(); };
        // An id without a branch above gets no card, so a new entry in actionCards() needs its
        // handler here too.
        if (!run) continue;
        // run is copied into the handler, which therefore does not depend on the loop. The sheet
        // is closed first and the action started after it, so the action's dialogs open with the
        // page as their context.
        auto* card = new QuickActionCard(action.icon, action.color, _deps.translate(action.label),
                                         [grid, run] {
                                             QuickActionsSheet::closeSheetOf(grid);
                                             zone::spawn(run());
                                         },
                                         {}, false, grid);
        card->setObjectName(QStringLiteral("collectionAction:") + action.id);
        // Two columns, filled row by row: the third card has at = 2 and lands in row 1, column 0.
        // Only cards really added raise at, so a skipped action leaves no gap. Five cards end with
        // at = 5, which is odd, and the filler goes to row 2, column 1.
        layout->addWidget(card, at / 2, at % 2);
        ++at;
    }
    // An odd last card keeps its half width.
    if (at % 2 == 1) layout->addWidget(new QWidget(grid), at / 2, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    grid->hide();
    _actionGrid = grid;
}

// Opens the scan route with this collection as its target. The result of the push is not looked at
// and the books are reloaded in any case, unlike addBook(), which reloads only for a result.
QCoro::Task<> CollectionDetailScreen::batchScan() {
    ShellNavigator* nav = navigator();
    if (!nav || !_collection) co_return;
    QPointer<CollectionDetailScreen> self(this);
    QVariantMap args;
    args.insert(QStringLiteral("collectionId"), _collectionId);
    args.insert(QStringLiteral("collectionName"), displayName());
    args.insert(QStringLiteral("batch"), true);
    const QVariant extra(args);
    const QString location = QStringLiteral("/scan");
    co_await nav->push(location, extra);
    // The page may have been closed in the meantime, so no member may be touched before this
    // check.
    if (!self) co_return;
    co_await refreshBooks();
}

// Works on the books as the page shows them where it can: a dragged order first, then the loaded
// list, and a fetch only when neither will do. An empty collection is not filtered out here; the
// callback then gets an empty id list.
QCoro::Task<> CollectionDetailScreen::fileAllBooks() {
    if (!_deps.fileOnShelves || !_collection) co_return;
    QPointer<CollectionDetailScreen> self(this);
    QList<CollectionBook> books;
    if (_reorderedBooks) {
        books = *_reorderedBooks;
    } else {
        try {
            const QString id = _collectionId;
            // During a load _books still holds the list from before it, so the books are fetched
            // afresh. The same happens when the last load failed, because that clears _books.
            books = _books && !_loading ? *_books : co_await _deps.collections->getCollectionBooks(id);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Filing a collection's books: the list failed: ") + errorText(std::current_exception());
            co_return;
        }
    }
    if (!self) co_return;
    QStringList ids;
    for (const CollectionBook& b : books) ids.append(b.bookId());
    BulkShelvingSource source;
    source.label = displayName();
    source.collectionId = _collectionId;
    const bool changed = co_await _deps.fileOnShelves(this, ids, source);
    if (changed && self) co_await refreshBooks();
}

QCoro::Task<> CollectionDetailScreen::renameCollection() {
    if (!_collection) co_return;
    QPointer<CollectionDetailScreen> self(this);
    // The stored name is used for the prompt and for the comparison, not displayName(), which may
    // differ from it.
    const QString stored = _collection->name();
    const std::optional<QString> answer = co_await _deps.askRename(this, stored);
    if (!self) co_return;
    const std::optional<QString> name = collection_detail_rules::renameTarget(answer, stored);
    if (!name) co_return;
    const QString id = _collectionId;
    const QString newName = *name;
    auto step = [&] { return _deps.collections->renameCollection(id, newName); };
    // A text in the result means that the rename failed. The page then keeps its old record,
    // because _collection is replaced only further down.
    std::optional<QString> failure = co_await failureText(step);
    if (!self) co_return;
    if (failure) {
        showError(QStringLiteral("error_renaming_collection"), *failure);
        co_return;
    }
    // The record is rebuilt from the old one rather than fetched again. Only the name and
    // updatedAt change, and updatedAt comes from the local clock. The initialisers have to stay in
    // the order in which Fields declares its members.
    Collection::Fields fields{.id = _collection->id(),
                              .name = newName,
                              .description = _collection->description(),
                              .source = _collection->source(),
                              .createdAt = _collection->createdAt(),
                              .updatedAt = QDateTime::currentDateTime().toString(Qt::ISODate),
                              .totalBooks = _collection->totalBooks(),
                              .ownedBooks = _collection->ownedBooks()};
    _collection = Collection(fields);
    // This replaces the cards the bar refers to, so the bar must be rebuilt after it and not
    // before. The same rebuild brings in the new title.
    buildActions();
    _appBar->rebuild();
    emit settled();
}

// What is needed after the dialog is copied into locals first, because the page can be destroyed
// while the deletion runs. Once the deletion has started, it and the steps that follow it no
// longer need the page; only the messages and the navigation do.
QCoro::Task<> CollectionDetailScreen::deleteCollection() {
    if (!_collection) co_return;
    QPointer<CollectionDetailScreen> self(this);
    const QString id = _collectionId;
    BookRefreshNotifier* bookRefresh = _deps.bookRefresh;
    CollectionsBackend* collections = _deps.collections;
    const Collection deleted = *_collection;
    const std::function<void(const Collection&)> forgetDismissal = _deps.forgetCuratedListDismissal;
    const CollectionDeleteOutcome outcome = co_await _deps.askDelete(this, id);
    // A page destroyed while the question was open counts as a cancel, so nothing is deleted.
    if (!self || outcome == CollectionDeleteOutcome::cancelled) co_return;
    std::optional<QString> failure;
    try {
        if (outcome == CollectionDeleteOutcome::withBooks) {
            co_await collections->deleteCollectionWithBooks(id);
        } else {
            co_await collections->deleteCollection(id);
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (failure) {
        if (self) showError(QStringLiteral("error_deleting_collection"), *failure);
        co_return;
    }
    // Reached only after a successful deletion. Both calls come before the page check, because
    // they concern state outside the page and must happen even when it is gone.
    if (forgetDismissal) forgetDismissal(deleted);
    if (bookRefresh) bookRefresh->refresh();
    if (!self) co_return;
    // Emitted while the page is still known to exist; going back comes last because it may lead to
    // the page's destruction.
    emit settled();
    page_nav::back(this, _deps.navigator);
}

// Asks for the file and then whether its books are owned. Leaving either question unanswered ends
// the import before the file is opened.
QCoro::Task<> CollectionDetailScreen::importBooks() {
    if (!_collection) co_return;
    QPointer<CollectionDetailScreen> self(this);
    const std::optional<QString> picked = co_await _deps.pickImportFile(this);
    if (!picked || !self) co_return;
    const QString path = *picked;
    const QString fileName = QFileInfo(path).fileName();
    const std::optional<bool> owned = co_await _deps.askImportOwned(this, fileName);
    if (!owned || !self) co_return;
    AppSnackBar::loading(this, _deps.translate(QStringLiteral("importing_books")));
    std::optional<QString> failure;
    CollectionImportOutcome outcome;
    try {
        QFile file(path);
        // Thrown so that a file that cannot be opened takes the same path as a failed import, with
        // the file's own error text in the message.
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const QByteArray content = file.readAll();
        const QString id = _collectionId;
        const bool asOwned = *owned;
        outcome = co_await _deps.collections->importBooks(id, content, fileName, asOwned);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        showError(QStringLiteral("error_importing_books"), *failure);
        co_return;
    }
    QString message = _deps.translate(QStringLiteral("books_imported_count"));
    message.replace(QStringLiteral("{count}"), QString::number(outcome.imported));
    // With 12 imported and 3 skipped, the first sentence gets 12 and a second one with 3 is
    // appended after a space. With nothing skipped the message stays a single sentence.
    if (outcome.skipped > 0) {
        QString skipped = _deps.translate(QStringLiteral("books_skipped_count"));
        skipped.replace(QStringLiteral("{count}"), QString::number(outcome.skipped));
        message += QLatin1Char(' ') + skipped;
    }
    AppSnackBar::success(this, message);
    co_await refreshBooks();
}

QCoro::Task<> CollectionDetailScreen::shareCollection() {
    if (!_collection) co_return;
    QPointer<CollectionDetailScreen> self(this);
    const TranslateFn translate = _deps.translate;
    std::optional<QString> failure;
    try {
        // The favourites travel under the name they are shown with.
        Collection::Fields fields{.id = _collection->id(),
                                  .name = displayName(),
                                  .description = _collection->description(),
                                  .source = _collection->source(),
                                  .createdAt = _collection->createdAt(),
                                  .updatedAt = _collection->updatedAt(),
                                  .totalBooks = _collection->totalBooks(),
                                  .ownedBooks = _collection->ownedBooks()};
        const Collection shared(fields);
        // Without a theme provider the export falls back to English as the interface language, an
        // empty list of the user's languages and an empty contributor.
        const QString uiLanguage = _deps.theme ? _deps.theme->locale().languageCode() : QStringLiteral("en");
        const QStringList languages =
            language_constants::resolveReaderLanguages(uiLanguage, _deps.theme ? _deps.theme->userLanguages() : QStringList());
        const QString contributor = _deps.theme ? _deps.theme->libraryName() : QString();
        const QString id = _collectionId;
        // Fresh from the core, not the rows on screen.
        const QList<CollectionBook> books = co_await _deps.collections->getCollectionBooks(id);
        // Works on locals only, so it may run before the page check that follows.
        const QString text = CollectionExportService::exportToYaml(shared, books, languages, contributor);
        if (!self) co_return;
        const QString name = shared.name();
        QString message = translate(QStringLiteral("collection_share_message"));
        message.replace(QStringLiteral("{name}"), name);
        message.replace(QStringLiteral("{count}"), QString::number(books.size()));
        const shared_list_sending::ShareFile shareFile = _deps.shareFile;
        // Sending happens later, on the sheet's call, when the page may be gone. The action
        // therefore holds the guarded pointer and its own copies of the texts, and not this.
        const CollectionShareSheet::SendAction send = [self, name, message, text, shareFile, translate](QRectF origin) {
            return sendSharedCollection(self, name, message, origin, text, shareFile, translate);
        };
        co_await showCollectionShareSheet(this, int(books.size()), name, languages, send, text, translate);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (failure && self) showError(QStringLiteral("export_fail"), *failure);
}
