/*
 * Holds the found books in a flat list model, paints each row as a card through a delegate, and
 * turns a click or a key press into requestPressed with the row number. buttonRect is the single
 * source of the button's place: painting, hit testing and requestButtonRect go through it, so what
 * is drawn and what reacts stay together. The delegate keeps the pressed row between press and
 * release, and the view passes its signal on, which gives mouse and keyboard one common exit.
 */
#include "screens/network/search/network_search_results.h"

#include <algorithm>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace {

constexpr int kResultCardMarginX = 16;
constexpr int kResultCardMarginY = 4;
constexpr int kResultPadding = 14;
constexpr int kResultButtonHeight = 36;
constexpr int kResultButtonIcon = 18;

// A missing, empty or blank value gives the fallback. The trimming is only for the test: " Dune "
// comes back with its spaces.
QString resultTextOr(const std::optional<QString>& value, const QString& fallback) {
    return value && !value->trimmed().isEmpty() ? *value : fallback;
}

QFont resultFont(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

}  // namespace

NetworkSearchResultsModel::NetworkSearchResultsModel(TranslateFn translate, QObject* parent)
    : QAbstractListModel(parent), _translate(std::move(translate)) {}

// A full reset makes the view drop its old indexes and current row, so a row number from before
// must not be used afterwards.
void NetworkSearchResultsModel::setResults(QList<NetworkSearchResult> results) {
    beginResetModel();
    _results = std::move(results);
    endResetModel();
}

// A valid parent is a row, and rows have no children in a flat list.
int NetworkSearchResultsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_results.size()); }

// An index that is out of range, has a parent or belongs to another model gives an empty value,
// which keeps at() within bounds. The accessible text is put together from the other roles, so it
// carries the same fallbacks as the painted card.
QVariant NetworkSearchResultsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const NetworkSearchResult& r = _results.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case TitleRole: return resultTextOr(r.book.title(), _translate(QStringLiteral("Unknown Title")));
        case AuthorRole: return resultTextOr(r.book.author(), _translate(QStringLiteral("Unknown Author")));
        case LibraryRole: return resultTextOr(r.peerName, _translate(QStringLiteral("Unknown Library")));
        case Qt::AccessibleTextRole:
            return data(index, TitleRole).toString() + QStringLiteral(", ") + data(index, AuthorRole).toString() +
                   QStringLiteral(", ") + data(index, LibraryRole).toString();
        default: return {};
    }
}

NetworkSearchResultDelegate::NetworkSearchResultDelegate(TranslateFn translate, QObject* parent)
    : QStyledItemDelegate(parent), _translate(std::move(translate)) {}

// Works out the full width from the translated label, then falls back to 40 pixels if under 160
// would be left for the text. The 44 matches the book mark and gap that paint puts before the
// title. A label 90 wide makes a button of 90 + 18 + 6 + 28 = 142; a card of 374 leaves exactly
// 160 and keeps the label, a card of 373 leaves 159 and loses it.
QRect NetworkSearchResultDelegate::buttonRect(const QRect& row, const QFont& font) const {
    const QRect card = row.adjusted(kResultCardMarginX, kResultCardMarginY, -kResultCardMarginX, -kResultCardMarginY);
    const QFontMetrics fm(resultFont(font, 13, QFont::DemiBold));
    int width = fm.horizontalAdvance(_translate(QStringLiteral("request_book_btn"))) + kResultButtonIcon + 6 + 2 * 14;
    // A narrow card keeps room for the title: the button shows its mark alone.
    if (card.width() - kResultPadding * 2 - 44 - width < 160) width = kResultButtonHeight + 4;
    return {card.right() - kResultPadding - width, card.center().y() - kResultButtonHeight / 2, width, kResultButtonHeight};
}

// The height is the same for each row, which the view's uniform item sizes depend on.
QSize NetworkSearchResultDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

