/*
 * Provides two bars for special modes of the book list: one for selecting several books and one
 * for reordering a shelf. Both hold only buttons and a text, paint their own background and pass
 * each click on as a signal, so the work itself is left to whoever listens. The selection bar is
 * updated through setCounts after each change of the selection, while the reorder bar stays as it
 * was built.
 */
#include "screens/library/book_list_mode_bars.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace {

// The tip doubles as the accessible name, since an icon alone gives a screen reader nothing to
// read.
QToolButton* iconButton(const QString& name, const QString& icon, const QString& tip, const QColor& ink, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(material_icon::icon(icon, ink, 22));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(40, 40);
    return button;
}

// The theme's container colour is optional; without it the primary colour at 0.18 opacity stands
// in, which lets the surface behind the bar show through.
QColor primaryContainer(const ThemeData& theme) {
    if (theme.colors.primaryContainer) return *theme.colors.primaryContainer;
    QColor c = theme.colors.primary;
    c.setAlphaF(0.18);
    return c;
}

}  // namespace

BookSelectionBar::BookSelectionBar(TranslateFn translate, QWidget* parent)
    : QWidget(parent), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("bookSelectionBar"));
    const ThemeData& theme = ThemeData::current();
    // Follows the same idea as primaryContainer: if the theme has no matching ink, the general
    // surface ink is used.
    const QColor ink = theme.colors.onPrimaryContainer.value_or(theme.colors.onSurface);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 12, 6);
    row->setSpacing(8);
    _close = iconButton(QStringLiteral("selectionCloseButton"), QStringLiteral("close"), _translate(QStringLiteral("cancel")),
                        ink, this);
    connect(_close, &QToolButton::clicked, this, &BookSelectionBar::closeRequested);
    row->addWidget(_close);
    _count = new QLabel(this);
    _count->setObjectName(QStringLiteral("selectionCount"));
    QFont f = _count->font();
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    _count->setFont(f);
    QPalette pal = _count->palette();
    pal.setColor(QPalette::WindowText, ink);
    _count->setPalette(pal);
    // The stretch gives the label all spare width and so pushes the two buttons to the right edge.
    row->addWidget(_count, 1);
    _selectAll = iconButton(QStringLiteral("selectAllBooksButton"), QStringLiteral("select_all"),
                            _translate(QStringLiteral("select_all")), ink, this);
    connect(_selectAll, &QToolButton::clicked, this, &BookSelectionBar::selectAllRequested);
    row->addWidget(_selectAll);
    _file = new QPushButton(material_icon::icon(QStringLiteral("drive_file_move"), theme.colors.onPrimary, 18),
                            _translate(QStringLiteral("bulk_add_to")), this);
    _file->setObjectName(QStringLiteral("bulkAssignButton"));
    _file->setCursor(Qt::PointingHandCursor);
    _file->setMinimumHeight(36);
    // The radius of 18 is half the minimum height of 36, which makes the ends fully round. The
    // disabled colours matter because setCounts disables this button when nothing is selected.
    _file->setStyleSheet(style_sheets::filledButton(theme.colors.primary.name(), theme.colors.onPrimary.name(), {.radius = 18, .paddingV = 6, .paddingH = 16, .weight = 600})
                       + style_sheets::disabledFill(theme.colors.outlineVariant.name(), theme.colors.onSurfaceVariant.name())
                       + style_sheets::focusRing(theme.colors.onPrimary.name()));
    connect(_file, &QPushButton::clicked, this, &BookSelectionBar::fileRequested);
    row->addWidget(_file);
    // Gives the label its first text and disables the filing button until a selection is reported.
    setCounts(0, false);
}

// Takes the number of selected books that are visible and whether that is all of them. For 3 the
// "{count}" in the translation becomes "3".
void BookSelectionBar::setCounts(int selectedVisible, bool allVisibleSelected) {
    const ThemeData& theme = ThemeData::current();
    const QColor ink = theme.colors.onPrimaryContainer.value_or(theme.colors.onSurface);
    QString text = _translate(QStringLiteral("selected_books_count"));
    text.replace(QStringLiteral("{count}"), QString::number(selectedVisible));
    _count->setText(text);
    // Calls that repeat the same count refresh the label but raise no new announcement.
    if (selectedVisible != _shownCount) {
        _shownCount = selectedVisible;
        // Heard by assistive technology whenever the count changes.
        _count->setAccessibleName(text);
        // Sent after the name is set, so that a reader which asks for the name on this event gets
        // the new text.
        QAccessibleEvent event(_count, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    // The button switches between selecting and deselecting in look and name only. It emits
    // selectAllRequested in both cases, so the listener has to know which one applies.
    const QString tip = _translate(allVisibleSelected ? QStringLiteral("deselect_all") : QStringLiteral("select_all"));
    _selectAll->setIcon(material_icon::icon(allVisibleSelected ? QStringLiteral("deselect") : QStringLiteral("select_all"), ink, 22));
    _selectAll->setToolTip(tip);
    _selectAll->setAccessibleName(tip);
    _file->setEnabled(selectedVisible > 0);
}

// The colour is looked up at each paint, so a repaint picks up a changed theme, unlike the label's
// ink, which is set in the constructor.
void BookSelectionBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), primaryContainer(ThemeData::current()));
}

// The translate function is used only during construction and not kept, so the title and the tips
// stay in the language they were built with.
ReorderHeaderBar::ReorderHeaderBar(TranslateFn translate, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("reorderHeaderBar"));
    const ThemeData& theme = ThemeData::current();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 8, 4);
    auto* title = new QLabel(translate(QStringLiteral("reordering_shelf")), this);
    title->setObjectName(QStringLiteral("reorderTitle"));
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, theme.colors.onPrimary);
    title->setPalette(pal);
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    row->addWidget(title, 1);
    _sort = iconButton(QStringLiteral("reorderSortByAuthor"), QStringLiteral("sort_by_alpha"),
                       translate(QStringLiteral("sort_by_author_az")), theme.colors.onPrimary, this);
    _save = iconButton(QStringLiteral("reorderSave"), QStringLiteral("check"), translate(QStringLiteral("save_shelf_order")),
                       theme.colors.onPrimary, this);
    _cancel = iconButton(QStringLiteral("reorderCancel"), QStringLiteral("close"), translate(QStringLiteral("cancel")),
                         theme.colors.onPrimary, this);
    connect(_sort, &QToolButton::clicked, this, &ReorderHeaderBar::sortByAuthorRequested);
    connect(_save, &QToolButton::clicked, this, &ReorderHeaderBar::saveRequested);
    connect(_cancel, &QToolButton::clicked, this, &ReorderHeaderBar::cancelRequested);
    row->addWidget(_sort);
    row->addWidget(_save);
    row->addWidget(_cancel);
}

// Fills with the primary colour, against which the title and icons were given the onPrimary ink.
void ReorderHeaderBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ThemeData::current().colors.primary);
}
