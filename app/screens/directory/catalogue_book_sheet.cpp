/*
 * Shows one catalogue entry as a sheet: scrolling details above a fixed row of actions to add the
 * book, ask to borrow it or contact its owner. The constructor builds the frame and buttons once,
 * while rebuildContent() replaces the details as a whole, first with what is known and again when
 * loadMetadata() finishes. The session, shared between sheets, supplies the owned ISBNs and
 * remembers earlier lookups. The coroutines may outlive the sheet, so they copy what they need
 * before waiting and check a QPointer before touching members again.
 */
#include "screens/directory/catalogue_book_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "backends/catalogue_backend.h"
#include "models/book.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "screens/contacts/contact_actions_sheet.h"
#include "screens/contacts/contact_card_views.h"
#include "theme/app_design.h"
#include "theme/fixed_colors.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/book_display.h"
#include "utils/errors.h"
#include "utils/counted_spawn.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/sheet_parts.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/messages/borrow_request_sent_snack_bar.h"

namespace {

// Ranks the actions by weight: Filled uses the primary colour as background, Tonal the secondary
// container, and Outlined has a clear background with a thin border and primary text.
enum class CatalogueSheetLook { Filled, Tonal, Outlined };

// Colours are taken from the current theme when the button is made. The radius of 20 is half the
// minimum height of 40, which gives fully rounded ends.
QPushButton* catalogueSheetButton(const QString& icon, const QString& text, CatalogueSheetLook look, QWidget* parent) {
    const ThemeData& t = ThemeData::current();
    auto* b = new QPushButton(text, parent);
    b->setMinimumHeight(40);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A theme may leave the secondary container unset; a much lighter primary then stands in, and
    // the matching text colour falls back to onSurface.
    const QColor tonal = t.colors.secondaryContainer.value_or(t.colors.primary.lighter(170));
    const QColor fg = look == CatalogueSheetLook::Filled  ? t.colors.onPrimary
                      : look == CatalogueSheetLook::Tonal ? t.colors.onSecondaryContainer.value_or(t.colors.onSurface)
                                            : t.colors.primary;
    const QString background = look == CatalogueSheetLook::Filled ? t.colors.primary.name() : look == CatalogueSheetLook::Tonal ? tonal.name() : QStringLiteral("transparent");
    const QString border = look == CatalogueSheetLook::Outlined ? QStringLiteral("1px solid %1").arg(t.colors.outline.name()) : QStringLiteral("none");
    // The icon is drawn in the text colour here because the style sheet's colour does not reach
    // it. Code that swaps the icon later has to pass the colour of the button's look again.
    if (!icon.isEmpty()) b->setIcon(material_icon::icon(icon, fg, 18));
    // The disabled rule replaces colours and border for all three looks, so a button that is
    // waiting or not available looks the same whichever look it has. cssColor carries the alpha
    // that name() would drop.
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: %3; border-radius: 20px; padding: 8px 16px; }"
                                    "QPushButton:disabled { background: %4; color: %5; border: none; }"
                                    "QPushButton:focus { border: 2px solid %6; }")
                         .arg(background, fg.name(), border, cssColor(withAlpha(t.colors.onSurface, 0.12)),
                              cssColor(withAlpha(t.colors.onSurface, 0.45)), t.colors.onSurface.name()));
    return b;
}

// Stands in for a missing cover and for one that fails to load. Its 120 by 180 matches the cover
// and the spinner box, so the texts beside it do not move when one replaces another.
QWidget* catalogueSheetPlaceholder(QWidget* parent) {
    auto* box = new QLabel(parent);
    box->setObjectName(QStringLiteral("catalogueSheetPlaceholder"));
    box->setFixedSize(120, 180);
    box->setAlignment(Qt::AlignCenter);
    const ThemeData& t = ThemeData::current();
    box->setPixmap(material_icon::pixmap(QStringLiteral("menu_book"), material_palette::kGrey, 40, parent->devicePixelRatioF()));
    box->setStyleSheet(style_sheets::roundedFill((t.colors.dark ? fixed_colors::kPlaceholderDark : material_palette::kGrey300).name(), 8));
    return box;
}

}  // namespace

