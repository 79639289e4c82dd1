/*
 * Shows the opening rows of a curated list and, when the list is longer, a button that switches
 * between the short and the full form. The constructor and setShowAll() both end in rebuild(),
 * which discards whatever the layout holds and builds it anew from _books, _owned and _showAll;
 * nothing is patched in place. Pointers from toggleButton(), scrollBox() or rows() are therefore
 * good only until the next switch. Ownership is matched by position, so _books and _owned must
 * keep the same numbering.
 */
#include "screens/curated_lists/curated_book_preview.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/material_icon.h"

CuratedBookPreview::CuratedBookPreview(QList<CuratedBook> books, QSet<int> ownedIndexes, int initialCount,
                                       std::optional<int> expandedMaxHeight, TranslateFn translate, QWidget* parent)
    : QWidget(parent),
      _books(std::move(books)),
      _owned(std::move(ownedIndexes)),
      _initialCount(initialCount),
      _maxHeight(expandedMaxHeight),
      _translate(std::move(translate)) {
    setObjectName(QStringLiteral("curatedBookPreview"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    rebuild();
}

QString CuratedBookPreview::displayTitle(const CuratedBook& book) { return book.displayTitle().value_or(book.isbn()); }

void CuratedBookPreview::setShowAll(bool on) {
    if (_showAll == on) return;
    _showAll = on;
    rebuild();
}

int CuratedBookPreview::shownRows() const {
    // With 10 books and an initial count of 3 this gives 3 while collapsed and 10 once expanded;
    // with 2 books it gives 2 either way, and rebuild() makes no toggle.
    return _showAll ? int(_books.size()) : std::min(int(_books.size()), _initialCount);
}

QList<QWidget*> CuratedBookPreview::rows() const {
    if (!_content) return {};
    // Searching under _content alone leaves out rows of an earlier build, which may still be
    // children of this widget while they wait for their deferred deletion.
    return _content->findChildren<QWidget*>(QStringLiteral("curatedPreviewRow"));
}

void CuratedBookPreview::rebuild() {
    // The old parts go at once: the toggle that asked for this may still be on the stack, so it
    // is only hidden and deleted later.
    while (QLayoutItem* item = _layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Cleared before the early return below, so that an empty list leaves null pointers rather
    // than ones to widgets about to be deleted.
    _content = nullptr;
    _toggle = nullptr;
    _scroll = nullptr;
    if (_books.isEmpty()) {
        setFixedHeight(0);
        return;
    }
    const ThemeData& theme = ThemeData::current();
    auto* rowsBox = new QWidget;
    rowsBox->setObjectName(QStringLiteral("curatedPreviewRows"));
    rowsBox->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(rowsBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const int n = shownRows();
    // The collapsed form is a prefix of the list, so i is the book's position in both forms and
    // can be looked up in _owned directly.
    for (int i = 0; i < n; ++i) column->addWidget(buildRow(_books[i], _owned.contains(i), rowsBox));
    _content = rowsBox;
    // rowsBox has no parent up to here: the scroll area takes ownership through setWidget(), the
    // other branch through setParent().
    if (_showAll && _maxHeight) {
        _scroll = new QScrollArea(this);
        _scroll->setObjectName(QStringLiteral("curatedPreviewScroll"));
        _scroll->setFrameShape(QFrame::NoFrame);
        _scroll->setWidgetResizable(true);
        _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _scroll->viewport()->setAutoFillBackground(false);
        _scroll->setWidget(rowsBox);
        const int wanted = rowsBox->sizeHint().height();
        // The limit is a ceiling, not a fixed size: with a limit of 220, rows 150 high get a box
        // of 150, and rows 400 high get 220 and scroll.
        _scroll->setFixedHeight(std::min(wanted, *_maxHeight));
        _layout->addWidget(_scroll);
    } else {
        rowsBox->setParent(this);
        _layout->addWidget(rowsBox);
    }
    if (_books.size() > _initialCount) {
        QString label = _showAll ? _translate(QStringLiteral("curated_see_less")) : _translate(QStringLiteral("curated_see_all_books"));
        label.replace(QStringLiteral("{count}"), QString::number(_books.size()));
        _toggle = new QPushButton(label, this);
        _toggle->setObjectName(QStringLiteral("curatedPreviewToggle"));
        _toggle->setProperty("variant", QStringLiteral("text"));
        _toggle->setFlat(true);
        _toggle->setAutoDefault(false);
        _toggle->setCursor(Qt::PointingHandCursor);
        const QColor ink = accessible_colors::readableOn(theme.scaffoldBackground, theme.colors.primary);
        _toggle->setStyleSheet(QStringLiteral("QPushButton#curatedPreviewToggle { color: %1; font-size: %2px; font-weight: 600;"
                                              " padding: 2px 8px; text-align: left; border: none; background: transparent; }")
                                   .arg(cssColor(ink))
                                   .arg(int(theme.text.bodySmall.size)));
        connect(_toggle, &QPushButton::clicked, this, [this] { setShowAll(!_showAll); });
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 0, 0, 0);
        row->addWidget(_toggle, 0, Qt::AlignLeft);
        // The toggle sits in a widget, not in a bare nested layout, because rebuild() hides and
        // deletes only layout items that carry a widget. setLayout() makes the toggle a child of
        // the holder, so both go together.
        auto* holder = new QWidget(this);
        holder->setLayout(row);
        _layout->addWidget(holder);
    }
    updateGeometry();
}

QWidget* CuratedBookPreview::buildRow(const CuratedBook& book, bool owned, QWidget* parent) const {
    const ThemeData& theme = ThemeData::current();
    const QString title = displayTitle(book);
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("curatedPreviewRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* mark = new QLabel(row);
    mark->setObjectName(owned ? QStringLiteral("curatedPreviewOwnedMark") : QStringLiteral("curatedPreviewMark"));
    const QColor markColor = owned ? theme.colors.primary : theme.colors.onSurfaceVariant;
    mark->setPixmap(material_icon::pixmap(owned ? QStringLiteral("check_circle_outline") : QStringLiteral("book"), markColor, 16,
                                          devicePixelRatioF()));
    mark->setFixedSize(16, 16);
    const QString already = _translate(QStringLiteral("catalog_already_in_library"));
    if (owned) mark->setToolTip(already.toHtmlEscaped());
    line->addWidget(mark, 0, Qt::AlignVCenter);
    auto* text = new ElidedLabel(title, row);
    text->setObjectName(QStringLiteral("curatedPreviewTitle"));
    QFont f = text->font();
    f.setPixelSize(int(theme.text.bodyMedium.size));
    text->setFont(f);
    const QColor ink = owned ? theme.colors.onSurfaceVariant : theme.colors.onSurface;
    text->setStyleSheet(style_sheets::ink(cssColor(ink)));
    line->addWidget(text, 1);
    // The mark is only a picture with a tooltip, so an owned book's state is also spelled out here
    // for assistive technology.
    row->setAccessibleName(owned ? title + QStringLiteral(", ") + already : title);
    return row;
}
