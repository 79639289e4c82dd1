/*
 * Takes a curated list from the request to a finished collection: it gathers what the choice
 * dialog shows, asks for a status and optional shelving, runs the import behind a progress dialog
 * and reports the outcome. show() is the entry and awaits the steps in that order. They are
 * coroutines, so the asking widget may be destroyed during an await; steps given a widget watch it
 * through a QPointer. Lists and services travel by value, which keeps a copy in each coroutine's
 * frame. Failures while reading tags or ownership, making shelves or storing the dismissal are
 * caught and do not stop the import.
 */
#include "screens/curated_lists/curated_import_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "models/discovery_lookup_inputs.h"
#include "models/tag.h"
#include "screens/curated_lists/curated_book_preview.h"
#include "services/curated_affinity_service.h"
#include "services/genre_tag_service.h"
#include "services/suggestion_dismissal_stores.h"
#include "services/translation_service.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "theme/accessible_colors.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/book_genres.h"
#include "utils/errors.h"
#include "utils/language_constants.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/import/import_progress_dialog.h"
#include "widgets/messages/app_snack_bar.h"

namespace curated_import_dialog {
namespace {

QString languageOf(const CuratedImportDialog::Services& s) {
    return s.settings ? s.settings->locale().languageCode() : QStringLiteral("en");
}

QStringList readerLanguagesOf(const CuratedImportDialog::Services& s) {
    // Without settings this resolves from "en" and an empty list of user languages.
    return language_constants::resolveReaderLanguages(languageOf(s), s.settings ? s.settings->userLanguages() : QStringList());
}

TranslateByLocaleFn byLocaleOf(const CuratedImportDialog::Services& s) {
    return s.translateByLocale ? s.translateByLocale : TranslationService::lookupByLocale();
}

// The genres of the list's tags, in the tree's order.
std::vector<BookGenre> genresOf(const CuratedList& list, const CuratedImportDialog::Services& s) {
    // The keys only select: the loop below sets the order, a key the tree does not have drops out,
    // and a repeated key adds nothing.
    const QStringList keys = s.translateByLocale ? curated_genres::genreKeysForTags(list.tags(), s.translateByLocale)
                                                 : curated_genres::genreKeysForTags(list.tags());
    std::vector<BookGenre> out;
    if (keys.isEmpty()) return out;
    for (const BookGenre& g : book_genres::allBookGenres()) {
        if (keys.contains(g.key())) out.push_back(g);
    }
    return out;
}

QString listTitle(const CuratedList& list, const QString& language) {
    // A list with no usable title is shown under its id, so the dialog title and the closing
    // message always have something to name.
    return curated_texts::pick(list.titles(), language).value_or(list.id());
}

// The import proper, outside any lambda so that nothing it needs lives in a closure.
QCoro::Task<CollectionImportResult> importTask(CuratedImportDialog::Services s, QString languageCode, CuratedList list,
                                               QString status, QStringList readerLanguages, QStringList subjects,
                                               ImportProgressDialog::Progress onProgress, ImportProgressDialog::IsCancelled isCancelled) {
    // The service is a local of the coroutine and so stays alive in its frame until the awaited
    // import has ended.
    CollectionImportService service(CollectionImportService::Services{.catalogue = s.catalogue, .collections = s.collections});
    CollectionImportService::ImportOptions options;
    options.readerLanguages = readerLanguages;
    options.subjects = subjects;
    options.onProgress = std::move(onProgress);
    options.isCancelled = std::move(isCancelled);
    // Only the wishlist status imports books as not owned; "to_read" and the empty status both
    // give owned = true.
    const bool owned = status != QLatin1String("wanting");
    co_return co_await service.importList(languageCode, list, status, owned, std::move(options));
}

}  // namespace
}  // namespace curated_import_dialog

namespace cid = curated_import_dialog;

