/*
 * Shows one recommended book in a bottom sheet, looks up who can provide it, and on request adds
 * it to the catalogue as a wanted book that is not owned. open() wraps the sheet in a modal, which
 * closes when the sheet emits finished. Lookup and adding are coroutines that can outlive the
 * widget, so each holds a QPointer to it and checks that before touching members after a wait.
 * Adding goes in a fixed order: create the book or find the existing one, file it in its series,
 * update the lists, and only then report to the user.
 */
#include "widgets/suggestions/external_suggestion_sheet.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "backends/backend_error.h"
#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/borrow_provider_list.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/sheet_parts.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/suggestions/suggestion_views.h"

namespace external_suggestion_sheet {

QLabel* plainLabel(const QString& text, const char* name, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // QLabel would otherwise guess the format, and a title that happens to look like markup would
    // be shown as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

}  // namespace external_suggestion_sheet

using namespace external_suggestion_sheet;

// The first reason about a missing volume decides, even if its number cannot be read; later
// reasons are then not tried. The ordinal parameter wins over the detail text. A text of " 3 "
// gives 3, while "3b" or an empty text gives no number.
std::optional<int> ExternalSuggestionSheet::seriesOrdinal(const Recommendation& recommendation) {
    for (const RecommendationReason& reason : recommendation.reasons()) {
        if (reason.kind != QLatin1String("series_missing_volume")) continue;
        const QString text = reason.params && reason.params->contains(QStringLiteral("ordinal"))
                                 ? reason.params->value(QStringLiteral("ordinal"))
                                 : reason.detail;
        bool ok = false;
        const int ordinal = text.trimmed().toInt(&ok);
        return ok ? std::optional(ordinal) : std::nullopt;
    }
    return std::nullopt;
}

// Lets through only web addresses with a host, so a local file path or a relative path counts as
// no cover. The same test serves the picture shown and the cover_url that addToWishlist stores.
std::optional<QString> ExternalSuggestionSheet::coverFor(const Book& book) {
    const std::optional<QString> cover = book.displayCoverUrl();
    if (!cover || cover->isEmpty()) return std::nullopt;
    const QUrl url(*cover);
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) return std::nullopt;
    return cover;
}

ExternalSuggestionSheet::ExternalSuggestionSheet(Recommendation recommendation, ExternalSuggestionServices services,
                                                 QWidget* parent)
    : QWidget(parent), _recommendation(std::move(recommendation)), _services(std::move(services)) {
    setObjectName(QStringLiteral("externalSuggestionSheet"));
    const ThemeData& theme = ThemeData::current();
    // Taken from the member, because the services parameter has already been moved from.
    const TranslateFn& tr = _services.translate;
    const Book& book = _recommendation.book();
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(20, 8, 20, 20);
    _column->setSpacing(14);

    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    const std::optional<QString> cover = coverFor(book);
    if (cover) {
        auto* image = new CachedBookCover(this);
        image->setObjectName(QStringLiteral("externalSuggestionCover"));
        image->setCoverUrl(*cover);
        image->setCoverSize(72, 108);
        image->setBorderRadius(8);
        const QString author = book.author().value_or(QString());
        image->setTitle(author.isEmpty() ? book.title() : book.title() + QStringLiteral(", ") + author);
        image->setFixedSize(72, 108);
        head->addWidget(image, 0, Qt::AlignTop);
    } else {
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("externalSuggestionCover"));
        // The same size as a real cover, so the texts beside it start at the same place either
        // way.
        icon->setFixedSize(72, 108);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(material_icon::pixmap(QStringLiteral("menu_book"), theme.colors.onSurfaceVariant, 32, devicePixelRatioF()));
        icon->setStyleSheet(style_sheets::roundedFill(accessible_colors::composite(withAlpha(theme.colors.onSurface, 0.06),
                                                                                   theme.colors.surface),
                                                      8));
        head->addWidget(icon, 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = plainLabel(book.title(), "externalSuggestionTitle", style_sheets::boldInk(theme.colors.onSurface), this);
    title->setAccessibleDescription(QStringLiteral("heading"));
    texts->addWidget(title);
    const QString author = book.author().value_or(QString());
    if (!author.isEmpty()) texts->addWidget(plainLabel(author, "externalSuggestionAuthor", style_sheets::ink(theme.colors.onSurfaceVariant), this));
    if (book.publicationYear()) {
        texts->addWidget(plainLabel(QString::number(*book.publicationYear()), "externalSuggestionYear",
                                    style_sheets::smallInk(theme.colors.onSurfaceVariant), this));
    }
    // Only the first reason is shown, although seriesOrdinal searches all of them.
    if (!_recommendation.reasons().isEmpty()) {
        const QColor accent = accessible_colors::readableOn(theme.colors.surface, theme.colors.secondary, 4.5);
        texts->addWidget(plainLabel(suggestion_views::reasonLabel(tr, _recommendation.reasons().first()), "externalSuggestionReason",
                                    style_sheets::semiboldInk(accent), this));
    }
    texts->addStretch(1);
    head->addLayout(texts, 1);
    _column->addLayout(head);

    _add = new QPushButton(tr(QStringLiteral("external_suggestion_add_wishlist")), this);
    _add->setObjectName(QStringLiteral("externalSuggestionAdd"));
    _add->setIcon(material_icon::icon(QStringLiteral("favorite_border"), theme.elevatedButton.foreground, 18));
    _add->setMinimumHeight(44);
    _add->setCursor(Qt::PointingHandCursor);
    _column->addWidget(_add);
    connect(_add, &QPushButton::clicked, this, [this] { zone::spawn(addToWishlist()); });

    // Comes last because the coroutine runs at once up to its first wait. If the answer is there
    // without waiting, _rebuildAvailability already needs the finished column to insert into.
    zone::spawn(loadAvailability());
}

ModalBottomSheet* ExternalSuggestionSheet::open(QWidget* context, const Recommendation& recommendation,
                                                ExternalSuggestionServices services) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // Copied before services is moved into the sheet, since the close button still needs it.
    const TranslateFn translate = services.translate;
    auto* sheet = new ExternalSuggestionSheet(recommendation, std::move(services), content);
    QPushButton* close = sheet_parts::addHandleAndClose(column, content, QStringLiteral("externalSuggestionClose"),
                                                        translate(QStringLiteral("close")), 12, 12);
    column->addWidget(sheet);
    ModalBottomSheet* modal = ModalBottomSheet::open(context, content, ThemeData::current().bottomSheet.background, 20);
    // Both the close button and finished can ask for closing, and the modal may be gone by the
    // second time; the guard then makes the call do nothing.
    QPointer<ModalBottomSheet> guard(modal);
    const auto closeSheet = [guard] {
        if (guard) guard->close();
    };
    connect(sheet, &ExternalSuggestionSheet::finished, modal, closeSheet);
    connect(close, &QPushButton::clicked, modal, closeSheet);
    return modal;
}