// Paints background, book mark, three lines of text and then the button, in that order. Both ways
// out must call restore, or the painter's font, pen and render hint would leak into the next row.
void NetworkSearchResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ThemeData& theme = ThemeData::current();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(kResultCardMarginX, kResultCardMarginY, -kResultCardMarginX, -kResultCardMarginY);
    QPainterPath path;
    // The half-pixel inset puts the one-pixel border on pixel centres, so it stays sharp and
    // inside the card.
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), theme.card.radius, theme.card.radius);
    // A fully transparent card colour counts as unset and gives way to the surface colour; the
    // border below follows the same rule.
    painter->fillPath(path, theme.card.color.alpha() > 0 ? theme.card.color : theme.colors.surface);
    const QColor border = theme.card.border.alpha() > 0 ? theme.card.border : theme.colors.outlineVariant;
    painter->setPen(QPen(border, 1));
    painter->drawPath(path);

    const QRect icon(card.left() + kResultPadding, card.center().y() - 16, 32, 32);
    material_icon::paint(*painter, icon, QStringLiteral("book"), theme.colors.primary, 28);

    const QRect button = buttonRect(option.rect, option.font);
    const int textLeft = icon.right() + 12;
    // The floor of 40 keeps the width positive on a very narrow card. Text may then reach under
    // the button, which is painted later and covers it.
    const int textWidth = std::max(40, button.left() - 12 - textLeft);
    const QFont titleFont = resultFont(option.font, 15, QFont::Bold);
    const QFont authorFont = resultFont(option.font, 13);
    const QFont libraryFont = resultFont(option.font, 12, QFont::Medium);
    const QFontMetrics titleFm(titleFont), authorFm(authorFont), libraryFm(libraryFont);
    // The 4 is the two gaps of 2 added to y below, so the three lines are centred as one block:
    // heights of 18, 16 and 15 give 53, and the text starts 26 above the card's centre.
    const int block = titleFm.height() + authorFm.height() + libraryFm.height() + 4;
    int y = card.center().y() - block / 2;
    painter->setFont(titleFont);
    painter->setPen(theme.colors.onSurface);
    painter->drawText(QRect(textLeft, y, textWidth, titleFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleFm.elidedText(index.data(NetworkSearchResultsModel::TitleRole).toString(), Qt::ElideRight, textWidth));
    y += titleFm.height() + 2;
    painter->setFont(authorFont);
    painter->setPen(theme.colors.onSurfaceVariant);
    painter->drawText(QRect(textLeft, y, textWidth, authorFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      authorFm.elidedText(index.data(NetworkSearchResultsModel::AuthorRole).toString(), Qt::ElideRight, textWidth));
    y += authorFm.height() + 2;
    const QRect libraryIcon(textLeft, y, 16, libraryFm.height());
    material_icon::paint(*painter, libraryIcon, QStringLiteral("local_library"), theme.colors.primary, 14);
    painter->setFont(libraryFont);
    painter->setPen(theme.colors.primary);
    // Takes off the 20 pixels by which the library's name is shifted to clear its small icon.
    const int libraryWidth = std::max(0, textWidth - 20);
    painter->drawText(QRect(textLeft + 20, y, libraryWidth, libraryFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      libraryFm.elidedText(index.data(NetworkSearchResultsModel::LibraryRole).toString(), Qt::ElideRight, libraryWidth));

    QPainterPath pill;
    pill.addRoundedRect(QRectF(button), kResultButtonHeight / 2.0, kResultButtonHeight / 2.0);
    QColor fill = theme.colors.primaryContainer.value_or(theme.colors.primary);
    // Ink and fill must come from the same pair: container with its own ink, or primary with
    // onPrimary when the theme has no container colour.
    const QColor ink = theme.colors.primaryContainer ? theme.colors.onPrimaryContainer.value_or(theme.colors.onSurface)
                                                     : theme.colors.onPrimary;
    if (_pressedRow == index.row()) fill = fill.darker(115);
    painter->fillPath(pill, fill);
    // Recognises the short form by its width alone. A button with a label is at least 52 wide even
    // before its text, so it cannot be mistaken for the 40 of the short form.
    const bool compact = button.width() <= kResultButtonHeight + 4;
    // QRect's centre rounds down, and the extra 1 makes up for it: in a button 40 wide the centre
    // is at 19, so the icon starts at 11 and leaves 11 free on both sides.
    const QRect sendIcon = compact ? QRect(button.center().x() - kResultButtonIcon / 2 + 1, button.center().y() - kResultButtonIcon / 2,
                                           kResultButtonIcon, kResultButtonIcon)
                                   : QRect(button.left() + 14, button.center().y() - kResultButtonIcon / 2, kResultButtonIcon, kResultButtonIcon);
    material_icon::paint(*painter, sendIcon, QStringLiteral("send"), ink, kResultButtonIcon);
    if (compact) {
        painter->restore();
        return;
    }
    painter->setFont(resultFont(option.font, 13, QFont::DemiBold));
    painter->setPen(ink);
    painter->drawText(QRect(sendIcon.right() + 6, button.top(), button.right() - sendIcon.right() - 6 - 14, button.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, _translate(QStringLiteral("request_book_btn")));
    painter->restore();
}

// A click needs a left press and a left release on the button of the same row. A press elsewhere
// clears the remembered row, so dragging onto a button and letting go there sends nothing.
// Returning true marks the event as handled; other events are left to the view.
bool NetworkSearchResultDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const bool onButton = buttonRect(option.rect, option.font).contains(mouse->position().toPoint());
    if (event->type() == QEvent::MouseButtonPress) {
        _pressedRow = onButton ? index.row() : -1;
        return onButton;
    }
    const bool clicked = onButton && _pressedRow == index.row();
    // Cleared before the signal goes out, so a slot that runs at once finds no row still marked as
    // pressed.
    _pressedRow = -1;
    // Every press sends one more request: the button never turns off.
    if (clicked) emit requestPressed(index.row());
    return clicked;
}

NetworkSearchResultsView::NetworkSearchResultsView(NetworkSearchResultsModel* model, TranslateFn translate, QWidget* parent)
    : QListView(parent) {
    setObjectName(QStringLiteral("networkSearchResults"));
    setModel(model);
    _delegate = new NetworkSearchResultDelegate(std::move(translate), this);
    setItemDelegate(_delegate);
    // Lets the view measure one row in place of thousands; it holds only while sizeHint gives each
    // row the same height.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    // No row is ever selected, but the view still has a current index, and that is what the keys
    // act on.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(style_sheets::clearListView());
    setSpacing(0);
    connect(_delegate, &NetworkSearchResultDelegate::requestPressed, this, &NetworkSearchResultsView::requestPressed);
}

void NetworkSearchResultsView::keyPressEvent(QKeyEvent* event) {
    // The keyboard's way to the button: Enter or Space on the current card.
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
        emit requestPressed(currentIndex().row());
        event->accept();
        return;
    }
    // Other keys, and Enter or Space without a current card, keep the list's usual handling, such
    // as moving with the arrows.
    QListView::keyPressEvent(event);
}

// Uses the row's visual rectangle and the view's font, the same inputs the delegate gets when
// painting, so the result follows scrolling and resizing.
QRect NetworkSearchResultsView::requestButtonRect(int row) const {
    const QRect rect = visualRect(model()->index(row, 0));
    return _delegate->buttonRect(rect, font());
}