// Puts everything but the buttons into a scroll area, so that Cancel and Import stay in reach when
// the window is low. The controls write to _choice as they change, which leaves nothing to collect
// when the dialog is accepted.
CuratedImportChoiceDialog::CuratedImportChoiceDialog(const CuratedList& list, const QString& languageCode, const QStringList& shelfLabels,
                                                     const QSet<int>& ownedEntries, const TranslateFn& translate, QWidget* parent)
    : QDialog(parent), _translate(translate) {
    setObjectName(QStringLiteral("curatedImportDialog"));
    const ThemeData& theme = ThemeData::current();
    QString title = translate(QStringLiteral("import_list_title"));
    title.replace(QStringLiteral("{title}"), cid::listTitle(list, languageCode));
    setWindowTitle(title);
    setModal(true);
    const int windowWidth = parent ? parent->window()->width() : 480;
    // The width follows the parent window within 280 to 440: a window 1000 wide gives 440, one 400
    // wide gives 368, and one 200 wide still gives 280.
    setMinimumWidth(std::min(440, std::max(280, windowWidth - 32)));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 20, 0, 12);
    outer->setSpacing(8);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("curatedImportScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(24, 0, 24, 0);
    col->setSpacing(12);
    QLabel* heading = text_labels::dialogTitle(title, body);
    heading->setWordWrap(true);
    col->addWidget(heading);
    QString desc = translate(QStringLiteral("import_list_desc"));
    desc.replace(QStringLiteral("{count}"), QString::number(list.books().size()));
    QLabel* descLabel = text_labels::wrapped(desc, body);
    descLabel->setObjectName(QStringLiteral("curatedImportDesc"));
    col->addWidget(descLabel);
    // Three rows at first; once expanded the preview scrolls within 220 pixels, so a long list
    // does not push the status field far down the body.
    _preview = new CuratedBookPreview(list.books(), ownedEntries, 3, 220, translate, body);
    col->addWidget(_preview);
    QLabel* statusLabel = text_labels::wrapped(translate(QStringLiteral("imported_books_status")), body, {.weight = QFont::Medium});
    col->addWidget(statusLabel);
    _status = new QComboBox(body);
    _status->setObjectName(QStringLiteral("curatedImportStatus"));
    _status->setAccessibleName(translate(QStringLiteral("imported_books_status")));
    _status->setMinimumHeight(40);
    // As wide as the column, never wider: its longest entry must not push the column out.
    _status->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _status->setMinimumContentsLength(8);
    const QColor iconInk = theme.colors.onSurfaceVariant;
    // The item data is the status passed on to the import and the text is only its label; an empty
    // string stands for no reading status. The order matters too, since the preselection below
    // goes by position.
    _status->addItem(material_icon::icon(QStringLiteral("remove_circle_outline"), iconInk, 20), translate(QStringLiteral("no_reading_status")),
                     QString());
    _status->addItem(material_icon::icon(QStringLiteral("bookmark_border"), iconInk, 20), translate(QStringLiteral("to_read_status")),
                     QStringLiteral("to_read"));
    _status->addItem(material_icon::icon(QStringLiteral("favorite_border"), iconInk, 20), translate(QStringLiteral("wishlist_status")),
                     QStringLiteral("wanting"));
    // Filling the box and preselecting the wishlist entry happen before the signal is connected,
    // because follow() writes to _hint, which does not exist yet. It also means that neither step
    // sets _choice.status: until the user picks another entry it keeps its initial value, which
    // has to agree with this index.
    _status->setCurrentIndex(2);
    statusLabel->setBuddy(_status);
    connect(_status, &QComboBox::currentIndexChanged, this, [this](int index) {
        _choice.status = index < 0 ? QString() : _status->itemData(index).toString();
        follow();
    });
    col->addWidget(_status);
    _hint = text_labels::wrapped(QString(), body, {.pixelSize = int(theme.text.bodySmall.size)});
    _hint->setObjectName(QStringLiteral("curatedImportHint"));
    _hint->setStyleSheet(style_sheets::ink(accessible_colors::readableOn(theme.colors.surface, theme.colors.onSurfaceVariant).name()));
    col->addWidget(_hint);
    // With no genre labels there is nothing to offer, so the box is not made, _shelve is not set
    // here and _choice.shelveByGenre keeps its initial value.
    if (!shelfLabels.isEmpty()) {
        _shelve = new QCheckBox(translate(QStringLiteral("curated_import_shelve_option")), body);
        _shelve->setObjectName(QStringLiteral("curatedImportShelve"));
        connect(_shelve, &QCheckBox::toggled, this, [this](bool on) { _choice.shelveByGenre = on; });
        col->addWidget(_shelve);
        QString detail = translate(QStringLiteral("curated_import_shelve_option_detail"));
        detail.replace(QStringLiteral("{labels}"), shelfLabels.join(QStringLiteral(", ")));
        QLabel* sub = text_labels::wrapped(detail, body, {.pixelSize = int(theme.text.bodySmall.size)});
        sub->setObjectName(QStringLiteral("curatedImportShelveDetail"));
        sub->setStyleSheet(style_sheets::ink(accessible_colors::readableOn(theme.colors.surface, theme.colors.onSurfaceVariant).name()));
        // Under the box's text, not under the box.
        sub->setContentsMargins(26, 0, 0, 0);
        col->addWidget(sub);
    }
    col->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 4, 24, 0);
    buttons->addStretch(1);
    _cancel = new QPushButton(translate(QStringLiteral("cancel")), this);
    _cancel->setObjectName(QStringLiteral("curatedImportCancel"));
    _cancel->setProperty("variant", QStringLiteral("text"));
    // Without this, Cancel would become the default button whenever it had the focus; this way
    // Enter stays with Import.
    _cancel->setAutoDefault(false);
    _import = new QPushButton(translate(QStringLiteral("import")), this);
    _import->setObjectName(QStringLiteral("curatedImportConfirm"));
    _import->setDefault(true);
    buttons->addWidget(_cancel);
    buttons->addWidget(_import);
    outer->addLayout(buttons);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_import, &QPushButton::clicked, this, &QDialog::accept);
    follow();
    // The body's own height when it fits the window, else as much as the window gives.
    const int windowHeight = parent ? parent->window()->height() : 800;
    // A body 400 high asks for 490: a window 700 high allows that, one 500 high cuts it to 452,
    // and one 250 high still gives 240. Whatever does not fit is reached by scrolling.
    resize(minimumWidth(), std::min(body->sizeHint().height() + 90, std::max(240, windowHeight - 48)));
    _status->setFocus();
}

