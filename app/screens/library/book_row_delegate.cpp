/*
 * Paints a book as a row and turns a left-button release on it into either a status request or an
 * open request. Painting settles the colours first: pageColors gathers the backgrounds that may
 * lie behind the row, and rowColors derives a fill and inks from them. The row is then laid out
 * from both ends, with the cover on the left, the pill on the right and the elided title and
 * author in what remains. Painting and hit testing both take the pill's place from statusPillRect,
 * so the two must keep using the same option and label.
 */
#include "screens/library/book_row_delegate.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/font_scale.h"
#include "theme/material_palette.h"
#include "theme/status_colors.h"
#include "theme/theme_data.h"
#include "widgets/book_views/book_list_model.h"
#include "widgets/controls/material_icon.h"

namespace {

constexpr int kRowPadding = 16;
constexpr int kRowCoverWidth = 40;
// In a row of 76 pixels this leaves 10 above and 10 below the cover.
constexpr int kRowCoverHeight = 56;
constexpr int kRowGap = 14;
constexpr int kRowPillHeight = 26;
constexpr int kPillIcon = 16;
constexpr int kRowPillPadding = 10;

using material_palette::kBlueGrey;

QFont titleFont(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    scaleFont(font, 1.1);
    return font;
}

QFont rowPillFont(const QFont& base) {
    QFont font = base;
    scaleFont(font, 0.9);
    font.setWeight(QFont::Medium);
    return font;
}

void paintCoverPlaceholder(QPainter& p, const QRect& box, const QPalette& palette) {
    QPainterPath path;
    path.addRoundedRect(QRectF(box), 4, 4);
    // Light text: a dark theme.
    const bool dark = !accessible_colors::isDark(palette.color(QPalette::Text));
    p.fillPath(path, dark ? QColor(0x42, 0x42, 0x42) : QColor(0xE0, 0xE0, 0xE0));
    material_icon::paint(p, QRectF(box), QStringLiteral("menu_book"),
                         dark ? QColor(0x75, 0x75, 0x75) : QColor(0x9E, 0x9E, 0x9E), 22);
}

// Looks for an opaque colour to blend on: first the given palette's window colour, then that of
// the widget and its ancestors in turn, and last the theme's scaffold background. A null widget
// goes straight from the palette to the theme.
QColor pageBehind(const QWidget* widget, const QPalette& palette) {
    if (palette.color(QPalette::Window).alpha() == 255) return palette.color(QPalette::Window);
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QColor window = w->palette().color(QPalette::Window);
        if (window.alpha() == 255) return window;
    }
    return ThemeData::current().scaffoldBackground;
}

}  // namespace

BookRowDelegate::RowColors BookRowDelegate::rowColors(const QPalette& palette, const QList<QColor>& pages,
                                                     bool selected, bool hovered) {
    namespace ac = accessible_colors;
    const QColor page = pages.isEmpty() ? palette.color(QPalette::Window) : pages.first();
    RowColors colors;
    if (selected) {
        const QColor highlight = palette.color(QPalette::Highlight);
        // The tint is flattened onto the page, so the contrast of the mark and the texts is worked
        // out against the colour that is really painted.
        colors.background = ac::composite(withAlpha(highlight, ac::isDark(page) ? 0.24 : 0.14), page);
        // The edge mark is held to 3.0, a lower bar than the 4.5 of the texts.
        colors.indicator = ac::readableOn(colors.background, highlight, 3.0);
    } else if (hovered) {
        // Reached only when the row is not selected, so a selected row looks the same with or
        // without the pointer over it.
        colors.background = ac::composite(withAlpha(palette.color(QPalette::Text), 0.04), page);
    }
    // A fill hides the page, so only the fill counts for the inks; without one they have to suit
    // each colour the page shades through.
    const QList<QColor> under = colors.background.isValid() ? QList<QColor>{colors.background} : pages;
    // Walking on each background in turn keeps the ink readable on all of them (the walks only
    // ever move away from the page's side of the scale).
    auto inkFor = [&under](QColor ink) {
        for (const QColor& background : under) ink = ac::readableOn(background, ink, 4.5);
        return ink;
    };
    colors.text = inkFor(palette.color(QPalette::Text));
    // Blending the text colour at 62% weakens its contrast, so the result goes through the same
    // walk again.
    colors.secondaryText = inkFor(ac::composite(withAlpha(colors.text, 0.62), under.first()));
    return colors;
}

QList<QColor> BookRowDelegate::pageColors(const QWidget* view, const QPalette& palette) {
    // The page colour has to come first: rowColors blends its fills on the first entry, and paint
    // gives it to the pill of an untinted row.
    QList<QColor> pages{pageBehind(view, palette)};
    pages += AppDesign::pageGradientForTheme(ThemeData::current().themeId).colors;
    return pages;
}

BookRowDelegate::BookRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void BookRowDelegate::setStatusOptions(const QList<BookStatus>& options,
                                       std::function<QString(const QString&)> fallbackLabel) {
    // Only stores the values. Rows already on screen keep their old pills until the view repaints.
    _options = options;
    _fallbackLabel = std::move(fallbackLabel);
}

// The first option with exactly this value wins. An unknown status still gets a pill, named by the
// fallback or, when none is set, by the raw status text.
BookRowDelegate::Pill BookRowDelegate::_pillFor(const QString& status) const {
    for (const BookStatus& option : _options) {
        if (option.value() == status) return {option.label(), option.icon(), option.color()};
    }
    return {_fallbackLabel ? _fallbackLabel(status) : status, QStringLiteral("label_outline"), kBlueGrey};
}

