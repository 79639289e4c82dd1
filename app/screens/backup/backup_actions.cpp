/*
 * Runs the data section's long actions as coroutines: the full archive, the two catalogue exports,
 * the JSON restore and the three resets. Each takes its services by value, so they live as long as
 * the coroutine, and watches its widget through a QPointer, since the page may close during an
 * await. Errors are caught as text, the busy overlay is closed, and then a snack bar tells the
 * outcome if the widget is still there. servicesOf wires the services to the running application;
 * the file pickers it leaves unset are filled in by the actions that need them.
 */
#include "screens/backup/backup_actions.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "backends/backends.h"
#include "backends/backup_backend.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "corewire/records/core_backup.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/tag.h"
#include "platform/preferences_store.h"
#include "state/account_sync_provider.h"
#include "state/app_context.h"
#include "state/book_refresh_notifier.h"
#include "state/flash_message_provider.h"
#include "state/notification_provider.h"
#include "state/theme_provider.h"
#include "screens/backup/catalogue_file_rules.h"
#include "services/auth_service.h"
#include "services/mdns_service.h"
#include "services/translation_service.h"
#include "utils/backup_prefs_whitelist.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/label_text.h"
#include "widgets/controls/busy_overlay.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace {

using namespace std::chrono_literals;

// Overwrites the content with zeros over its current length; the array keeps its size.
void zeroBackupSecret(QByteArray& bytes) {
    if (!bytes.isEmpty()) bytes.fill('\0');
}

// Writes the whole file or nothing: a failed write leaves an earlier file of that name as it was.
void writeCatalogueExportFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // The bytes go to a temporary file that commit() moves over the target. An incomplete write
    // stops the chain before commit(), and the destructor then discards the temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw std::runtime_error(
            (QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString()).toStdString());
    }
}

// A file that cannot be opened is thrown as an error with its path, which restoreCatalogJson
// catches and shows like other failures before the import.
QByteArray readCatalogueRestoreFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error((QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString()).toStdString());
    }
    return file.readAll();
}

QString withBackupErrorText(QString text, const QString& error) { return text.replace(QStringLiteral("{error}"), error); }

// The reader holds the store by reference, so the store must outlive it. A key that is absent
// gives nothing, which differs from a key holding an empty text.
PreferenceReader preferenceReaderOver(const PreferencesStore& prefs) {
    return [&prefs](const QString& key) -> std::optional<QJsonValue> {
        if (!prefs.containsKey(key)) return std::nullopt;
        // This key is tried as a number first, so that it enters the JSON as a number and not as
        // text; without a number it falls through to the text below.
        if (key == QLatin1String("hub_local_location_city_id")) {
            if (const std::optional<int> id = prefs.getInt(key)) return QJsonValue(*id);
        }
        const std::optional<QString> text = prefs.getString(key);
        if (!text) return std::nullopt;
        return QJsonValue(*text);
    };
}

// Replaces each occurrence of the name in braces: with name "count" and value "12", "{count}
// deleted" becomes "12 deleted". A text without the placeholder comes back unchanged.
QString withPlaceholder(QString text, const QString& name, const QString& value) {
    return text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
}