// Brings the hint in line with _choice.status: one text for the wishlist, another for the two
// statuses that import owned books. It must run after each change of the status and once after the
// hint label is made.
void CuratedImportChoiceDialog::follow() {
    _hint->setText(_translate(_choice.status == QLatin1String("wanting") ? QStringLiteral("books_added_to_wishlist")
                                                                          : QStringLiteral("copies_created_automatically")));
}

// Tells a run that ended before doing anything from one that had nothing to do. For a list of 12
// books, no error with 0 imported and 0 skipped counts as stopped; the same numbers for an empty
// list do not.
bool CuratedImportDialog::stoppedBeforeFirstBook(const CollectionImportResult& result, const CuratedList& list) {
    return !result.error && result.imported == 0 && result.skipped == 0 && !list.books().isEmpty();
}

// A single imported book makes the run a success, even with an error: 3 imported and then a
// failure is still true. With nothing imported, only an error-free run of an empty list passes; 0
// imported and 4 skipped is false.
bool CuratedImportDialog::succeeded(const CollectionImportResult& result, const CuratedList& list) {
    if (result.imported > 0) return true;
    return !result.error && result.skipped == 0 && !stoppedBeforeFirstBook(result, list);
}

// Gives one label per genre of the list, in the tree's order, preferring the name of a tag the
// library already has over the translated genre name. It only reads; the tags themselves are made
// later by ensureShelves(). An empty answer means no genre was found or the asking widget is gone,
// and the dialog then leaves out the shelving option.
QCoro::Task<QStringList> CuratedImportDialog::resolveShelfLabels(QWidget* context, CuratedList list, Services services) {
    QPointer<QWidget> caller(context);
    const std::vector<BookGenre> genres = cid::genresOf(list, services);
    if (genres.empty()) co_return QStringList();
    QStringList names;
    try {
        if (services.catalogue) {
            const QList<Tag> tags = co_await services.catalogue->getTags();
            for (const Tag& t : tags) names << t.name();
        }
    } catch (...) {
        // Tags that cannot be read only cost the match with existing names; the labels then all
        // come from the translations.
        names.clear();
    }
    if (!caller) co_return QStringList();
    const TranslateByLocaleFn byLocale = cid::byLocaleOf(services);
    QStringList labels;
    for (const BookGenre& genre : genres) {
        const QSet<QString> aliases = book_genres::genreAliases(genre.key(), byLocale);
        std::optional<QString> existing;
        for (const QString& name : names) {
            // Only the comparison uses the trimmed, lower-case form: a tag " Poetry " is looked up
            // as "poetry", while the label keeps the tag's own spelling. The first matching tag
            // wins.
            if (aliases.contains(name.trimmed().toLower())) {
                existing = name;
                break;
            }
        }
        labels << existing.value_or(book_genres::genreLabel(services.translate, genre));
    }
    co_return labels;
}

