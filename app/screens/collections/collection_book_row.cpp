/*
 * Turns one book into a row of widgets, and stacks such rows in a list whose order the user can
 * change. A row reads its book and the theme once, while it is built, so a changed book needs a
 * new row. Clicks, swipes, keys and menu choices end in the callbacks of the row's Actions; the
 * row does not alter its book itself. The list puts an event filter on each handle, follows the
 * drag there, and emits moveRequested without reordering its own rows. The answer to such a
 * request is a fresh set of rows through setRows, which also resets the drag.
 */
#include "screens/collections/collection_book_row.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "screens/collections/collection_detail_rules.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/status_colors.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/text_labels.h"
#include "widgets/shell/action_card.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"
#include "widgets/book_views/not_owned_treatment.h"
#include "widgets/book_views/volume_badge.h"

namespace {

// The label lets mouse events through, so a press on it reaches the row and can start a click or a
// swipe.
QLabel* collectionRowLabel(const QString& text, QWidget* parent) {
    QLabel* l = text_labels::plain(text, parent);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

QString collectionRowElided(const QString& text, const QFont& font, int width) {
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

// A line of text cut with an ellipsis to the width it is given, in at most `lines` lines.
class CollectionRowText final : public QLabel {
public:
    // Starts with an ordinary QLabel and takes over its text and height: refit decides both, here
    // and again whenever the font or the width changes.
    CollectionRowText(QString text, int lines, QWidget* parent) : QLabel(parent), _full(std::move(text)), _lines(lines) {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Ignored lets the layout squeeze or stretch the label whatever its text asks for;
        // otherwise a long title would widen the row instead of being cut. The height is Fixed
        // because refit sets it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(0);
        refit();
    }
protected:
    // Callers set the font after construction, so the line breaks and the height worked out in the
    // constructor are stale by then and are done again.
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange) refit();
    }
    // The layout settles the width after construction; each new width can change where the text
    // breaks and so how tall the label is.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    // Cuts the full text to the present width, shows the result, and fixes the height to the
    // number of lines really used.
    void refit() {
        // At least 40 pixels are assumed, so a label that has been squeezed to almost nothing is
        // still measured against a usable width.
        const int w = std::max(40, width());
        QStringList shown = _lines == 1 ? QStringList{collectionRowElided(_full, font(), w)} : wrapToLines(_full, font(), w, _lines);
        // Empty lines are dropped so that they add no height; for an empty text the list ends up
        // empty and the height below still counts one line.
        shown.removeAll(QString());
        const QString text = shown.join(QLatin1Char('\n'));
        // Setting a label's text asks for a new layout. Skipping it when nothing changed avoids
        // needless layout passes, as this runs on every resize.
        if (text != QLabel::text()) QLabel::setText(text);
        // With a line spacing of 16, two lines give 2 * 16 + 2 = 34 pixels and one line, or none,
        // gives 18.
        setFixedHeight(fontMetrics().lineSpacing() * int(std::max<qsizetype>(1, shown.size())) + 2);
    }

    // The uncut text. QLabel::text() holds only what fitted last time, so a wider label could not
    // get its lost words back from it.
    QString _full;
    int _lines;
};

}  // namespace