QCoro::Task<> ExternalSuggestionSheet::loadAvailability() {
    const QString isbn = _recommendation.book().isbn().value_or(QString());
    // The section is optional: without an ISBN, a lookup service or an initialized core, the sheet
    // simply stays without it. A failed lookup below is treated like an empty answer and shows no
    // error.
    if (isbn.isEmpty() || !_services.isbnProviders) co_return;
    if (!_services.coreInitialized || !_services.coreInitialized()) co_return;
    QPointer<ExternalSuggestionSheet> self(this);
    const QStringList isbns{isbn};
    QList<WishlistProvider> providers;
    try {
        providers = co_await _services.isbnProviders(isbns);
    } catch (...) {
        providers.clear();
    }
    // The user may have closed the sheet during the wait, so self has to be checked before any
    // member is written.
    if (!self || providers.isEmpty()) co_return;
    _providers = providers;
    _rebuildAvailability();
}

void ExternalSuggestionSheet::_rebuildAvailability() {
    if (_availability) _availability->deleteLater();
    const ThemeData& theme = ThemeData::current();
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("externalSuggestionAvailability"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QWidget(box);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(header);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("people_outline"), theme.colors.primary, 18, devicePixelRatioF()));
    row->addWidget(icon);
    auto* label = plainLabel(_services.translate(QStringLiteral("external_suggestion_available_network")),
                             "externalSuggestionAvailableHeader", style_sheets::semiboldInk(theme.colors.onSurface), header);
    label->setAccessibleDescription(QStringLiteral("heading"));
    row->addWidget(label, 1);
    column->addWidget(header);
    // Without the right to borrow, the section is just its header, which still says that the book
    // is available. borrow is dereferenced below, so it has to be set as well.
    if (_services.canBorrowBooks && _services.canBorrowBooks() && _services.borrow) {
        column->addWidget(new BorrowProviderList(_recommendation.book().isbn().value_or(QString()), _recommendation.book().title(),
                                                 _providers, *_services.borrow, _services.translate, box));
    }
    _availability = box;
    // Index 0 is the head with cover and texts, so the section goes below it and pushes the add
    // button down.
    _column->insertWidget(1, box);
}