// Finds the positions in list.books() that the library already holds, the numbering the preview
// uses for its marks. Without a catalogue, without inputs or after a failure the set is empty, so
// the dialog still opens, just without marks. It touches no widget and so takes none; show()
// checks its caller afterwards.
QCoro::Task<QSet<int>> CuratedImportDialog::resolveOwnedEntries(CuratedList list, Services services) {
    QSet<int> owned;
    try {
        std::optional<DiscoveryLookupInputs> inputs;
        if (services.catalogue) inputs = co_await services.catalogue->getDiscoveryLookupInputs();
        if (inputs) owned = CuratedAffinityService::ownedEntryIndexes(*inputs, list);
    } catch (...) {
        owned.clear();
    }
    co_return owned;
}

// Resolves a shelf for each genre and returns the leaf tags' names, which runImport() passes on as
// the subjects of the import. Genres are handled one after another, and a failing one is logged
// and left out while the others go on.
QCoro::Task<QStringList> CuratedImportDialog::ensureShelves(QWidget* context, CuratedList list, Services services) {
    QPointer<QWidget> caller(context);
    QStringList out;
    const std::vector<BookGenre> genres = cid::genresOf(list, services);
    if (genres.empty() || !services.catalogue) co_return out;
    const QString root = services.translate(QStringLiteral("genre_root"));
    GenreTagService shelves(*services.catalogue);
    for (const BookGenre& genre : genres) {
        const std::optional<BookGenre> parent = book_genres::parentOfGenre(genre);
        // Tested on each round, because the widget may have gone during the previous round's
        // await; no further shelves are then asked for.
        if (!caller) co_return out;
        // The chain runs from the general to the particular: root, parent, genre when the genre
        // has a parent, otherwise just root and genre.
        QStringList chain{root};
        if (parent) chain << book_genres::genreLabel(services.translate, *parent);
        chain << book_genres::genreLabel(services.translate, genre);
        try {
            const Tag leaf = co_await shelves.resolveShelfChain(chain);
            // Two genres may end in leaves of the same name; the subject is then listed once.
            if (!out.contains(leaf.name())) out << leaf.name();
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Curated import shelving failed for ") + genre.key() + QStringLiteral(": ") +
                                        errorText(std::current_exception());
        }
    }
    co_return out;
}

// Shows the dialog and waits for it without blocking the event loop. The answer is empty when the
// user cancels and also when the asking widget has gone meanwhile, so a caller need not tell the
// two apart.
QCoro::Task<std::optional<CuratedImportChoice>> CuratedImportDialog::ask(QWidget* context, CuratedList list, QString languageCode,
                                                                         QStringList shelfLabels, QSet<int> ownedEntries,
                                                                         TranslateFn translate) {
    QPointer<QWidget> caller(context);
    auto* dialog = new CuratedImportChoiceDialog(list, languageCode, shelfLabels, ownedEntries, translate,
                                                 context ? context->window() : nullptr);
    CuratedImportChoice choice;
    // The choice is copied while the dialog is emitting accepted(), so the dialog is not read
    // after the await. The reference to choice holds because this coroutine's frame stays alive
    // while it is suspended.
    QObject::connect(dialog, &QDialog::accepted, dialog, [&choice, dialog] { choice = dialog->choice(); });
    const int code = co_await runNonBlockingDialog(dialog);
    if (code != QDialog::Accepted || !caller) co_return std::nullopt;
    co_return choice;
}