QSize BookRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The list view stretches rows to its width; this is only the narrowest a row can be.
    return {320, kRowHeight};
}

QRect BookRowDelegate::statusPillRect(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Pill pill = _pillFor(index.data(BookListModel::StatusRole).toString());
    // Has to be the font that paint draws the label with, or the label would not fit the measured
    // width.
    const int textWidth = QFontMetrics(rowPillFont(option.font)).horizontalAdvance(pill.label);
    const int width = kRowPillPadding * 2 + kPillIcon + 6 + textWidth;
    const QRect row = option.rect;
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. For a row from x = 0
    // that is 400 wide and a label of 50, the width is 20 + 16 + 6 + 50 = 92 and the left edge 399
    // - 16 - 92 + 1 = 292. The pill ends at 383, leaving 16 pixels free.
    return {row.right() - kRowPadding - width + 1, row.top() + (row.height() - kRowPillHeight) / 2, width, kRowPillHeight};
}

void BookRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QPainter& p = *painter;
    // The view uses one painter for many rows, so the hint, font and pen set here are undone at
    // the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    // The list is see-through (its style sheet clears its window colour): the rows lie on the
    // page of the nearest opaque ancestor.
    const QPalette& palette = option.palette;
    const QList<QColor> pages = pageColors(option.widget, palette);

    const bool selected = option.state & QStyle::State_Selected;
    const RowColors colors = rowColors(palette, pages, selected, option.state & QStyle::State_MouseOver);
    // A tint keeps every text of the row readable; the edge mark tells the selection at a glance.
    if (colors.background.isValid()) p.fillRect(row, colors.background);
    if (selected) p.fillRect(QRect(row.left(), row.top(), 3, row.height()), colors.indicator);
    const QColor textColor = colors.text;
    const QColor secondary = colors.secondaryText;

    const QRect cover(row.left() + kRowPadding, row.top() + (row.height() - kRowCoverHeight) / 2, kRowCoverWidth, kRowCoverHeight);
    paintCoverPlaceholder(p, cover, palette);

    const QRect pillBox = statusPillRect(option, index);
    const Pill pill = _pillFor(index.data(BookListModel::StatusRole).toString());
    // The pill's colours are worked out for what lies directly under it: the row's fill if there
    // is one, else the page.
    const status_colors::Pill pillColors =
        status_colors::pill(pill.color, colors.background.isValid() ? colors.background : pages.first());
    QPainterPath pillPath;
    pillPath.addRoundedRect(QRectF(pillBox), kRowPillHeight / 2.0, kRowPillHeight / 2.0);
    p.fillPath(pillPath, pillColors.fill);
    const QRect iconBox(pillBox.left() + kRowPillPadding, pillBox.top() + (kRowPillHeight - kPillIcon) / 2, kPillIcon,
                        kPillIcon);
    material_icon::paint(p, QRectF(iconBox), pill.icon, pillColors.icon, kPillIcon);
    p.setFont(rowPillFont(option.font));
    p.setPen(pillColors.ink);
    // The 7 is the gap of 6 from statusPillRect plus 1 for the inclusive right edge. With the pill
    // at 292 the icon covers 302 to 317, so the label starts at 324 and has 59 pixels, enough for
    // its measured 50.
    p.drawText(QRect(iconBox.right() + 7, pillBox.top(), pillBox.right() - iconBox.right() - 7, kRowPillHeight),
               Qt::AlignVCenter | Qt::AlignLeft, pill.label);

    const int textLeft = cover.right() + 1 + kRowGap;
    // The texts get what the pill leaves. In a 400 wide row with the pill at 292, they start at 16
    // + 40 + 14 = 70 and have 292 - 12 - 70 = 210 pixels; a longer status label shortens the title
    // and author.
    const int textWidth = pillBox.left() - 12 - textLeft;
    const QFont title = titleFont(option.font);
    const QFontMetrics titleMetrics(title);
    const QFontMetrics authorMetrics(option.font);
    const int blockHeight = titleMetrics.height() + 4 + authorMetrics.height();
    // Both lines are centred as one block. With heights of 20 and 17 the block is 41 high and
    // starts (76 - 41) / 2 = 17 pixels below the row's top.
    const int top = row.top() + (row.height() - blockHeight) / 2;
    p.setFont(title);
    p.setPen(textColor);
    p.drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    p.setFont(option.font);
    p.setPen(secondary);
    p.drawText(QRect(textLeft, top + titleMetrics.height() + 4, textWidth, authorMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               authorMetrics.elidedText(index.data(BookListModel::AuthorRole).toString(), Qt::ElideRight, textWidth));

    QColor separator = palette.color(QPalette::Text);
    separator.setAlphaF(0.08);
    p.setPen(separator);
    // Drawn on the row's own last pixel line and starting at the text, so it neither spills into
    // the next row nor runs under the cover.
    p.drawLine(QPoint(textLeft, row.bottom()), QPoint(row.right() - kRowPadding, row.bottom()));
    p.restore();
}

bool BookRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    // Double clicks are swallowed so that the view does not open the book a second time.
    if (event->type() == QEvent::MouseButtonDblClick) return true;
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    // A release outside the pill opens the book, wherever in the row it falls, the cover included.
    if (statusPillRect(option, index).contains(mouse->position().toPoint())) {
        emit statusRequested(index);
    } else {
        emit openRequested(index);
    }
    return true;
}