// Builds from top to bottom: close handle, scroll area, then actions. _contentLayout has to exist
// before rebuildContent() fills it, and _add is always made, while _borrow and _contact may stay
// null.
CatalogueBookSheet::CatalogueBookSheet(Inputs inputs, Services services, QWidget* parent)
    : QWidget(parent), _in(std::move(inputs)), _svc(std::move(services)) {
    setObjectName(QStringLiteral("catalogueBookSheet"));
    const ThemeData& t = ThemeData::current();
    const TranslateFn& tr = _svc.translate;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 16);
    column->setSpacing(8);

    // Handle and close.
    _close = sheet_parts::addHandleAndClose(column, this, QStringLiteral("catalogueSheetClose"), tr(QStringLiteral("close")), 20, 12);
    connect(_close, &QPushButton::clicked, this, [this] {
        if (_svc.close) _svc.close();
    });

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area, its viewport and the holder are all kept from painting a background, so the
    // sheet's own surface shows through.
    scroll->setStyleSheet(style_sheets::clearScrollArea());
    scroll->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget(scroll);
    holder->setAutoFillBackground(false);
    _contentLayout = new QVBoxLayout(holder);
    _contentLayout->setContentsMargins(20, 0, 20, 0);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);

    // The fixed action area, raised above the content by its own surface line.
    auto* actions = new QFrame(this);
    actions->setObjectName(QStringLiteral("catalogueSheetActions"));
    actions->setStyleSheet(QStringLiteral("#catalogueSheetActions { border-top: 1px solid %1; }").arg(cssColor(withAlpha(t.colors.onSurface, 0.12))));
    auto* al = new QVBoxLayout(actions);
    al->setContentsMargins(20, 12, 20, 0);
    al->setSpacing(8);
    const QString isbn = QString::fromStdString(_in.entry.isbn);
    // Without a session nothing counts as owned. An owned book gets a disabled button with no
    // click handler, and the borrow button is left out as well.
    const bool owned = _in.session && _in.session->ownIsbns.contains(isbn);
    if (owned) {
        _add = catalogueSheetButton(QStringLiteral("check"), tr(QStringLiteral("catalog_already_in_library")), CatalogueSheetLook::Tonal, actions);
        _add->setEnabled(false);
    } else {
        _add = catalogueSheetButton(QStringLiteral("add"), tr(QStringLiteral("catalog_add_to_library")), CatalogueSheetLook::Filled, actions);
        connect(_add, &QPushButton::clicked, this, [this] { spawn(addToLibrary()); });
    }
    _add->setObjectName(QStringLiteral("catalogueSheetAdd"));
    al->addWidget(_add);
    // Missing settings count as permission to borrow. The button still needs the other two
    // conditions: a book not owned, with allowBorrowing true and no settings, shows it; the same
    // book with allowBorrowing false does not.
    const bool canBorrow = !_svc.settings || _svc.settings->canBorrowBooks();
    if (!owned && _in.allowBorrowing && canBorrow) {
        _borrow = catalogueSheetButton(QStringLiteral("swap_horiz"), tr(QStringLiteral("request_to_borrow")), CatalogueSheetLook::Outlined, actions);
        _borrow->setObjectName(QStringLiteral("catalogueSheetBorrow"));
        connect(_borrow, &QPushButton::clicked, this, [this] { spawn(requestBorrow()); });
        al->addWidget(_borrow);
    }
    if (_in.contactCard.isActionable()) {
        _contact = catalogueSheetButton(QStringLiteral("contact_mail"), tr(QStringLiteral("contact_cta")), CatalogueSheetLook::Tonal, actions);
        _contact->setObjectName(QStringLiteral("catalogueSheetContact"));
        connect(_contact, &QPushButton::clicked, this, &CatalogueBookSheet::openContact);
        al->addWidget(_contact);
    }
    column->addWidget(actions);

    // Tests for the key, not for a value: an entry may hold an empty optional, meaning the lookup
    // was made and found nothing. Such a book goes straight to the finished view without a second
    // lookup.
    const bool cached = _in.session && _in.session->metadataCache.contains(isbn);
    if (cached) {
        _metadata = _in.session->metadataCache.value(isbn);
        _loadingMetadata = false;
    }
    // Comes before the lookup starts, because a QCoro task runs at once up to its first
    // suspension. The sheet thus has its content, with spinners if needed, before loadMetadata()
    // can replace it.
    rebuildContent();
    if (!cached) spawn(loadMetadata());
}