// Builds the whole row in one pass, from left to right. The book and the actions are moved into
// the members, so the body must read _book and _actions, not the emptied parameters. Parts that do
// not apply (handle, volume badge, ownership badge, publisher, chip) are not created and their
// pointers stay null, which callers of the accessors have to check.
CollectionBookRow::CollectionBookRow(CollectionBook book, bool series, std::optional<BookStatus> status, Actions actions,
                                     const TranslateFn& translate, QWidget* parent)
    : QFrame(parent), _book(std::move(book)), _actions(std::move(actions)) {
    setObjectName(QStringLiteral("collection_book_") + _book.bookId());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_book.title());
    const ThemeData& theme = ThemeData::current();
    // A theme may leave the card colour unset; the surface colour then stands in.
    const QColor card = theme.card.color.isValid() ? theme.card.color : theme.colors.surface;
    setStyleSheet(QStringLiteral("CollectionBookRow { background: %1; border: 1px solid %2; border-radius: 12px; }"
                                 "CollectionBookRow:focus { border: 2px solid %3; }")
                      .arg(cssColor(card), cssColor(theme.colors.outlineVariant), cssColor(theme.colors.primary)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(series ? 4 : 12, 10, 6, 10);
    row->setSpacing(10);

    // The handle gets no click connection here. It works only through CollectionBookList, which
    // filters its mouse and key events once the row is passed to setRows.
    if (series) {
        _handle = new QToolButton(this);
        _handle->setObjectName(QStringLiteral("collectionRowHandle"));
        _handle->setIcon(material_icon::icon(QStringLiteral("drag_indicator"), theme.colors.onSurfaceVariant, 20));
        _handle->setIconSize(QSize(20, 20));
        _handle->setToolTip(translate(QStringLiteral("series_reorder_handle")));
        _handle->setAccessibleName(translate(QStringLiteral("series_reorder_handle")));
        _handle->setCursor(Qt::OpenHandCursor);
        _handle->setFocusPolicy(Qt::StrongFocus);
        _handle->setAutoRaise(true);
        _handle->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 6px; padding: 4px 2px; }"
                                              "QToolButton:focus { border: 2px solid %1; }")
                                   .arg(cssColor(theme.colors.primary)));
        row->addWidget(_handle, 0, Qt::AlignVCenter);
    }

    // The cover block, with the badges over its corners.
    // Room around the cover for the badges over its corners.
    constexpr int inset = 4;
    // The block has no layout: the cover and badges are placed by hand. With the 4 pixel inset on
    // each side it measures 48 + 8 = 56 by 72 + 8 = 80.
    auto* block = new QWidget(this);
    block->setFixedSize(kCoverWidth + 2 * inset, kCoverHeight + 2 * inset);
    auto* cover = new CachedBookCover;
    cover->setCoverUrl(_book.coverUrl().value_or(QString()));
    cover->setCoverSize(kCoverWidth, kCoverHeight);
    cover->setFit(Qt::KeepAspectRatioByExpanding);
    cover->setBorderRadius(6);
    cover->setUsePeerCache(false);
    cover->setFixedSize(kCoverWidth, kCoverHeight);
    // Neither the cover nor its treatment takes the mouse, so pressing the cover counts as
    // pressing the row.
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    const OwnershipMark mark = _book.isOwned() ? OwnershipMark::none : OwnershipMark::notOwned;
    auto* treated = new OwnershipCoverTreatment(mark, cover, block);
    treated->setGeometry(inset, inset, kCoverWidth, kCoverHeight);
    treated->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (series) {
        // The callback is looked up in _actions at the time it is called, so an empty editVolume
        // simply does nothing.
        auto* badge = new VolumeBadge(_book.volumeNumber(), [this] { if (_actions.editVolume) _actions.editVolume(); }, translate, block);
        badge->setObjectName(QStringLiteral("collectionVolumeBadge"));
        badge->move(0, 0);
        badge->raise();
        _volumeBadge = badge;
    }
    if (!_book.isOwned()) {
        auto* owned = new OwnershipBadge(OwnershipMark::notOwned, 11, translate, block);
        owned->setObjectName(QStringLiteral("collectionOwnershipBadge"));
        // No layout sizes this badge, so it must take its own size first; the next step needs the
        // real width to put its right edge on the block's right edge.
        owned->adjustSize();
        owned->move(block->width() - owned->width(), 0);
        owned->raise();
        _ownershipBadge = owned;
    }
    row->addWidget(block, 0, Qt::AlignVCenter);

    // The lines.
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* title = new CollectionRowText(_book.title(), 2, this);
    title->setObjectName(QStringLiteral("collectionRowTitle"));
    QFont tf = title->font();
    tf.setWeight(QFont::Bold);
    title->setFont(tf);
    title->setStyleSheet(style_sheets::ink(_book.isOwned() ? theme.colors.onSurface : theme.colors.onSurfaceVariant));
    column->addWidget(title);
    const QString grey = cssColor(theme.colors.onSurfaceVariant);
    QFont small = font();
    small.setPixelSize(12);
    // An author can be absent or present but empty; both leave the line out, so no blank line
    // opens between title and publisher.
    if (_book.author() && !_book.author()->isEmpty()) {
        auto* author = new CollectionRowText(*_book.author(), 1, this);
        author->setObjectName(QStringLiteral("collectionRowAuthor"));
        author->setFont(small);
        author->setStyleSheet(style_sheets::ink(grey));
        column->addWidget(author);
    }
    // The helper returns nothing when there is no line to show; _publisher then stays null.
    if (const std::optional<QString> line = collection_detail_rules::publisherLine(_book.publisher(), _book.publicationYear())) {
        _publisher = new CollectionRowText(*line, 1, this);
        _publisher->setObjectName(QStringLiteral("collectionRowPublisher"));
        _publisher->setFont(small);
        _publisher->setStyleSheet(style_sheets::ink(grey));
        column->addWidget(_publisher);
    }
    if (status) {
        // The pill's colours are worked out against what lies behind it. A translucent card gives
        // no definite colour for that, so the opaque case uses the card and the other uses the
        // surface.
        const QColor background = card.alpha() == 255 ? card : theme.colors.surface;
        const status_colors::Pill pill = status_colors::pill(status->color().darker(140), background);
        _chip = collectionRowLabel(QString(), this);
        _chip->setObjectName(QStringLiteral("collectionRowStatus"));
        _chip->setTextFormat(Qt::RichText);
        // An icon name without a glyph gives an empty string, and the chip then shows its label
        // alone.
        const QString glyph = material_icon::hasGlyph(status->icon()) ? material_icon::glyph(status->icon()) : QString();
        // The chip is rich text because glyph and label need different fonts. Both are escaped, or
        // a label such as "A < B" would be read as markup. Passing all values in one arg call also
        // keeps a "%1" inside a label from being replaced.
        _chip->setText(QStringLiteral("<span style=\"font-family:'%1'; font-size:12px;\">%2</span>&nbsp;%3")
                           .arg(material_icon::font(12).family(), glyph.toHtmlEscaped(), status->label().toHtmlEscaped()));
        QFont chipFont = small;
        chipFont.setPixelSize(11);
        _chip->setFont(chipFont);
        _chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 1px 8px; }")
                                 .arg(cssColor(pill.ink), cssColor(pill.fill)));
        // Without this, a screen reader would be given the chip's markup and its icon character
        // instead of the plain label.
        _chip->setAccessibleName(status->label());
        auto* chipRow = new QHBoxLayout;
        chipRow->setContentsMargins(0, 3, 0, 0);
        chipRow->addWidget(_chip);
        // The stretch takes the spare width, so the chip's fill hugs its label instead of running
        // across the column.
        chipRow->addStretch(1);
        column->addLayout(chipRow);
    }
    // Spare height collects below the lines and keeps them together at the top of the row.
    column->addStretch(1);
    row->addLayout(column, 1);

    // The owned pill: green when owned, the wanted colours otherwise.
    const ownership_badge::Colors wanted = ownership_badge::colorsFor(theme);
    _pill = new QToolButton(this);
    _pill->setObjectName(QStringLiteral("collectionOwnedPill"));
    // The pill names the state the book is in now, while the menu entry below names the opposite
    // one. Both run the same toggleOwned action.
    const QString pillKey = _book.isOwned() ? QStringLiteral("status_owned") : QStringLiteral("status_wanted");
    _pill->setToolTip(translate(pillKey));
    _pill->setAccessibleName(translate(pillKey));
    const QColor pillInk = _book.isOwned() ? status_colors::icon(material_palette::kGreen.darker(130), card.alpha() == 255 ? card : theme.colors.surface)
                                           : wanted.icon;
    const QColor pillFill = _book.isOwned() ? withAlpha(material_palette::kGreen, 0.18) : wanted.fill;
    _pill->setIcon(material_icon::icon(_book.isOwned() ? QStringLiteral("check_circle") : QStringLiteral("bookmark_add"), pillInk, 20));
    _pill->setIconSize(QSize(20, 20));
    // A 36 pixel square with a corner radius of 18 comes out as a circle.
    _pill->setFixedSize(36, 36);
    _pill->setFocusPolicy(Qt::StrongFocus);
    _pill->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 18px; }"
                                        "QToolButton:focus { border: 2px solid %2; }")
                             .arg(cssColor(pillFill), cssColor(theme.colors.primary)));
    // Only the action is called: the pill keeps its look until the row is replaced by one built
    // from the changed book.
    connect(_pill, &QToolButton::clicked, this, [this] { if (_actions.toggleOwned) _actions.toggleOwned(); });
    row->addWidget(_pill, 0, Qt::AlignVCenter);

    // The menu: the state the book would change to, and removal.
    _menu = new QToolButton(this);
    _menu->setObjectName(QStringLiteral("collectionRowMenu"));
    _menu->setIcon(material_icon::icon(QStringLiteral("more_vert"), theme.colors.onSurfaceVariant, 20));
    _menu->setToolTip(translate(QStringLiteral("tooltip_open_menu")));
    _menu->setAccessibleName(translate(QStringLiteral("tooltip_open_menu")));
    _menu->setAutoRaise(true);
    _menu->setPopupMode(QToolButton::InstantPopup);
    _menu->setStyleSheet(style_sheets::noMenuIndicator());
    _menu->setFocusPolicy(Qt::StrongFocus);
    // QToolButton::setMenu does not take ownership, so the button is made the parent to have the
    // menu deleted with it.
    auto* menu = new QMenu(_menu);
    menu->setObjectName(QStringLiteral("collectionRowMenuPopup"));
    QAction* toggle = _book.isOwned()
                          ? menu->addAction(material_icon::icon(QStringLiteral("bookmark_add"), wanted.icon, 18), translate(QStringLiteral("status_wanted")))
                          : menu->addAction(material_icon::icon(QStringLiteral("check_circle"), material_palette::kGreen, 18), translate(QStringLiteral("status_owned")));
    toggle->setObjectName(QStringLiteral("toggle"));
    QAction* remove = menu->addAction(material_icon::icon(QStringLiteral("remove_circle_outline"), theme.colors.error, 18),
                                      translate(QStringLiteral("remove_from_collection")));
    remove->setObjectName(QStringLiteral("remove"));
    connect(toggle, &QAction::triggered, this, [this] { if (_actions.toggleOwned) _actions.toggleOwned(); });
    connect(remove, &QAction::triggered, this, [this] { if (_actions.remove) _actions.remove(); });
    _menu->setMenu(menu);
    row->addWidget(_menu, 0, Qt::AlignVCenter);
    setMinimumHeight(kCoverHeight + 20);
}