// The shared flow of both catalogue exports; `transform` maps the fetched bytes, when given.
QCoro::Task<> exportCatalogueFile(QWidget* contextWidget, BackupActionServices services, QString extension,
                                  std::function<QCoro::Task<QByteArray>()> fetch, QString fileName,
                                  std::function<QByteArray(const QByteArray&)> transform) {
    // The widget can be destroyed while the coroutine waits for the data or the dialog; the
    // QPointer then turns null and the outcome goes unsaid. The texts below are looked up before
    // the first await, so they are in the language of the moment the export began.
    QPointer<QWidget> context = contextWidget;
    const QString dialogTitle = services.translate(QStringLiteral("save_backup_dialog_title"));
    const QString success = services.translate(QStringLiteral("backup_export_success"));
    const QString failure = services.translate(QStringLiteral("backup_export_error"));
    std::optional<QString> error;
    bool written = false;
    {
        // The braces end the overlay before any snack bar is shown. It stays up while the save
        // dialog is open, because the data is fetched first and the place is asked for afterwards.
        busy_overlay::Scope loading(context, QStringLiteral("backupLoadingOverlay"));
        try {
            QByteArray bytes = co_await fetch();
            // Empty for the JSON export, whose bytes are written as they were fetched.
            if (transform) bytes = transform(bytes);
            const BackupFileChoice choice{dialogTitle, fileName, extension};
            const std::optional<QString> path = co_await services.pickSaveFile(context, choice);
            // A cancelled dialog gives no path; `written` stays false and `error` empty, so the
            // export ends without a message.
            if (path) {
                writeCatalogueExportFile(*path, bytes);
                written = true;
            }
        } catch (...) {
            error = errorText(std::current_exception());
        }
    }
    if (!context) co_return;
    if (error) {
        AppSnackBar::error(context, label_text::labelled(services.translate, failure, *error));
    } else if (written) {
        AppSnackBar::success(context, success);
    }
}

// Deletes every book that has an identifier, one after the other; gives how many.
QCoro::Task<int> deleteAllBooks(CatalogueBackend* catalogue) {
    // The first deletion that fails throws out of the loop: the count is lost, the books before it
    // stay deleted and the rest are not tried.
    int deleted = 0;
    const QList<Book> books = co_await catalogue->getBooks();
    for (const Book& book : books) {
        if (!book.id()) continue;
        // A copy of its own keeps the identifier alive in the coroutine's frame while the deletion
        // is awaited.
        const QString id = *book.id();
        co_await catalogue->deleteBook(id);
        ++deleted;
    }
    co_return deleted;
}

}  // namespace

// Collects plain pointers into the application's context, and the closures below hold such
// pointers too, so the context must outlive each action started with the result. The save and open
// pickers and the passphrase question are left unset here; runFullBackup, the exports and the
// restore then use the platform dialogs or the built-in passphrase dialog.
BackupActionServices BackupActions::servicesOf(AppContext& context) {
    BackupActionServices services;
    services.backup = &context.backends().backup();
    services.catalogue = &context.backends().catalogue();
    services.collections = &context.backends().collections();
    services.settings = &context.settings();
    services.auth = &context.auth();
    services.prefs = &PreferencesStore::instance();
    services.flashes = &context.flashes();
    services.bookRefresh = &context.bookRefresh();
    const ThemeProvider* theme = &context.settings();
    // The locale is handed over as a function and not as a value, so the lookup can ask for the
    // current one.
    services.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    AppContext* ctx = &context;
    services.goToBooks = [ctx] { ctx->shellNavigator().go(QStringLiteral("/books")); };
    // Spawned, not awaited: the reset that calls this goes on at once and does not learn how the
    // clearing ended. The same holds for stopDiscovery.
    services.clearNotifications = [ctx] { zone::spawn(ctx->notifications().clearAll()); };
    // The announcement ends with the browse: a library reset to its first start is not on the
    // local network.
    services.stopDiscovery = [] { zone::spawn(MdnsService::stop()); };
    services.appSupportDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The account holder reads the core's judgement and wipes its copy of the passphrase.
    AccountSyncProvider* account = &context.accountSync();
    // Copies score and length into BackupPassphraseStrength. A failure is swallowed and gives the
    // default values, so a caller awaiting the check gets a result and not an exception from the
    // core's judgement.
    services.checkPassphrase = [account](QString text) -> QCoro::Task<BackupPassphraseStrength> {
        BackupPassphraseStrength strength;
        try {
            const PassphraseStrength judged = co_await account->checkPassphrase(std::move(text));
            strength.score = judged.score;
            strength.length = judged.length;
        } catch (...) {
            // Without the core's judgement the meter stays empty; the length rule still holds.
        }
        co_return strength;
    };
    return services;
}

QString BackupActions::catalogueCsvFilename(const QDateTime& time) { return catalogue_file_rules::catalogueCsvFilename(time); }