CatalogueBookSheet::~CatalogueBookSheet() = default;

// Starts the sheet's lookup, add and borrow tasks with the one shared _running. The contact sheet
// goes through plain zone::spawn instead.
void CatalogueBookSheet::spawn(QCoro::Task<> task) {
    zone::spawnCounted(std::move(task), _running);
}

QSize CatalogueBookSheet::sizeHint() const { return {560, _svc.height}; }

// Reads the label itself, so the answer follows each rebuild; it is empty before the first one.
QString CatalogueBookSheet::shownTitle() const { return _title ? _title->text() : QString(); }

// Looks the book up once and stores the outcome, found or not. With no lookup function it ends in
// the same state as a lookup that found nothing, so the spinner goes away either way.
QCoro::Task<> CatalogueBookSheet::loadMetadata() {
    QPointer<CatalogueBookSheet> self(this);
    const QString isbn = QString::fromStdString(_in.entry.isbn);
    // The shared pointer and the ISBN are held in the coroutine, so the cache can be written after
    // the wait even if the sheet is gone.
    std::shared_ptr<CatalogueSession> session = _in.session;
    std::optional<directory_rules::BookMetadata> found;
    if (_svc.lookupMetadata) {
        try {
            found = co_await _svc.lookupMetadata(isbn, _in.languageCode);
        } catch (...) {
            // A failed lookup is a lookup that found nothing.
        }
    }
    // Kept even when the sheet is gone, so the next sheet of this book asks no more.
    if (session) session->metadataCache.insert(isbn, found);
    // From here on members are touched, which needs a living sheet.
    if (!self) co_return;
    _metadata = found;
    _loadingMetadata = false;
    rebuildContent();
}

