/*
 * Builds the sheet for one book in a single pass of the constructor: close button, scrolling book
 * details, then the mark and the action buttons. The details take the spare height, so the actions
 * stay below them and do not scroll away. The marks are read while building and are neither kept
 * nor listened to, so an open sheet does not follow later changes. The buttons only emit signals;
 * asking, contacting, recording and closing are left to whoever owns the sheet.
 */
#include "screens/peer_catalogue/peer_book_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screens/peer_catalogue/peer_book_marks.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/book_display.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/sheet_parts.h"
#include "widgets/controls/text_labels.h"

namespace {

QPushButton* peerSheetButton(const QString& icon, const QString& text, bool primary, QWidget* parent) {
    const ThemeData& t = ThemeData::current();
    auto* b = new QPushButton(text, parent);
    b->setMinimumHeight(40);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Themes without a secondary container get a lighter shade of the primary colour for the
    // non-primary buttons.
    QColor tonal = t.colors.secondaryContainer.value_or(t.colors.primary.lighter(170));
    // One foreground serves both the icon and the text, so the two cannot drift apart.
    const QColor fg = primary ? t.colors.onPrimary : t.colors.onSecondaryContainer.value_or(t.colors.onSurface);
    b->setIcon(material_icon::icon(icon, fg, 18));
    // A radius of 20 is half the minimum height of 40, which makes the ends of the button round.
    b->setStyleSheet(style_sheets::filledButton((primary ? t.colors.primary : tonal).name(), fg.name(), {.radius = 20, .paddingV = 8, .paddingH = 16})
                   + style_sheets::disabledFill(withAlpha(t.colors.onSurface, 0.12), withAlpha(t.colors.onSurface, 0.45))
                   + style_sheets::focusRing(t.colors.onSurface.name()));
    return b;
}

}  // namespace