// Notes where a left press began and clears the last swipe; the move and release handlers measure
// from this point. The handle, pill and menu button handle their own left presses, so those do not
// start a swipe.
void CollectionBookRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        _pressed = true;
        _pressAt = event->position().toPoint();
        _swipe = 0;
    }
    QFrame::mousePressEvent(event);
}

void CollectionBookRow::mouseMoveEvent(QMouseEvent* event) {
    if (_pressed) {
        const QPoint d = event->position().toPoint() - _pressAt;
        // Counts only movement to the left that is larger than the vertical part. A move of (-50,
        // 20) gives 50, while (-20, 50) and (30, 0) give 0. It is taken afresh from the press
        // point each time, so moving back shrinks the swipe and can cancel it.
        const int swipe = d.x() < 0 && -d.x() > std::abs(d.y()) ? -d.x() : 0;
        if (swipe != _swipe) {
            _swipe = swipe;
            update();
        }
    }
    QFrame::mouseMoveEvent(event);
}

// Decides what the gesture meant. In a row 400 pixels wide the limit is 400 * 0.35 = 140: a swipe
// of 140 or more asks for removal, one shorter than the platform's drag distance can open the
// book, and one in between does nothing.
void CollectionBookRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && _pressed) {
        _pressed = false;
        // The distance is copied and the state reset before a callback runs, so the band is
        // already due to vanish if the callback opens a dialog or replaces the rows.
        const int swipe = _swipe;
        _swipe = 0;
        update();
        if (swipe >= width() * kSwipeShare) {
            // The row stays until the removal is confirmed.
            if (_actions.remove) _actions.remove();
            return;
        }
        // The pointer must still be inside the row, so a press can be taken back by leaving the
        // row before letting go.
        if (swipe < QApplication::startDragDistance() && rect().contains(event->position().toPoint()) && _actions.open) {
            _actions.open();
            return;
        }
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void CollectionBookRow::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    // The band is painted on the row's own surface, and child widgets are drawn over it.
    if (_swipe <= 0) return;
    // The removal showing from the end as the row is swiped.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pointer may travel further than the row is wide; the band stops at the full width.
    const int w = std::min(_swipe, width());
    const QRectF band(width() - w, 0, w, height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeData::current().colors.error);
    painter.drawRoundedRect(band.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // The icon spans from 36 to 12 pixels before the right edge, so it waits until the band is
    // wide enough to hold it. With a swipe of 60 in a 400 pixel row the band covers 340 to 400 and
    // the icon 364 to 388.
    if (w > 40) material_icon::paint(painter, QRectF(width() - 36, height() / 2.0 - 12, 24, 24), QStringLiteral("delete"), Qt::white, 24);
}

// Keys whose action is not set fall through to the base class, as do all other keys, so a parent
// still gets a chance to use them.
void CollectionBookRow::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && _actions.open) {
        _actions.open();
        return;
    }
    if (event->key() == Qt::Key_Delete && _actions.remove) {
        _actions.remove();
        return;
    }
    QFrame::keyPressEvent(event);
}

