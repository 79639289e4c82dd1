/*
 * Shows one note as a focusable card and turns mouse and keyboard input into the callbacks it was
 * given. The tile changes no note itself: editing and deleting are handed to Actions, and its
 * labels are filled once in the constructor, so a changed note needs a new tile. The delete button
 * and the Delete key both go through requestDelete(), which may wait for a confirmation and must
 * not rely on the tile still existing afterwards.
 */
#include "screens/notes/book_note_tile.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "utils/note_relative_date.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

BookNoteTile::BookNoteTile(BookNote note, Actions actions, const TranslateFn& translate, QWidget* parent)
    : QFrame(parent), _note(std::move(note)), _actions(std::move(actions)) {
    setObjectName(QStringLiteral("bookNoteTile-%1").arg(_note.id()));
    setProperty("noteId", _note.id());
    setAccessibleName(_note.content());
    // Focus by Tab and by click; without it keyPressEvent() would get no keys.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    const ThemeData& theme = ThemeData::current();
    QColor border = theme.colors.outlineVariant;
    border.setAlphaF(0.5);
    QColor focus = theme.colors.primary;
    // The selector names the class, so the frame is not drawn around the child labels too. HexArgb
    // keeps the alpha, which the half-transparent border needs.
    setStyleSheet(QStringLiteral("BookNoteTile { background: %1; border: 1px solid %2; border-radius: 12px; }"
                                 "BookNoteTile:focus { border: 2px solid %3; }")
                      .arg(theme.colors.surface.name(QColor::HexArgb), border.name(QColor::HexArgb), focus.name(QColor::HexArgb)));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 4, 12);
    row->setSpacing(8);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    QLabel* text = text_labels::wrapped(_note.content(), this);
    text->setObjectName(QStringLiteral("noteText"));
    text->setFont(theme.text.bodyMedium.font(theme.fontFamily));
    text->setStyleSheet(style_sheets::inkOnClearBorderless(theme.colors.onSurface.name()));
    column->addWidget(text);

    QColor faded = theme.colors.onSurface;
    faded.setAlphaF(0.55);
    const QString fadedCss = QStringLiteral("color: %1; background: transparent; border: none;").arg(faded.name(QColor::HexArgb));
    QFont small = theme.text.bodySmall.font(theme.fontFamily);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(4);
    // The page is optional. Without one, the bookmark, the number and the gap are all left out and
    // the date starts the line.
    if (_note.page()) {
        auto* mark = new QLabel(this);
        mark->setPixmap(material_icon::pixmap(QStringLiteral("bookmark_border"), faded, 14));
        mark->setStyleSheet(fadedCss);
        meta->addWidget(mark);
        auto* page = new QLabel(QStringLiteral("p. ") + QString::number(*_note.page()), this);
        page->setObjectName(QStringLiteral("notePage"));
        page->setFont(small);
        page->setStyleSheet(fadedCss);
        meta->addWidget(page);
        meta->addSpacing(8);
    }
    auto* date = new QLabel(dateText(), this);
    date->setObjectName(QStringLiteral("noteDate"));
    date->setFont(small);
    date->setStyleSheet(fadedCss);
    meta->addWidget(date);
    meta->addStretch(1);
    column->addLayout(meta);
    row->addLayout(column, 1);

    _delete = new QToolButton(this);
    _delete->setObjectName(QStringLiteral("deleteNoteButton"));
    _delete->setAutoRaise(true);
    _delete->setCursor(Qt::PointingHandCursor);
    _delete->setIcon(material_icon::icon(QStringLiteral("delete_outline"), theme.colors.error, 20));
    _delete->setIconSize(QSize(20, 20));
    _delete->setToolTip(translate(QStringLiteral("delete_note_confirm")));
    _delete->setAccessibleName(translate(QStringLiteral("delete")));
    row->addWidget(_delete, 0, Qt::AlignTop);
    connect(_delete, &QToolButton::clicked, this, [this] { zone::spawn(requestDelete()); });
}

// Measures the note's age against the supplied clock, or the system clock when none is set, so a
// caller can fix the present moment.
QString BookNoteTile::dateText() const {
    const QDateTime now = _actions.now ? _actions.now() : QDateTime::currentDateTime();
    return note_relative_date::format(_note.createdDateTime(), now);
}

QCoro::Task<> BookNoteTile::requestDelete() {
    // The list may be rebuilt while the question is open: the action (which guards what it
    // uses) still runs for this note.
    const std::function<void()> onDelete = _actions.onDelete;
    // Without a confirm callback the delete goes ahead unasked.
    bool yes = true;
    if (_actions.confirmDelete) yes = co_await _actions.confirmDelete();
    // Uses only locals of the coroutine: after the await the tile may already be destroyed, so no
    // member may be read here.
    if (yes && onDelete) onDelete();
}

// A tap counts on release and only inside the tile, so dragging off before letting go cancels it.
// Other buttons, or a tile without an edit action, get the default handling.
void BookNoteTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _actions.onEdit) {
        _actions.onEdit();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void BookNoteTile::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && _actions.onEdit) {
        // Nothing is touched after the callback, which may lead to this tile being replaced.
        _actions.onEdit();
        return;
    }
    // Takes the same path as the button, question included.
    if (event->key() == Qt::Key_Delete) {
        zone::spawn(requestDelete());
        return;
    }
    QFrame::keyPressEvent(event);
}