// Without a widget the dialog has no parent window. The file is chosen here but not written; an
// empty result means that there is no chosen file, and the callers treat it as a cancel.
QCoro::Task<std::optional<QString>> BackupActions::platformSaveFile(QWidget* context, BackupFileChoice choice) {
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr, choice.title);
    dialog->setObjectName(QStringLiteral("backupSaveFileDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("*.") + choice.extension);
    // Completes a name typed without an extension: with "csv", "books" becomes "books.csv".
    dialog->setDefaultSuffix(choice.extension);
    dialog->selectFile(choice.proposedName);
    co_return co_await awaitChosenFile(dialog.data());
}

// The counterpart for reading. ExistingFile limits the choice to one file that is already there,
// and the choice's proposed name is not used.
QCoro::Task<std::optional<QString>> BackupActions::platformOpenFile(QWidget* context, BackupFileChoice choice) {
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr, choice.title);
    dialog->setObjectName(QStringLiteral("backupOpenFileDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("*.") + choice.extension);
    co_return co_await awaitChosenFile(dialog.data());
}

// ---- Full archive ---------------------------------------------------------------------------

QCoro::Task<> BackupActions::runFullBackup(QWidget* contextWidget, BackupActionServices services) {
    QPointer<QWidget> context = contextWidget;
    if (!services.pickSaveFile) services.pickSaveFile = &BackupActions::platformSaveFile;
    const QString failureText = services.translate(QStringLiteral("backup_full_failed"));
    // Said before the passphrase and the file are asked for, never after.
    if (services.backup && !services.backup->localToolsAvailable()) {
        if (context) AppSnackBar::info(context, services.translate(QStringLiteral("backup_archives_need_local_library")));
        co_return;
    }
    std::optional<FullBackupPassphraseInput> input;
    // A caller can put its own question in place of the dialog. Both give nothing on a cancel, and
    // then there is no passphrase to zero yet.
    if (services.askPassphrase) {
        input = co_await services.askPassphrase(context, services);
    } else {
        input = co_await showFullBackupPassphraseDialog(context, services);
    }
    if (!input) co_return;
    std::optional<QString> error;
    std::optional<corewire::CoreBackupSummary> summary;
    try {
        const QString proposed = catalogue_file_rules::fullBackupFilename(services.now());
        const BackupFileChoice choice{services.translate(QStringLiteral("backup_full_save_title")), proposed,
                                      QStringLiteral("svbackup")};
        const std::optional<QString> path = co_await services.pickSaveFile(context, choice);
        if (!path) {
            // This return leaves the function from inside the try block and would skip the zeroing
            // further down, so it is done here as well.
            zeroBackupSecret(input->passphrase);
            co_return;
        }
        const QString uuid = co_await services.auth->getOrCreateLibraryUuid();
        const QString covers = QDir(services.appSupportDir).filePath(QStringLiteral("covers"));
        // Only preferences that pass the whitelist enter the archive. The reader made here is used
        // up within this statement, so its reference to the store does not outlast it.
        const QString prefsJson = exportWhitelistedPrefs(preferenceReaderOver(*services.prefs));
        const QString unlockKind = input->unlockKind;
        const bool includeIdentity = input->includeIdentity;
        summary = co_await services.backup->writeBackup(*path, input->passphrase, unlockKind, uuid, includeIdentity,
                                                        prefsJson, covers);
        // Reached only when writeBackup has returned without throwing, so a failed or cancelled
        // export leaves the earlier moment in place. The stored text carries no time zone offset.
        if (includeIdentity) {
            services.prefs->setString(QStringLiteral("last_full_export_with_identity_at"),
                                      services.now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        }
    } catch (...) {
        error = errorText(std::current_exception());
    }
    // The catch above lets nothing through, so success and failure both pass here and one call
    // covers them.
    zeroBackupSecret(input->passphrase);
    // Past this block `summary` is set, because it stays empty only when something threw; the
    // dereferences below rely on that.
    if (error) {
        if (context) AppSnackBar::error(context, withBackupErrorText(failureText, *error), {.duration = 6s});
        co_return;
    }
    // The translated sentence is a template whose {books}, {covers} and {size} are filled one
    // after the other. The size is turned into kilobytes first, and a second sentence says whether
    // the identity went in.
    QString line = services.translate(QStringLiteral("backup_full_done"));
    line = withPlaceholder(line, QStringLiteral("books"), QString::number(summary->booksCount));
    line = withPlaceholder(line, QStringLiteral("covers"), QString::number(summary->coversCount));
    line = withPlaceholder(line, QStringLiteral("size"),
                           QString::number(catalogue_file_rules::roundedKilobytes(static_cast<qint64>(summary->archiveSizeBytes))));
    line += QLatin1Char(' ') + (summary->identityIncluded ? services.translate(QStringLiteral("backup_full_done_identity"))
                                                         : services.translate(QStringLiteral("backup_full_done_no_identity")));
    if (context) AppSnackBar::success(context, line, {.duration = 6s});
    qInfo().noquote() << QStringLiteral("[backup-debug] manifest=") + QString::fromStdString(summary->manifestJson);
}

// ---- Catalogue exports ----------------------------------------------------------------------

QCoro::Task<> BackupActions::exportCatalogCsv(QWidget* context, BackupActionServices services) {
    if (!services.pickSaveFile) services.pickSaveFile = &BackupActions::platformSaveFile;
    const catalogue_file_rules::HeaderLabels headers = catalogue_file_rules::headerLabels(services.translate);
    const catalogue_file_rules::ValueLabels values = catalogue_file_rules::valueLabels(services.translate);
    const QString name = catalogue_file_rules::catalogueCsvFilename(services.now());
    // Taken out of `services` beforehand, because `services` is moved away in the call below while
    // the fetch runs inside it.
    BackupBackend* backup = services.backup;
    auto fetch = [backup]() { return backup->exportCatalogueCsv(); };
    auto transform = [headers, values](const QByteArray& bytes) {
        return catalogue_file_rules::localizeCsv(bytes, headers, values);
    };
    co_await exportCatalogueFile(context, std::move(services), QStringLiteral("csv"), fetch, name, transform);
}

// The same path as the CSV export with an empty transform, so the file holds exactly the bytes the
// backend gave.
QCoro::Task<> BackupActions::exportCatalogJson(QWidget* context, BackupActionServices services) {
    if (!services.pickSaveFile) services.pickSaveFile = &BackupActions::platformSaveFile;
    const QString name = catalogue_file_rules::catalogueJsonFilename(services.now());
    BackupBackend* backup = services.backup;
    auto fetch = [backup]() { return backup->exportCatalogueJson(); };
    co_await exportCatalogueFile(context, std::move(services), QStringLiteral("json"), fetch, name, {});
}

// ---- Legacy JSON restore --------------------------------------------------------------------

QString BackupActions::restoreErrorMessage(const QHash<QString, QString>& messages,
                                           const std::optional<CatalogueImportReply::Failure>& failure, const QString& fallback) {
    // Picks the text in two steps: a code listed in `messages` gives its own message, anything
    // else gives the general one, stored under the null key, with {error} replaced by the
    // fallback. A reply with status 500 and an unlisted code therefore shows the general text with
    // "500" in it. The detail goes to the log and not into the text.
    std::optional<QString> code;
    QString detail;
    if (failure) {
        code = failure->error;
        detail = failure->detail;
    }
    if (!detail.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Restore failed (") + code.value_or(QStringLiteral("null")) +
                                    QStringLiteral("): ") + detail;
    }
    if (code && messages.contains(*code)) return messages.value(*code);
    return withBackupErrorText(messages.value(QString()), fallback);
}

// Three outcomes are kept apart: an exception on the way to the reply lands in `failure`, a reply
// with status 200 is a success, and any other status is a refusal explained by the reply's own
// failure. The user confirms before a file is asked for, and a cancel at either point ends the
// restore in silence.
QCoro::Task<> BackupActions::restoreCatalogJson(QWidget* contextWidget, BackupActionServices services) {
    QPointer<QWidget> context = contextWidget;
    if (!services.pickOpenFile) services.pickOpenFile = &BackupActions::platformOpenFile;
    const QString title = services.translate(QStringLiteral("backup_restore_confirm_title"));
    const QString message = services.translate(QStringLiteral("backup_restore_confirm_body"));
    const std::optional<QString> overwrite = services.translate(QStringLiteral("backup_restore_confirm_action"));
    const bool confirmed = co_await _showConfirmationDialog(context, services.translate, title, message, true, overwrite);
    if (!confirmed || !context) co_return;

    const QHash<QString, QString> messages = {
        {QStringLiteral("unreadable_file"), services.translate(QStringLiteral("backup_restore_error_unreadable"))},
        {QStringLiteral("incompatible_backup"), services.translate(QStringLiteral("backup_restore_error_incompatible"))},
        {QStringLiteral("network_error"), services.translate(QStringLiteral("backup_restore_error_network"))},
        {QString(), services.translate(QStringLiteral("backup_restore_error_generic"))},
    };
    const QString closeLabel = services.translate(QStringLiteral("close"));
    std::optional<QString> failure;
    std::optional<CatalogueImportReply> reply;
    try {
        const BackupFileChoice choice{services.translate(QStringLiteral("backup_restore_title")), {}, QStringLiteral("json")};
        const std::optional<QString> path = co_await services.pickOpenFile(context, choice);
        // The widget is tested again because the overlay on the next line needs one.
        if (!path || !context) co_return;
        // Begins only once the file is chosen and ends with the try block, so it is gone before a
        // snack bar appears.
        busy_overlay::Scope loading(context, QStringLiteral("backupLoadingOverlay"));
        const QByteArray bytes = readCatalogueRestoreFile(*path);
        reply = co_await services.backup->importCatalogueJson(bytes);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (failure) {
        qWarning().noquote() << QStringLiteral("Restore failed before reaching the core: ") + *failure;
        // There is no reply and so no code here; passing none selects the general message with the
        // exception's text in it.
        if (context) AppSnackBar::error(context, restoreErrorMessage(messages, std::nullopt, *failure));
        co_return;
    }
    if (!context) co_return;
    // An empty `failure` means the import returned, so `reply` is set from here on.
    if (reply->status == 200) {
        AppSnackBar::success(context, services.translate(QStringLiteral("backup_restore_success")), {.duration = 4s});
        if (services.bookRefresh) services.bookRefresh->refresh();
        co_return;
    }
    const QString text = restoreErrorMessage(messages, reply->failure, QString::number(reply->status));
    // The bar can stay for 25 seconds and the page may close before its button is pressed, so the
    // action holds a QPointer and does nothing once the widget is gone.
    QPointer<QWidget> target = context;
    SnackBarAction dismiss{closeLabel, [target] {
                               if (target) SnackBarMessenger::of(target)->hideCurrent();
                           }};
    AppSnackBar::error(context, text, {.action = dismiss, .duration = 25s});
}

// ---- Reset levels ---------------------------------------------------------------------------

QString BackupActions::booksAndShelvesTitle(const TranslateFn& translate, bool collections) {
    return collections ? translate(QStringLiteral("reset_books_shelves_collections_title"))
                       : translate(QStringLiteral("reset_books_shelves_title"));
}

QString BackupActions::fullResetMessage(const TranslateFn& translate) {
    // What stays is said plainly: the archives in Documents/backups and the two codes that open
    // them and the directory registration, so that a mistaken reset can still be undone.
    return translate(QStringLiteral("reset_all_confirm_body"));
}

// Fills {error} in the message that the three resets share.
QString BackupActions::resetErrorText(const TranslateFn& translate, const QString& error) {
    return withPlaceholder(translate(QStringLiteral("reset_error")), QStringLiteral("error"), error);
}

QCoro::Task<> BackupActions::_performResetBooks(QWidget* contextWidget, BackupActionServices services) {
    QPointer<QWidget> context = contextWidget;
    std::optional<QString> error;
    int deleted = 0;
    {
        busy_overlay::Scope loading(context, QStringLiteral("backupLoadingOverlay"));
        try {
            deleted = co_await deleteAllBooks(services.catalogue);
        } catch (...) {
            error = errorText(std::current_exception());
        }
    }
    // Sent before the widget is tested: other screens must drop the deleted books even if this
    // page has closed meanwhile.
    if (services.bookRefresh && !error) services.bookRefresh->refresh();
    if (!context) co_return;
    if (error) {
        AppSnackBar::error(context, resetErrorText(services.translate, *error));
        co_return;
    }
    AppSnackBar::success(context, withPlaceholder(services.translate(QStringLiteral("reset_books_done")), QStringLiteral("count"),
                                                  QString::number(deleted)));
}

// Deletes in a fixed order: books, then tags, then collections if they are enabled. The first
// failure ends the run; what was deleted before it stays deleted, since each deletion is a
// separate call to the backend.
QCoro::Task<> BackupActions::_performResetBooksShelvesCollections(QWidget* contextWidget, BackupActionServices services) {
    QPointer<QWidget> context = contextWidget;
    // Read once before the first await, so the deletion and the closing message agree even if the
    // setting changes in between.
    const bool collections = services.settings->collectionsEnabled();
    std::optional<QString> error;
    {
        busy_overlay::Scope loading(context, QStringLiteral("backupLoadingOverlay"));
        try {
            co_await deleteAllBooks(services.catalogue);
            // Fetched after the books are gone, so the list holds the tags that exist at that
            // point.
            const QList<Tag> tags = co_await services.catalogue->getTags();
            for (const Tag& tag : tags) {
                const QString id = tag.id();
                co_await services.catalogue->deleteTag(id);
            }
            if (collections) {
                const QList<Collection> all = co_await services.collections->getCollections();
                for (const Collection& collection : all) {
                    const QString id = collection.id();
                    co_await services.collections->deleteCollection(id);
                }
            }
        } catch (...) {
            error = errorText(std::current_exception());
        }
    }
    if (services.bookRefresh && !error) services.bookRefresh->refresh();
    if (!context) co_return;
    if (error) {
        AppSnackBar::error(context, resetErrorText(services.translate, *error));
        co_return;
    }
    AppSnackBar::success(context, collections ? services.translate(QStringLiteral("reset_books_shelves_collections_done"))
                                              : services.translate(QStringLiteral("reset_books_shelves_done")));
}

// Backend, auth and settings are required here, while the other services are optional and skipped
// when unset. Everything runs in one try block: a step that throws keeps the later ones from
// running, and the user is told with the reset's error message.
QCoro::Task<> BackupActions::_performFullReset(QWidget* contextWidget, BackupActionServices services) {
    QPointer<QWidget> context = contextWidget;
    std::optional<QString> error;
    {
        busy_overlay::Scope loading(context, QStringLiteral("backupLoadingOverlay"));
        try {
            // The core's reset comes first and must succeed: the stores below hold the library's
            // identity, which must not go while its catalogue stays.
            co_await services.backup->resetLibrary();
            // Awaited before the setup is reset, so a failure here leaves the setup state as it
            // was.
            co_await services.auth->clearAll();
            services.settings->resetSetup();
            if (services.flashes) services.flashes->reset();
            if (services.clearNotifications) services.clearNotifications();
            if (services.stopDiscovery) services.stopDiscovery();
            // Comes last, so listeners reload when the library and the stores have already been
            // emptied.
            if (services.bookRefresh) services.bookRefresh->refresh();
        } catch (...) {
            error = errorText(std::current_exception());
        }
    }
    if (!context) co_return;
    if (error) {
        AppSnackBar::error(context, resetErrorText(services.translate, *error));
        co_return;
    }
    AppSnackBar::success(context, services.translate(QStringLiteral("reset_all_done")), {.duration = 4s});
    // The change of page comes after the message and happens only on success with the widget still
    // alive; after an error the user stays where the reset was started.
    if (services.goToBooks) services.goToBooks();
}
