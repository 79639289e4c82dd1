/*
 * Lays out the whole acquisition dialog in its constructor: a fixed handle on top, then a
 * scrolling column with the header, the sections supplied by the hooks and the outcome buttons.
 * Clicking an outcome closes the dialog with a shifted result code, which the caller passes to
 * outcomeOf() to get the outcome back. The two main buttons switch between a row and a stack as
 * their box changes width, through placeButtons().
 */
#include "screens/book_details/acquisition_sheet.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include "models/book.h"
#include "screens/book_details/acquisition_link_sections.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace {

// Result codes past the dialog's own.
constexpr int kBase = 100;

}  // namespace

// The hooks are called during construction, with the scrolling content as the parent for the
// widgets they return. The book is read only here, so the dialog keeps no reference to it.
AcquisitionSheet::AcquisitionSheet(const Book& book, bool offerWishlist, TranslateFn translate, QWidget* parent,
                                   const BookActionPrompts::AcquisitionHooks& hooks)
    : QDialog(parent) {
    setObjectName(QStringLiteral("acquisitionSheet"));
    setModal(true);
    setWindowTitle(translate(QStringLiteral("acquire_book_title")));
    setMinimumWidth(320);
    const ThemeData& theme = ThemeData::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 12, 0, 0);
    outer->setSpacing(0);
    auto* handle = new QFrame(this);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(style_sheets::roundedFill(theme.colors.outlineVariant.name(), 2));
    outer->addWidget(handle, 0, Qt::AlignHCenter);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("acquisitionScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, which is what lets the outcome box shrink and
    // grow with the sheet.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the scroll area itself out of the tab order, so Tab moves between the controls inside
    // it.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 8, 20, 20);
    layout->setSpacing(0);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* header = new QHBoxLayout;
    QLabel* title = text_labels::plain(translate(QStringLiteral("acquire_book_title")), content, {.pixelSize = 20, .weight = QFont::Bold});
    title->setObjectName(QStringLiteral("acquisitionTitle"));
    title->setAccessibleDescription(QStringLiteral("heading"));
    header->addWidget(title, 1);
    if (hooks.configureLinks) {
        auto* configure = new QToolButton(content);
        configure->setObjectName(QStringLiteral("acquireConfigureButton"));
        const QString tip = translate(QStringLiteral("book_links_configure"));
        configure->setToolTip(tip);
        configure->setAccessibleName(tip);
        configure->setAutoRaise(true);
        configure->setIcon(material_icon::icon(QStringLiteral("tune"), theme.colors.onSurfaceVariant, 22));
        configure->setIconSize(QSize(22, 22));
        // Copied because the hooks come by reference and may be a default temporary that is gone
        // by the time the button is clicked.
        const std::function<void(QWidget*)> open = hooks.configureLinks;
        connect(configure, &QToolButton::clicked, this, [this, open] { open(this); });
        header->addWidget(configure);
    }
    layout->addLayout(header);
    auto* bookLine = new QLabel(content);
    bookLine->setObjectName(QStringLiteral("acquisitionBookTitle"));
    // Plain text, so a title containing angle brackets is shown as written instead of being read
    // as markup.
    bookLine->setTextFormat(Qt::PlainText);
    bookLine->setStyleSheet(style_sheets::smallInk(theme.colors.onSurfaceVariant.name()));
    // A title wider than 480 pixels ends in an ellipsis; the tooltip holds it in full.
    bookLine->setText(bookLine->fontMetrics().elidedText(book.title(), Qt::ElideRight, 480));
    bookLine->setToolTip(book.title());
    layout->addWidget(bookLine);
    layout->addSpacing(16);

    // The network section is always there; its hook shows who holds the book.
    if (QWidget* section = hooks.network ? hooks.network(book, content) : nullptr) {
        layout->addWidget(section);
    } else {
        // Used when the network hook is unset and also when it returns null, so the sheet still
        // has this heading and an answer beneath it.
        layout->addWidget(acquisition_sheet_parts::sectionTitle(translate(QStringLiteral("wishlist_available_from")), content));
        layout->addSpacing(8);
        QLabel* nobody = text_labels::wrapped(translate(QStringLiteral("acquire_nobody_has_it")), content);
        nobody->setObjectName(QStringLiteral("acquireNobodyHasIt"));
        layout->addWidget(nobody);
    }
    layout->addSpacing(24);
    // An unset hook or a null result adds nothing here, with no placeholder.
    if (QWidget* links = hooks.links ? hooks.links(book, content) : nullptr) layout->addWidget(links);

    layout->addWidget(acquisition_sheet_parts::sectionTitle(translate(QStringLiteral("acquire_once_obtained")), content));
    layout->addSpacing(8);
    _outcomeBox = new QWidget(content);
    _outcomes = new QBoxLayout(QBoxLayout::LeftToRight, _outcomeBox);
    _outcomes->setContentsMargins(0, 0, 0, 0);
    _outcomes->setSpacing(10);
    // A theme may lack the container colours. The fill then becomes the primary colour at 14
    // percent and the text falls back to the ordinary surface ink.
    const QColor tonal = theme.colors.secondaryContainer.value_or(withAlpha(theme.colors.primary, 0.14));
    const QColor onTonal = theme.colors.onSecondaryContainer.value_or(theme.colors.onSurface);
    // Makes one outcome button. The lambda borrows the constructor's locals and is used only
    // within it, while the click handler copies the value it needs later.
    auto outcome = [&](const QString& name, const QString& icon, const QString& key, AcquireOutcome value) {
        auto* b = new QPushButton(material_icon::icon(icon, onTonal, 18), translate(key), _outcomeBox);
        b->setObjectName(name);
        b->setMinimumHeight(48);
        // The row decides the widths: equal halves side by side, the full width stacked.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        b->setStyleSheet(style_sheets::filledButton(tonal, onTonal, {.radius = 24, .paddingV = 8, .paddingH = 16, .weight = 600})
                       + style_sheets::focusRing(theme.colors.primary));
        // The shift by kBase keeps outcomes apart from QDialog's own codes: an outcome whose enum
        // value is 1 closes with 101, whereas Accepted is plain 1.
        connect(b, &QPushButton::clicked, this, [this, value] { done(kBase + int(value)); });
        return b;
    };
    _outcomes->addWidget(outcome(QStringLiteral("acquireBorrowedButton"), QStringLiteral("arrow_downward"),
                                 QStringLiteral("acquire_i_borrowed_it"), AcquireOutcome::borrowed), 1);
    _outcomes->addWidget(outcome(QStringLiteral("acquireBoughtButton"), QStringLiteral("shopping_bag"), QStringLiteral("acquire_i_bought_it"),
                                 AcquireOutcome::bought), 1);
    layout->addWidget(_outcomeBox);
    // The box is laid out after the sheet and can change width without it, for instance when a
    // vertical scroll bar appears, so its own resizes are watched too. The filter is installed
    // once both the box and its layout exist, as placeButtons() uses them unchecked.
    _outcomeBox->installEventFilter(this);
    // Without the offer there is no such button, so the sheet cannot close with the wish list
    // outcome.
    if (offerWishlist) {
        layout->addSpacing(12);
        auto* wish = new QPushButton(material_icon::icon(QStringLiteral("favorite_border"), theme.colors.primary, 18),
                                     translate(QStringLiteral("acquire_add_to_wishlist")), content);
        wish->setObjectName(QStringLiteral("acquireAddToWishlistButton"));
        wish->setMinimumHeight(44);
        wish->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; padding: 8px 12px;"
                                           " font-weight: 600; } QPushButton:focus { border: 2px solid %1; border-radius: 12px; }")
                                .arg(cssColor(theme.colors.primary)));
        connect(wish, &QPushButton::clicked, this, [this] { done(kBase + int(AcquireOutcome::addToWishlist)); });
        layout->addWidget(wish, 0, Qt::AlignLeft);
    }
    layout->addStretch(1);
    // The height follows the content up to 720 pixels: a content hint of 500 gives 540, one of 800
    // gives 720 and the rest scrolls. The width is at least 360.
    resize(std::max(360, sizeHint().width()), std::min(720, content->sizeHint().height() + 40));
    placeButtons();
}

// Reverses the shift used when closing. A dismissed dialog gives Rejected, which is 0, so the
// switch sees -100 and returns no outcome. A new AcquireOutcome value needs its own case here, or
// its button would count as a dismissal.
std::optional<AcquireOutcome> AcquisitionSheet::outcomeOf(int code) {
    switch (code - kBase) {
    case int(AcquireOutcome::addToWishlist): return AcquireOutcome::addToWishlist;
    case int(AcquireOutcome::borrowed): return AcquireOutcome::borrowed;
    case int(AcquireOutcome::bought): return AcquireOutcome::bought;
    default: return std::nullopt;
    }
}

void AcquisitionSheet::placeButtons() {
    // Side by side from 420 pixels of the section's width, else stacked at full width.
    const bool wide = _outcomeBox->width() >= 420;
    _outcomes->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _outcomes->setSpacing(wide ? 10 : 8);
}

bool AcquisitionSheet::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed: it still goes to the base class, and the box handles its resize
    // as usual.
    if (watched == _outcomeBox && event->type() == QEvent::Resize) placeButtons();
    return QDialog::eventFilter(watched, event);
}

void AcquisitionSheet::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeButtons();
}