// ---- CollectionBookList

CollectionBookList::CollectionBookList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("collectionBookList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(8);
    // The mark is a child but stays out of the layout. That lets showGap place it freely between
    // rows, and setRows can empty the layout without deleting it.
    _dropMark = new QWidget(this);
    _dropMark->setObjectName(QStringLiteral("collectionDropMark"));
    _dropMark->setAttribute(Qt::WA_TransparentForMouseEvents);
    _dropMark->setStyleSheet(style_sheets::roundedFill(ThemeData::current().colors.primary.name(), 1));
    _dropMark->hide();
}

// Replaces all rows. The old ones are deleted, so `rows` must hold newly built rows and none that
// the list is showing already. The new rows become children of the list.
void CollectionBookList::setRows(const QList<CollectionBookRow*>& rows, int bottomSpace) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deletion waits for the event loop, because this call may come from within a callback
            // of one of these very rows. Hiding them first takes them off the screen at once.
            w->deleteLater();
        }
        // Deleting a layout item does not delete its widget. The spacing and stretch items from
        // the last call have no widget and need only this.
        delete item;
    }
    _rows = rows;
    // An unfinished drag would otherwise keep a pointer to a row that is about to be deleted.
    _dragged = nullptr;
    _dragging = false;
    for (CollectionBookRow* row : _rows) {
        row->setParent(this);
        layout->addWidget(row);
        // Setting a new parent hides a widget, and children added to a list already on screen do
        // not appear by themselves.
        row->show();
        // Rows built outside series mode have no handle and therefore cannot be moved.
        if (row->handle()) row->handle()->installEventFilter(this);
    }
    layout->addSpacing(bottomSpace);
    // Keeps a short list at the top instead of spreading its rows over the height.
    layout->addStretch(1);
    // The new rows were added above the mark in stacking order, so it is brought to the front
    // again.
    _dropMark->raise();
}