PeerBookSheet::PeerBookSheet(Book book, const PeerBookMarks& marks, Options options, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _book(std::move(book)), _height(options.height) {
    setObjectName(QStringLiteral("peerBookSheet"));
    const ThemeData& t = ThemeData::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(8);

    // Handle and close.
    _close = sheet_parts::addHandleAndClose(column, this, QStringLiteral("peerSheetClose"), translate(QStringLiteral("close")));
    connect(_close, &QPushButton::clicked, this, &PeerBookSheet::closeRequested);

    // The book.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so long texts wrap and the sheet scrolls only
    // downwards; with the horizontal bar off, anything wider would have no bar to reach it.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the scroll area itself out of the Tab order.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The sheet's own colour shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, #peerSheetContent { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("peerSheetContent"));
    content->setAutoFillBackground(false);
    auto* cl = new QVBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* cover = new CachedBookCover(content);
    cover->setObjectName(QStringLiteral("peerSheetCover"));
    cover->setCoverSize(120, 180);
    cover->setFixedSize(120, 180);
    cover->setUsePeerCache(true);
    cover->setBorderRadius(6);
    cover->setTitle(BookDisplay::coverLabelOf(translate, _book));
    cover->setCoverUrl(options.coverUrl.value_or(QString()));
    // A tap in any other state does nothing. The sheet does not reload the cover itself, it only
    // reports the wish. The callback is handed to the very cover it points to, which is a child of
    // this sheet.
    cover->setOnTap([this, cover] {
        if (cover->state() == CoverImageStore::State::Failed) emit coverRetryRequested();
    });
    row->addWidget(cover, 0, Qt::AlignTop);
    auto* facts = new QVBoxLayout;
    facts->setSpacing(6);
    QLabel* title = text_labels::selectable(BookDisplay::titleOf(translate, _book), content, {.pixelSize = 20, .weight = QFont::DemiBold});
    title->setObjectName(QStringLiteral("peerSheetTitle"));
    facts->addWidget(title);
    // An absent author and an empty one are treated alike: the line is left out, with no
    // placeholder. Publisher, ISBN and summary follow the same rule.
    if (_book.author() && !_book.author()->isEmpty()) facts->addWidget(text_labels::selectable(*_book.author(), content, {.pixelSize = 15, .weight = QFont::Normal}));
    // Collecting the parts first keeps the separator out when one is missing: a publisher "Press"
    // and the year 1998 give "Press - 1998", the year alone gives "1998", and neither gives no
    // line.
    QStringList edition;
    if (_book.publisher() && !_book.publisher()->isEmpty()) edition << *_book.publisher();
    if (_book.publicationYear()) edition << QString::number(*_book.publicationYear());
    if (!edition.isEmpty()) facts->addWidget(text_labels::selectable(edition.join(QStringLiteral(" - ")), content, {.pixelSize = 13, .weight = QFont::Normal}));
    if (_book.isbn() && !_book.isbn()->isEmpty()) {
        QLabel* isbn = text_labels::selectable(QStringLiteral("ISBN: ") + *_book.isbn(), content, {.pixelSize = 13, .weight = QFont::Normal});
        isbn->setObjectName(QStringLiteral("peerSheetIsbn"));
        facts->addWidget(isbn);
    }
    // Pushes the facts to the top when they are shorter than the 180 pixel cover beside them.
    facts->addStretch(1);
    row->addLayout(facts, 1);
    cl->addLayout(row);
    if (const std::optional<QString> summary = _book.summary(); summary && !summary->isEmpty()) {
        cl->addWidget(text_labels::selectable(*summary, content, {.pixelSize = 14, .weight = QFont::Normal}));
    }
    // Keeps a short description at the top instead of spreading it over the height.
    cl->addStretch(1);
    scroll->setWidget(content);
    // The only stretched item of the column, so it absorbs the height that the handle and the
    // actions leave over.
    column->addWidget(scroll, 1);

    // The actions.
    const bool reachable = options.card && (!options.card->email().isEmpty() || !options.card->phone().isEmpty());
    // With no borrowing, no contact details and no core there is nothing to offer, so the mark row
    // is skipped too. The three action buttons stay null and markText() stays empty.
    if (!options.canBorrowBooks && !reachable && !marks.coreAvailable()) return;
    if (const std::optional<LibraryMark> m = marks.libraryMark(_book)) {
        const LibraryMarkLook look = libraryMarkLook(*m);
        auto* markRow = new QHBoxLayout;
        auto* icon = new QLabel(this);
        icon->setPixmap(material_icon::pixmap(look.icon, t.colors.primary, 18, devicePixelRatioF()));
        markRow->addWidget(icon);
        _mark = new QLabel(translate(look.labelKey), this);
        _mark->setObjectName(QStringLiteral("peerSheetMark"));
        markRow->addWidget(_mark, 1);
        column->addLayout(markRow);
    }
    // Read once and used twice: it enables the borrow button and decides below whether contacting
    // becomes the main action.
    const bool borrowable = marks.canBorrow(_book);
    if (options.canBorrowBooks) {
        _borrow = peerSheetButton(marks.sheetBorrowIcon(_book), translate(marks.sheetBorrowLabel(_book)), true, this);
        _borrow->setObjectName(QStringLiteral("peerSheetBorrow"));
        // A book that cannot be borrowed keeps its button, disabled, with the icon and label the
        // marks choose for it.
        _borrow->setEnabled(borrowable);
        connect(_borrow, &QPushButton::clicked, this, &PeerBookSheet::borrowRequested);
        column->addWidget(_borrow);
    }
    if (reachable) {
        // Contact takes the primary colours only when borrowing is not possible. With the module
        // on and a borrowable book it is tonal under the primary borrow button; with the module
        // off, or the book not borrowable, it becomes the primary one.
        _contact = peerSheetButton(QStringLiteral("contact_mail"), translate(QStringLiteral("contact_cta")),
                             !options.canBorrowBooks || !borrowable, this);
        _contact->setObjectName(QStringLiteral("peerSheetContact"));
        connect(_contact, &QPushButton::clicked, this, &PeerBookSheet::contactRequested);
        column->addWidget(_contact);
    }
    if (marks.coreAvailable()) {
        const bool read = marks.isReadByMe(_book);
        // Tonal in both states. Once the book is read the button is disabled and shows the done
        // label, so a read mark cannot be taken back from here.
        _read = peerSheetButton(read ? QStringLiteral("done_all") : QStringLiteral("check"),
                          translate(read ? QStringLiteral("read_it_done") : QStringLiteral("read_it_cta")), false, this);
        _read->setObjectName(QStringLiteral("peerSheetRead"));
        _read->setEnabled(!read);
        connect(_read, &QPushButton::clicked, this, &PeerBookSheet::readRequested);
        column->addWidget(_read);
    }
}

QString PeerBookSheet::markText() const { return _mark ? _mark->text() : QString(); }

// The width is a fixed preference; the height is the one given in the options and does not change
// afterwards.
QSize PeerBookSheet::sizeHint() const { return {560, _height}; }