// Builds a fresh _content from the entry, _metadata and _loadingMetadata. Both fields must be set
// before the call, as nothing is updated in place. It also points _title at the new label.
void CatalogueBookSheet::rebuildContent() {
    // The old content leaves the layout and is hidden at once, since deleteLater() removes it only
    // when control returns to the event loop and it would otherwise show along with the new one.
    if (_content) {
        _contentLayout->removeWidget(_content);
        _content->hide();
        _content->deleteLater();
    }
    const TranslateFn& tr = _svc.translate;
    const ThemeData& t = ThemeData::current();
    // During loading _metadata is still empty, so these values rest on the catalogue entry alone.
    const directory_rules::SheetValues v = directory_rules::sheetValues(_in.entry, _metadata, tr);
    _content = new QWidget(_contentLayout->parentWidget());
    auto* cl = new QVBoxLayout(_content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    // Three cases share one size: a spinner during the lookup, the placeholder when there is no
    // cover address, and otherwise the cover. The loading test comes first, so no cover is
    // requested before the lookup ends.
    if (_loadingMetadata) {
        auto* box = new QWidget(_content);
        box->setFixedSize(120, 180);
        auto* bl = new QVBoxLayout(box);
        bl->addWidget(new ProgressSpinner(t.colors.primary, 28, 3, box), 0, Qt::AlignCenter);
        row->addWidget(box, 0, Qt::AlignTop);
    } else if (!v.coverUrl) {
        row->addWidget(catalogueSheetPlaceholder(_content), 0, Qt::AlignTop);
    } else {
        auto* cover = new CachedBookCover(_content);
        cover->setObjectName(QStringLiteral("catalogueSheetCover"));
        cover->setCoverSize(120, 180);
        cover->setFixedSize(120, 180);
        cover->setBorderRadius(8);
        cover->setTitle(BookDisplay::resolveCoverLabel(v.author, v.title));
        auto* loading = new QWidget;
        auto* ll = new QVBoxLayout(loading);
        ll->addWidget(new ProgressSpinner(t.colors.primary, 24, 3, loading), 0, Qt::AlignCenter);
        cover->setPlaceholder(loading);
        // The spinner and the error view are both in place before the address is set below, so
        // either can be shown as soon as loading begins.
        cover->setErrorView(catalogueSheetPlaceholder(cover));
        cover->setCoverUrl(*v.coverUrl);
        row->addWidget(cover, 0, Qt::AlignTop);
    }
    auto* facts = new QVBoxLayout;
    facts->setSpacing(6);
    _title = text_labels::selectable(v.title, _content, {.pixelSize = 20, .weight = QFont::Bold});
    _title->setObjectName(QStringLiteral("catalogueSheetTitle"));
    facts->addWidget(_title);
    // The author may be absent or present but empty; both leave the line out rather than show a
    // blank label.
    if (v.author && !v.author->isEmpty()) facts->addWidget(text_labels::selectable(*v.author, _content, {.pixelSize = 15, .weight = QFont::Normal}));
    if (!v.edition.isEmpty()) facts->addWidget(text_labels::selectable(v.edition, _content, {.pixelSize = 13, .weight = QFont::Normal}));
    auto* isbnRow = new QHBoxLayout;
    isbnRow->setSpacing(0);
    isbnRow->addWidget(text_labels::selectable(QStringLiteral("ISBN: "), _content, {.pixelSize = 13, .weight = QFont::Normal}));
    QLabel* isbn = text_labels::selectable(QString::fromStdString(_in.entry.isbn), _content, {.pixelSize = 13, .weight = QFont::Normal});
    isbn->setObjectName(QStringLiteral("catalogueSheetIsbn"));
    QFont mono = isbn->font();
    mono.setFamily(QStringLiteral("monospace"));
    // The hint makes Qt choose another fixed-width font where no family of that name exists.
    mono.setStyleHint(QFont::Monospace);
    isbn->setFont(mono);
    isbnRow->addWidget(isbn, 1);
    facts->addLayout(isbnRow);
    if (_loadingMetadata) {
        auto* loadingRow = new QHBoxLayout;
        loadingRow->addWidget(new ProgressSpinner(t.colors.primary, 14, 2, _content));
        loadingRow->addWidget(text_labels::selectable(tr(QStringLiteral("catalog_loading_details")), _content, {.pixelSize = 13, .weight = QFont::Normal}), 1);
        facts->addLayout(loadingRow);
    }
    facts->addStretch(1);
    row->addLayout(facts, 1);
    cl->addLayout(row);
    if (!_loadingMetadata) {
        if (!v.summary.isEmpty()) {
            QLabel* summary = text_labels::selectable(v.summary, _content, {.pixelSize = 14, .weight = QFont::Normal});
            summary->setObjectName(QStringLiteral("catalogueSheetSummary"));
            cl->addWidget(summary);
        }
        // Depends on _metadata, not on the summary: a record found without a summary shows neither
        // summary nor note, whereas a lookup that found nothing shows the note.
        if (!_metadata) {
            QLabel* none = text_labels::selectable(tr(QStringLiteral("catalog_details_unavailable")), _content, {.pixelSize = 13, .weight = QFont::Normal});
            none->setObjectName(QStringLiteral("catalogueSheetNoDetails"));
            none->setStyleSheet(style_sheets::ink(t.colors.onSurfaceVariant.name()));
            cl->addWidget(none);
        }
    }
    cl->addStretch(1);
    _contentLayout->addWidget(_content);
}

// Creates the book, then closes the sheet with a success message, or reports the error and
// restores the button for another try. A second call during the wait returns at once because
// _adding is set before the first suspension.
QCoro::Task<> CatalogueBookSheet::addToLibrary() {
    if (_adding || !_svc.catalogue) co_return;
    QPointer<CatalogueBookSheet> self(this);
    _adding = true;
    _add->setEnabled(false);
    _add->setIcon(material_icon::icon(QStringLiteral("hourglass_top"), ThemeData::current().colors.onPrimary, 18));
    const QString isbn = QString::fromStdString(_in.entry.isbn);
    // Copied before the wait, so the caller hears of the new book even when the sheet was closed
    // in the meantime.
    std::function<void(QString)> onAdded = _svc.onAdded;
    std::optional<QString> failure;
    try {
        // Uses the metadata known at the click; if the lookup is still running, the book is made
        // from the entry alone.
        BookChanges book = directory_rules::bookToAdd(_in.entry, _metadata);
        co_await _svc.catalogue->createBook(std::move(book));
        if (onAdded) onAdded(isbn);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (!failure) {
        // Closing may destroy the sheet, so the host and the text are taken first and only these
        // locals are used afterwards. The QPointer covers a host that disappears with it.
        QPointer<QWidget> host = _svc.host;
        const QString done = _svc.translate(QStringLiteral("catalog_added_success"));
        if (_svc.close) _svc.close();
        if (host) AppSnackBar::success(host, done);
        co_return;
    }
    // With no host the message appears on the sheet, which is still open here. Flag, button and
    // icon are then reset together; without clearing _adding, the enabled button would do nothing.
    AppSnackBar::error(_svc.host ? _svc.host.data() : this, *failure);
    _adding = false;
    _add->setEnabled(true);
    _add->setIcon(material_icon::icon(QStringLiteral("add"), ThemeData::current().colors.onPrimary, 18));
}

// Follows the same pattern as addToLibrary(): guard flag, local copies, wait, liveness check. It
// also returns when _borrow is null, since the button exists only when the constructor's
// conditions allowed it.
QCoro::Task<> CatalogueBookSheet::requestBorrow() {
    if (_requesting || !_svc.hub || !_borrow) co_return;
    QPointer<CatalogueBookSheet> self(this);
    _requesting = true;
    _borrow->setEnabled(false);
    _borrow->setIcon(material_icon::icon(QStringLiteral("hourglass_top"), ThemeData::current().colors.primary, 18));
    // Taken out of the members now, because the calls below go on after a wait during which the
    // sheet may have gone.
    HubDirectoryProvider* hub = _svc.hub;
    const QString nodeId = _in.nodeId;
    const QString isbn = QString::fromStdString(_in.entry.isbn);
    const std::optional<QString> title = directory_rules::requestTitle(_in.entry, _metadata);
    std::optional<QString> failure;
    bool paired = false;
    try {
        co_await hub->requests().createBorrowRequest(nodeId, isbn, title);
        // Asked after the request has gone through; the answer selects how the confirmation below
        // is shown.
        paired = co_await hub->follows().isPairedPeer(nodeId);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (!failure) {
        QPointer<QWidget> host = _svc.host;
        const TranslateFn translate = _svc.translate;
        if (_svc.close) _svc.close();
        // The request is already sent at this point; without a host there is simply nowhere to
        // show the confirmation.
        if (!host) co_return;
        // The action captures hub and translate by value and not this, because the user can press
        // it long after the sheet has closed. The widget to open on comes in as its argument.
        borrow_request_sent_snack_bar::showBorrowRequestSentSnackBar(
            host, paired, std::nullopt, translate, hub->shouldInviteContactCard(),
            std::function<void(QWidget*)>([hub, translate](QWidget* root) {
                zone::spawn(contact_card_prompt::showContactCardSheet(root, *hub, translate));
            }));
        co_return;
    }
    AppSnackBar::error(_svc.host ? _svc.host.data() : this,
                       _svc.translate(QStringLiteral("error_sending_request")) + QStringLiteral(": ") + *failure);
    // Clears the flag and restores the look so the request can be sent again. The icon takes the
    // primary colour, matching the Outlined look.
    _requesting = false;
    _borrow->setEnabled(true);
    _borrow->setIcon(material_icon::icon(QStringLiteral("swap_horiz"), ThemeData::current().colors.primary, 18));
}

// Passes the title and author so the contact message can refer to this book. The author comes from
// the metadata alone, so it is absent while the lookup runs or when it found nothing.
void CatalogueBookSheet::openContact() {
    const std::optional<QString> author = _metadata ? _metadata->value(QStringLiteral("author")) : std::nullopt;
    zone::spawn(contact_actions_sheet::showContactActionsSheet(this, _in.contactCard, _in.isPairedPeer,
                                                               ContactMessageContext{_svc.translate, _svc.settings},
                                                               directory_rules::requestTitle(_in.entry, _metadata), author));
}