// Counts the rows whose middle lies above `y`. With three rows of height 100 starting at 8 and 8
// apart, the middles are 57, 165 and 273: y = 20 gives 0, 170 gives 2 and 300 gives 3, the gap
// after the last row.
int CollectionBookList::gapAt(int y) const {
    int gap = 0;
    for (CollectionBookRow* row : _rows) {
        if (y > row->geometry().center().y()) ++gap;
    }
    return gap;
}

// Shows the mark in the given gap; a negative gap, or a list without rows, hides it.
void CollectionBookList::showGap(int gap) {
    if (gap < 0 || _rows.isEmpty()) {
        _dropMark->hide();
        return;
    }
    // Puts the 3 pixel mark about midway in the 8 pixel space above the row that follows the gap.
    // The last gap has no such row and is measured from the bottom of the last one.
    const int y = gap < _rows.size() ? _rows[gap]->geometry().top() - 5 : _rows.last()->geometry().bottom() + 3;
    const QRect first = _rows.first()->geometry();
    _dropMark->setGeometry(first.left(), y, first.width(), 3);
    _dropMark->show();
    _dropMark->raise();
}

// Handles dragging and key moves for the handles. Returning true keeps the event from the button
// itself; a case that breaks out passes it on to the base class and so to the button.
bool CollectionBookList::eventFilter(QObject* watched, QEvent* event) {
    CollectionBookRow* row = nullptr;
    for (CollectionBookRow* r : _rows) {
        if (r->handle() == watched) row = r;
    }
    if (!row) return QWidget::eventFilter(watched, event);
    const int index = int(_rows.indexOf(row));
    // The list is the timer's context object, so the request is dropped if the list is destroyed
    // before the timer fires.
    const auto request = [this](int from, int to) {
        // After this event: the move rebuilds the rows, this handle included.
        QTimer::singleShot(0, this, [this, from, to] { emit moveRequested(from, to); });
    };
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) break;
            _dragged = row;
            _dragging = false;
            // Kept in global coordinates, as the later moves are read that way too and then mapped
            // into the list.
            _pressAt = e->globalPosition().toPoint();
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (_dragged != row) break;
            const QPoint global = e->globalPosition().toPoint();
            // Small movements are swallowed without starting a drag. Once one has begun, returning
            // close to the press point does not end it.
            if (!_dragging && (global - _pressAt).manhattanLength() < QApplication::startDragDistance()) return true;
            _dragging = true;
            row->handle()->setCursor(Qt::ClosedHandCursor);
            showGap(gapAt(mapFromGlobal(global).y()));
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton || _dragged != row) break;
            // The flag is read before the reset, since a plain click on the handle must not ask
            // for a move.
            const bool dragged = _dragging;
            _dragged = nullptr;
            _dragging = false;
            row->handle()->setCursor(Qt::OpenHandCursor);
            showGap(-1);
            // `to` is a gap counted with the dragged row still in place: moving row 1 to gap 3
            // puts it behind row 2. Gaps 1 and 2 both mean its present place, and they are
            // reported as well.
            if (dragged) request(index, gapAt(mapFromGlobal(e->globalPosition().toPoint()).y()));
            return true;
        }
        case QEvent::KeyPress: {
            auto* e = static_cast<QKeyEvent*>(event);
            int to = -1;
            if (e->key() == Qt::Key_Up && index > 0) to = index - 1;
            // The gap just below a row is index + 1 and would leave it where it is, so moving down
            // one place takes index + 2. For row 1 that is gap 3, behind row 2.
            if (e->key() == Qt::Key_Down && index < _rows.size() - 1) to = index + 2;
            // At the ends of the list, and for other keys, nothing is requested and the event goes
            // on.
            if (to < 0) break;
            request(index, to);
            return true;
        }
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}