// Makes the shelves if asked, runs the import, then settles the outcome and tells the user.
// Shelves come first because their names go into the import as subjects. The answer is the number
// of imported books, or nothing when the widget went before the import or the progress dialog gave
// no result. services.translate must be set, as show() makes sure.
QCoro::Task<std::optional<int>> CuratedImportDialog::runImport(QWidget* context, CuratedImportChoice choice, QStringList readerLanguages,
                                                               CuratedList list, QString languageCode, QStringList shelfLabels,
                                                               Services services) {
    QPointer<QWidget> caller(context);
    // The messages go to the window's host, which outlives the page that asked.
    QPointer<QWidget> host(context ? context->window() : nullptr);
    const QString title = cid::listTitle(list, languageCode);
    QStringList subjects;
    if (choice.shelveByGenre && !shelfLabels.isEmpty()) {
        subjects = co_await ensureShelves(context, list, services);
    }
    // This check also covers the raw context pointer handed to the progress dialog below, since
    // nothing is awaited in between.
    if (!caller) co_return std::nullopt;
    const Services s = services;
    const QString status = choice.status;
    // The lambda captures copies and is no coroutine itself: it hands them to importTask(), whose
    // by-value parameters live in that coroutine's own frame, so the import does not depend on how
    // long the closure lasts.
    ImportProgressDialog::Work<CollectionImportResult> work = [s, languageCode, list, status, readerLanguages, subjects](
                                                                   ImportProgressDialog::Progress onProgress,
                                                                   ImportProgressDialog::IsCancelled isCancelled) {
        return cid::importTask(s, languageCode, list, status, readerLanguages, subjects, std::move(onProgress), std::move(isCancelled));
    };
    const int total = int(list.books().size());
    const std::optional<CollectionImportResult> result =
        co_await ImportProgressDialog::run<CollectionImportResult>(context, work, total, services.translate);
    if (!result) co_return std::nullopt;
    const bool ok = succeeded(*result, list);
    if (ok) {
        // A dismissal that cannot be stored is only logged: the books are in already, so hiding
        // the list and refreshing must still follow.
        try {
            ExternalSuggestionDismissalService::dismiss(QStringLiteral("list:") + list.id());
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Curated list dismissal could not be stored: ") + errorText(std::current_exception());
        }
        if (services.hideAfterImport) services.hideAfterImport(list.id());
        if (services.bookRefresh) services.bookRefresh->refresh();
    } else if (stoppedBeforeFirstBook(*result, list) && result->collection && services.collections) {
        // Stopped before anything came in: the empty collection is not what the user asked for.
        try {
            // A failed removal is logged and otherwise ignored; the run ends the same way, with 0
            // imported and no message.
            co_await services.collections->deleteCollection(result->collection->id());
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Empty curated collection could not be removed: ") + errorText(std::current_exception());
        }
        co_return result->imported;
    }
    // Only the message depends on the widgets; the refresh or the clean-up above has been done
    // whether or not the page is still there.
    if (host && caller) {
        if (ok) {
            QString message = services.translate(QStringLiteral("collection_created"));
            message.replace(QStringLiteral("{title}"), title);
            message.replace(QStringLiteral("{count}"), QString::number(result->imported));
            // A success with 0 imported can only be an empty list, as succeeded() shows; it gets
            // the error style so that it does not pass for a normal import.
            if (result->imported == 0) {
                AppSnackBar::error(host, message);
            } else {
                AppSnackBar::info(host, message);
            }
        } else {
            AppSnackBar::error(host, services.translate(QStringLiteral("error")) + QStringLiteral(": ") + result->error.value_or(QString()));
        }
    }
    // A failed import also answers with its count, so 0 means that the import ran and brought
    // nothing in, unlike the empty answer.
    co_return result->imported;
}

// Runs the whole flow. Each await is followed by a test of the caller, because the next step
// receives the raw context pointer, which must not be used once the widget is destroyed.
QCoro::Task<std::optional<int>> CuratedImportDialog::show(QWidget* context, CuratedList list, Services services) {
    QPointer<QWidget> caller(context);
    // Falls back to showing the keys themselves. It is set on the local copy before the first
    // step, so every later step can call translate without testing it.
    if (!services.translate) services.translate = [](const QString& key) { return key; };
    // Language and reader languages are read once, before the first await, so the dialog's list
    // title and the import use the same ones even if the settings change while the dialog is open.
    const QString language = cid::languageOf(services);
    const QStringList readers = cid::readerLanguagesOf(services);
    const QStringList labels = co_await resolveShelfLabels(context, list, services);
    if (!caller) co_return std::nullopt;
    const QSet<int> owned = co_await resolveOwnedEntries(list, services);
    if (!caller) co_return std::nullopt;
    const std::optional<CuratedImportChoice> choice = co_await ask(context, list, language, labels, owned, services.translate);
    if (!choice || !caller) co_return std::nullopt;
    co_return co_await runImport(context, *choice, readers, list, language, labels, services);
}