// _busy and the disabled button go together: the button stops further clicks, the flag stops
// addToWishlist when it is called directly.
void ExternalSuggestionSheet::_setBusy(bool busy) {
    _busy = busy;
    _add->setEnabled(!busy);
    const ThemeData& theme = ThemeData::current();
    _add->setIcon(material_icon::icon(busy ? QStringLiteral("hourglass_empty") : QStringLiteral("favorite_border"),
                                      theme.elevatedButton.foreground, busy ? 16 : 18));
}

QCoro::Task<> ExternalSuggestionSheet::addToWishlist() {
    if (_busy || !_services.catalogue) co_return;
    // Set before the first wait, so that a second call made meanwhile returns at the check above.
    _setBusy(true);
    // Everything the work needs after the sheet is gone lives in the frame, not in `this`.
    QPointer<ExternalSuggestionSheet> self(this);
    const ExternalSuggestionServices services = _services;
    const Recommendation recommendation = _recommendation;
    // Refers into the frame's own copy, so it stays valid across the waits below.
    const Book& book = recommendation.book();
    const std::optional<QString> isbn = book.isbn() && !book.isbn()->isEmpty() ? book.isbn() : std::nullopt;
    QJsonObject fields;
    if (isbn) fields.insert(QStringLiteral("isbn"), *isbn);
    fields.insert(QStringLiteral("title"), book.title());
    fields.insert(QStringLiteral("reading_status"), QStringLiteral("wanting"));
    fields.insert(QStringLiteral("owned"), false);
    if (book.author()) fields.insert(QStringLiteral("author"), *book.author());
    if (book.publicationYear()) fields.insert(QStringLiteral("publication_year"), *book.publicationYear());
    if (const auto cover = coverFor(book)) fields.insert(QStringLiteral("cover_url"), *cover);

    bool created = false, found = false;
    std::optional<QString> bookId;
    try {
        const BookChanges changes = BookChanges::fromFormMap(fields);
        bool refused = false;
        try {
            const Book made = co_await services.catalogue->createBook(changes);
            created = true;
            bookId = made.id();
        } catch (const BackendError& error) {
            // An unavailable backend with status 0 goes on to the outer handler and ends as a
            // failure, with no lookup. Any other BackendError, including an unavailable one with
            // another status, counts as a refusal, which may mean that the book is already there.
            if (error.kind() == BackendError::Kind::Unavailable && error.status() == 0) throw;
            refused = true;
        }
        // Stands outside the handler because C++ does not allow co_await inside a catch block;
        // refused carries the outcome here. Without an ISBN there is nothing to search by, so the
        // refusal ends as a failure.
        if (refused && isbn) {
            const QString wanted = *isbn;
            const std::optional<Book> existing = co_await services.catalogue->findBookByIsbn(wanted);
            if (existing) {
                found = true;
                bookId = existing->id();
            }
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("ExternalSuggestionSheet: wishlist add failed: ") + errorText(std::current_exception());
    }
    const bool success = created || found;
    // Filing in the series is an extra step: if it fails, that is logged, but the book is in the
    // library and success stays true.
    if (success && bookId && recommendation.seriesKey() && services.collections) {
        const QString collectionId = *recommendation.seriesKey();
        const QString id = *bookId;
        try {
            // The book has to be in the collection before its volume number is set there. If
            // adding throws, the number is skipped; if no ordinal can be read, an empty one is
            // passed on.
            co_await services.collections->addBookToCollection(collectionId, id);
            const std::optional<int32_t> ordinal = seriesOrdinal(recommendation);
            co_await services.collections->setBookVolumeNumber(collectionId, id, ordinal);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("ExternalSuggestionSheet: series filing failed: ") + errorText(std::current_exception());
        }
    }
    // The library changed whether or not the sheet is still open: the lists refresh and the
    // suggestion goes, so that it cannot be added a second time.
    if (success) {
        if (recommendation.key() && services.hideExternalAfterImport) services.hideExternalAfterImport(*recommendation.key());
        if (services.refreshBooks) services.refreshBooks();
    }
    // Up to here only the frame's copies were used. From here on the sheet's own members are
    // needed, so a closed sheet ends without a message.
    if (!self) co_return;
    _setBusy(false);
    if (success) {
        // Window and message are fetched before finished is emitted, because that closes the modal
        // around this sheet. The message then appears in the host window and not in the closing
        // sheet.
        QWidget* host = window();
        const QString message = services.translate(found ? QStringLiteral("external_suggestion_already_in_library")
                                                         : QStringLiteral("external_suggestion_added"));
        emit finished();
        AppSnackBar::success(host, message);
    } else {
        // The sheet stays open with its button enabled again, so the user can retry.
        AppSnackBar::error(this, services.translate(QStringLiteral("external_suggestion_add_failed")));
    }
}
