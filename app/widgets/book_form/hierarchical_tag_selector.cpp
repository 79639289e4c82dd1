/*
 * Lets the user put a book on shelves: a field of removable chips, a searchable tree and the sheet
 * around it. The field holds full paths; its coroutine loads the shelves, opens the sheet, waits
 * for it to close and takes over the answer. The sheet works with ids and owns the ticks, the
 * query and the new shelf's parent; its changes end in refresh, which hands them to
 * ShelfPickerTree::setInputs. The tree rebuilds its rows from that and reports taps back, keeping
 * just the folding to itself.
 */
#include "widgets/book_form/hierarchical_tag_selector.h"

#include <memory>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QPainter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "state/app_globals.h"
#include "backends/catalogue_backend.h"
#include "theme/app_design.h"
#include "theme/font_scale.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_form/chip_flow_layout.h"
#include "widgets/book_form/form_parts.h"
#include "widgets/book_form/removable_chip.h"
#include "widgets/book_form/status_chips.h"
#include "widgets/controls/material_icon.h"

namespace {

// Stands between the names of a full path. The chip text, the chip icon and the depth in the
// parent menu depend on it, so it has to match what Tag::fullPath puts there.
const QString kSeparator = QStringLiteral(" > ");

// Carries the sheet's answer to the awaiting coroutine through a queued call, so the coroutine
// never resumes inside the sheet's destruction.
class TagSheetOutcome final : public QObject {
    Q_OBJECT

public:
    // A sheet may both finish and be destroyed; the first of the two counts and the second is
    // ignored.
    void finish() {
        if (_done) return;
        _done = true;
        // The call is bound to this object, so it is dropped if the object is gone before the
        // event loop gets to it.
        QMetaObject::invokeMethod(this, [this] { emit ready(); }, Qt::QueuedConnection);
    }

signals:
    void ready();

private:
    bool _done = false;
};

// Where the search text starts in a row's name, and its length.
constexpr int kMatchStartRole = Qt::UserRole + 10;
// Both roles are set in addNode on the name column, and only where the name itself contains the
// search text.
constexpr int kMatchLengthRole = Qt::UserRole + 11;

// The style sheet of the rows drops their background role: the tint of a ticked row is painted
// here, and so is the searched part of a name (bold, on a tint).
class TintedRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Rows without a match go to the base class. For the others the style draws everything but the
    // text, which then follows in three pieces: before, within and after the match.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QVariant tint = index.data(Qt::BackgroundRole);
        // Painted first, so that the icon and the text lie on top of the tint.
        if (tint.canConvert<QBrush>()) painter->fillRect(option.rect, tint.value<QBrush>());
        const QVariant start = index.data(kMatchStartRole);
        if (!start.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // Kept before it is cleared: the style must not draw the name that is drawn in pieces
        // below.
        const QString text = opt.text;
        opt.text.clear();
        const QWidget* view = opt.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, view);
        // Asks the style for the text area, so the pieces start after the icon.
        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view).adjusted(2, 0, -2, 0);
        const int from = start.toInt();
        const int length = index.data(kMatchLengthRole).toInt();
        // For "Science fiction" and the search "fic", from is 8 and length 3, which gives "Science
        // ", "fic" and "tion".
        const QString parts[] = {text.left(from), text.mid(from, length), text.mid(from + length)};
        const QVariant fg = index.data(Qt::ForegroundRole);
        // Uses the row's own colour, so a ticked row keeps its highlight colour while searching.
        const QColor pen = fg.canConvert<QBrush>() ? fg.value<QBrush>().color() : opt.palette.color(QPalette::Text);
        painter->save();
        // The pieces are not shortened; a long name is cut off at the edge of the column.
        painter->setClipRect(area);
        int x = area.left();
        for (int i = 0; i < 3; ++i) {
            QFont font = opt.font;
            if (i == 1) font.setWeight(QFont::Bold);
            // Measured after the weight is set, because bold text is wider and the next piece
            // starts where this one ends.
            const QFontMetrics metrics(font);
            const int width = metrics.horizontalAdvance(parts[i]);
            const QRect box(x, area.top(), width, area.height());
            if (i == 1) {
                // As tall as the font and centred in the row: with a row of 40 and a font of 20 it
                // leaves out 10 above and 10 below. It is 1 wider than the text on either side.
                const QRect mark = box.adjusted(-1, (area.height() - metrics.height()) / 2, 1,
                                                -(area.height() - metrics.height()) / 2);
                painter->fillRect(mark, withAlpha(opt.palette.color(QPalette::Highlight), 0.25));
            }
            painter->setFont(font);
            painter->setPen(pen);
            painter->drawText(box, Qt::AlignVCenter | Qt::AlignLeft, parts[i]);
            x += width;
        }
        painter->restore();
    }
};

}  // namespace

// ---- The field

HierarchicalTagSelector::HierarchicalTagSelector(CatalogueBackend& catalogue, TranslateFn translate, QStringList selectedTags,
                                                 TagsChanged onTagsChanged, QWidget* parent)
    : QWidget(parent),
      _catalogue(catalogue),
      _translate(std::move(translate)),
      _onTagsChanged(std::move(onTagsChanged)),
      _currentSelection(std::move(selectedTags)) {
    setObjectName(QStringLiteral("hierarchicalTagSelector"));
    auto* column = new QVBoxLayout(this);
    // Apart from the genre chips above it.
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);
    column->addWidget(book_form::sectionLabel(_translate(QStringLiteral("tags_label")), QStringLiteral("account_tree"),
                                              _translate(QStringLiteral("tags_helper")), this));
    _chipBox = new QWidget(this);
    _chipBox->setObjectName(QStringLiteral("shelfChips"));
    _chips = new ChipFlowLayout(_chipBox, 8);
    column->addWidget(_chipBox);
    rebuild();
}

// Shows the owner's list without calling _onTagsChanged, so the callback may lead here without a
// loop.
void HierarchicalTagSelector::setSelectedTags(const QStringList& selectedTags) {
    _currentSelection = selectedTags;
    rebuild();
}

// Up to two names are shown whole; a longer path keeps its last two. "A > B" becomes "A › B", and
// "A > B > C > D" becomes "… › C › D".
QString HierarchicalTagSelector::_displayPath(const QString& reference) {
    const QStringList parts = reference.split(kSeparator);
    const QString arrow = QStringLiteral(" \u203A ");
    if (parts.size() < 3) return parts.join(arrow);
    return QStringLiteral("\u2026") + arrow + parts[parts.size() - 2] + arrow + parts.last();
}

// Takes out the first entry that equals the reference, then shows the new list before the owner
// hears of it.
void HierarchicalTagSelector::_removeTag(const QString& reference) {
    _currentSelection.removeOne(reference);
    rebuild();
    if (_onTagsChanged) _onTagsChanged(_currentSelection);
}

// Makes the chips anew from _currentSelection, with the add button as the last one, so it follows
// the shelves in the flow.
void HierarchicalTagSelector::rebuild() {
    book_form::dropChips(_chips, this);
    for (const QString& reference : std::as_const(_currentSelection)) {
        // A path with a parent gets the arrow, a top shelf the bookmark.
        const QString icon = reference.contains(kSeparator) ? QStringLiteral("subdirectory_arrow_right")
                                                            : QStringLiteral("bookmark");
        auto* chip = new RemovableChip(icon, _displayPath(reference), _translate(QStringLiteral("delete")), _chipBox);
        chip->setObjectName(QStringLiteral("shelfChip"));
        // The chip's text may be shortened, so the full path is offered here and to screen
        // readers.
        chip->setToolTip(reference);
        chip->setAccessibleName(reference);
        connect(chip, &RemovableChip::removeRequested, this, [this, reference] {
            // Later: the chip that asked is deleted by the rebuild.
            QMetaObject::invokeMethod(this, [this, reference] { _removeTag(reference); }, Qt::QueuedConnection);
        });
        _chips->addWidget(chip);
    }
    const QColor primary = palette().color(QPalette::Highlight);
    auto* add = new QPushButton(material_icon::icon(QStringLiteral("library_add"), primary, 18),
                                _translate(QStringLiteral("add_tag")), _chipBox);
    add->setObjectName(QStringLiteral("addShelfChip"));
    add->setCursor(Qt::PointingHandCursor);
    // Enter in a dialog's field must not open the picker.
    add->setAutoDefault(false);
    add->setStyleSheet(book_form::chipStyle(primary, false));
    // Needs no queued call of its own: the chips are rebuilt only after the sheet's answer, which
    // arrives through the event loop, so this button is not replaced inside its own click.
    connect(add, &QPushButton::clicked, this, [this] { zone::spawn(_showShelfPicker()); });
    _chips->addWidget(add);
    _chipBox->updateGeometry();
}

QCoro::Task<> HierarchicalTagSelector::_showShelfPicker() {
    // One sheet at a time; a click while it is open does nothing.
    if (_sheet) co_return;
    QPointer<HierarchicalTagSelector> self(this);
    CatalogueBackend& catalogue = _catalogue;
    const QList<Tag> all = co_await catalogue.getTags();
    // Asked again after the wait: two quick clicks can both pass the first check while the shelves
    // load, and the second must not open another sheet. The field may also be gone by now.
    if (!self || _sheet) co_return;
    QStringList initial;
    for (const Tag& tag : all) {
        // References are matched by full path, the form _finish gives them; from here on the sheet
        // works with ids. An id is not listed twice.
        if (_currentSelection.contains(tag.fullPath()) && !initial.contains(tag.id())) initial.append(tag.id());
    }
    // The sheet is a child of the window and can be destroyed with it during the wait, hence the
    // guarded pointer.
    QPointer<ShelfPickerSheet> sheet = new ShelfPickerSheet(_catalogue, _translate, all, initial, window());
    _sheet = sheet;
    // Lives in the coroutine's frame, so it outlasts the wait and is freed when the coroutine
    // ends.
    auto outcome = std::make_unique<TagSheetOutcome>();
    TagSheetOutcome* out = outcome.get();
    // Either signal ends the wait. Without the second, a sheet destroyed while open would leave
    // the coroutine waiting for good.
    connect(sheet, &QDialog::finished, out, [out] { out->finish(); });
    connect(sheet, &QObject::destroyed, out, [out] { out->finish(); });
    // show returns at once; the wait below is the coroutine's and runs no nested event loop.
    sheet->show();
    co_await qCoro(out, &TagSheetOutcome::ready);
    std::optional<QStringList> answer;
    if (sheet) {
        // The answer has to be copied out before the sheet is given up for deletion.
        answer = sheet->answer();
        sheet->deleteLater();
    }
    // Without an answer the list stays as it was and the owner is not called.
    if (!self || !answer) co_return;
    _currentSelection = *answer;
    rebuild();
    if (_onTagsChanged) _onTagsChanged(_currentSelection);
}

// ---- The tree

ShelfPickerTree::ShelfPickerTree(TranslateFn translate, QWidget* parent) : QWidget(parent), _translate(std::move(translate)) {
    // Shows either the tree or the message box; build picks which.
    _stack = new QStackedLayout(this);
    _tree = new QTreeWidget(this);
    _tree->setObjectName(QStringLiteral("shelfTree"));
    // The columns are the name, the count and the tick mark.
    _tree->setColumnCount(3);
    _tree->setHeaderHidden(true);
    _tree->setIndentation(24);
    _tree->setRootIsDecorated(true);
    // Lets the view measure one row instead of each; the rows must therefore stay equally high.
    _tree->setUniformRowHeights(true);
    // The ticks are drawn from _selected, so the view's own selection is switched off.
    _tree->setSelectionMode(QAbstractItemView::NoSelection);
    _tree->setFocusPolicy(Qt::StrongFocus);
    _tree->setFrameShape(QFrame::NoFrame);
    // With the last section stretched, the tick column would take the width meant for the names.
    _tree->header()->setStretchLastSection(false);
    _tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    _tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    _tree->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    _tree->setIconSize(QSize(20, 20));
    // A view does not own its delegate, so the tree is made its parent.
    _tree->setItemDelegate(new TintedRowDelegate(_tree));
    _tree->setStyleSheet(QStringLiteral("QTreeWidget { background: transparent; }"
                                        "QTreeWidget::item { min-height: 40px; border-bottom: 1px solid %1; }")
                             .arg(cssColor(withAlpha(palette().color(QPalette::WindowText), 0.08))));
    _stack->addWidget(_tree);
    _messageBox = new QWidget(this);
    auto* column = new QVBoxLayout(_messageBox);
    column->addStretch(1);
    _messageIcon = new QLabel(_messageBox);
    _messageIcon->setAlignment(Qt::AlignCenter);
    column->addWidget(_messageIcon);
    _message = new QLabel(_messageBox);
    _message->setObjectName(QStringLiteral("shelfTreeMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    column->addWidget(_message);
    column->addStretch(1);
    _stack->addWidget(_messageBox);

    connect(_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        // Column 0 holds the row's index into _rowTags, column 1 the shelf's id.
        const int row = item->data(0, Qt::UserRole).toInt();
        if (row < 0 || row >= _rowTags.size()) return;
        // Later: the owner rebuilds the tree, which deletes the row being clicked.
        const Tag tag = _rowTags[row];
        // The tag is passed as a copy because the rebuild empties _rowTags.
        QMetaObject::invokeMethod(this, [this, tag] { emit tapped(tag); }, Qt::QueuedConnection);
    });
    connect(_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        // While build unfolds rows, the signal does not come from the user and must not be
        // recorded.
        if (_building) return;
        if (searching()) {
            // Everything is unfolded while searching; the user's folding waits for the search to end.
            return;
        }
        // Folding is remembered by id, as the items themselves are deleted at the next build.
        _expanded.insert(item->data(1, Qt::UserRole).toString());
    });
    connect(_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (_building) return;
        if (searching()) {
            // Undoes the fold on the spot; with its signals blocked the tree does not announce the
            // unfolding.
            const QSignalBlocker quiet(_tree);
            item->setExpanded(true);
            return;
        }
        _expanded.remove(item->data(1, Qt::UserRole).toString());
    });
}

// Replaces the inputs and rebuilds all rows. Folding survives because _expanded is kept apart from
// them. The sheet passes no query at all instead of an empty one when nothing is searched.
void ShelfPickerTree::setInputs(const QList<Tag>& tags, const QSet<QString>& selectedIds,
                                const std::optional<QString>& query) {
    _tags = tags;
    _selected = selectedIds;
    _query = query;
    build();
}

// Empty while the tree is shown, even if the label still holds an earlier text.
QString ShelfPickerTree::message() const { return _stack->currentWidget() == _messageBox ? _message->text() : QString(); }

// Walks the rows in order, folded ones too, and returns the first with this id, or null.
QTreeWidgetItem* ShelfPickerTree::itemFor(const QString& id) const {
    for (QTreeWidgetItemIterator it(_tree); *it; ++it) {
        if ((*it)->data(1, Qt::UserRole).toString() == id) return *it;
    }
    return nullptr;
}

// Without a search everything matches. Only the shelf's own name is compared, not its path, and
// case is ignored.
bool ShelfPickerTree::matches(const Tag& tag) const {
    return !searching() || tag.name().toLower().contains(_query->toLower());
}

// Looks at the shelf first and then at its descendants, stopping at the first match. The walked
// set ends a loop in the parent links, so the caller must start each question with an empty one.
bool ShelfPickerTree::subtreeHasMatch(const Tag& tag, QSet<QString>& walked) const {
    if (matches(tag)) return true;
    // Children are looked up by id, so a shelf without one has none to search.
    if (tag.id().isEmpty() || walked.contains(tag.id())) return false;
    walked.insert(tag.id());
    for (const Tag& child : _tags) {
        if (child.parentId() == tag.id() && subtreeHasMatch(child, walked)) return true;
    }
    return false;
}

// Adds the row for one shelf and then, unless the list is flat, the rows below it. One walked set
// serves the whole build, so the children of an id are listed under a single row.
QTreeWidgetItem* ShelfPickerTree::addNode(const Tag& tag, QTreeWidgetItem* parent, QSet<QString>& walked) {
    const QColor primary = palette().color(QPalette::Highlight);
    const QColor text = palette().color(QPalette::WindowText);
    const bool selected = _selected.contains(tag.id());
    QList<Tag> children;
    // A loop in the parent links is walked once.
    if (!tag.id().isEmpty() && !walked.contains(tag.id())) {
        walked.insert(tag.id());
        for (const Tag& child : _tags) {
            if (child.parentId() == tag.id()) children.append(child);
        }
    }
    // Created inside the tree from the start: unfolding at the end has no effect on an item that
    // belongs to no view.
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(_tree);
    // Taken before the tag is appended, so it is that tag's own index: the first row gets 0.
    // Swapping the two steps would make each tap report the wrong shelf.
    item->setData(0, Qt::UserRole, int(_rowTags.size()));
    item->setData(1, Qt::UserRole, tag.id());
    _rowTags.append(tag);
    const bool flat = !hierarchicalTagsEnabled;
    // In the hierarchy a folder marks a shelf with children; in the flat list the rows look alike.
    const QString icon = flat ? QStringLiteral("label_outline")
                              : (children.isEmpty() ? QStringLiteral("label_outline") : QStringLiteral("folder_open"));
    item->setIcon(0, material_icon::icon(icon, selected ? primary : withAlpha(text, 0.6), 20));
    item->setText(0, tag.name());
    item->setToolTip(0, tag.fullPath());
    QFont font = _tree->font();
    if (selected) font.setWeight(QFont::DemiBold);
    item->setFont(0, font);
    if (!flat && searching()) {
        const qsizetype at = tag.name().indexOf(*_query, 0, Qt::CaseInsensitive);
        // A row that is kept for a match further down has no match in its own name; its roles stay
        // unset and the delegate paints it plainly.
        if (at >= 0) {
            item->setData(0, kMatchStartRole, int(at));
            item->setData(0, kMatchLengthRole, int(_query->size()));
        }
    }
    item->setForeground(0, selected ? primary : text);
    item->setText(1, QString::number(tag.count()));
    item->setTextAlignment(1, Qt::AlignCenter);
    item->setForeground(1, withAlpha(text, 0.6));
    item->setIcon(2, material_icon::icon(selected ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"),
                                         selected ? primary : withAlpha(text, 0.3), 20));
    // The tick is an icon, which tells a screen reader nothing; this text stands in for it.
    item->setData(2, Qt::AccessibleTextRole, selected ? QStringLiteral("\u2713") : QString());
    if (selected) {
        // Set on the three columns so that the tint runs across the whole row.
        for (int c = 0; c < 3; ++c) item->setBackground(c, withAlpha(primary, 0.12));
    }
    if (flat) return item;
    QSet<QString> probe;
    for (const Tag& child : children) {
        // Emptied for each child, since shelves left over from the previous question would be
        // taken as already searched.
        probe.clear();
        // For the search "poe", "Fiction" stays if it holds "Poetry", while a sibling with no
        // match in or below it is left out.
        if (searching() && !subtreeHasMatch(child, probe)) continue;
        addNode(child, item, walked);
    }
    // While searching, kept rows are open so that the matches can be seen; otherwise the user's
    // own folding applies.
    item->setExpanded(searching() || _expanded.contains(tag.id()));
    return item;
}

void ShelfPickerTree::build() {
    // Stays set until the rows are done, so the handlers ignore the folding signals raised
    // meanwhile.
    _building = true;
    _tree->clear();
    // Emptied together with the tree, or the indexes in the new rows would not fit.
    _rowTags.clear();
    QString message;
    QString messageIcon;
    if (!hierarchicalTagsEnabled) {
        QSet<QString> walked;
        for (const Tag& tag : std::as_const(_tags)) addNode(tag, nullptr, walked);
        _tree->setRootIsDecorated(false);
        if (_tags.isEmpty()) message = _translate(QStringLiteral("no_shelves_yet"));
    } else {
        _tree->setRootIsDecorated(true);
        QList<Tag> roots;
        for (const Tag& tag : std::as_const(_tags)) {
            // A shelf without a parent starts a branch; the others are reached through addNode.
            if (!tag.parentId()) roots.append(tag);
        }
        QSet<QString> walked;
        int kept = 0;
        for (const Tag& root : std::as_const(roots)) {
            QSet<QString> probe;
            // The probe set is apart from walked: asking for a match must not mark shelves as
            // already added.
            if (searching() && !subtreeHasMatch(root, probe)) continue;
            addNode(root, nullptr, walked);
            ++kept;
        }
        if (roots.isEmpty()) {
            // No shelves at all and none that match are told apart. The second can come up only
            // during a search, as nothing is left out otherwise.
            message = _translate(QStringLiteral("no_shelves_yet"));
        } else if (kept == 0) {
            message = _translate(QStringLiteral("no_shelves_match"));
            messageIcon = QStringLiteral("search_off");
        }
    }
    _building = false;
    if (message.isEmpty()) {
        _stack->setCurrentWidget(_tree);
        return;
    }
    _message->setText(message);
    // Only the message for a search without matches comes with an icon.
    _messageIcon->setVisible(!messageIcon.isEmpty());
    if (!messageIcon.isEmpty()) {
        _messageIcon->setPixmap(material_icon::pixmap(messageIcon, withAlpha(palette().color(QPalette::WindowText), 0.5),
                                                      40, devicePixelRatioF()));
    }
    _stack->setCurrentWidget(_messageBox);
}

// ---- The sheet

ShelfPickerSheet::ShelfPickerSheet(CatalogueBackend& catalogue, TranslateFn translate, QList<Tag> allTags,
                                   QStringList initialSelectedIds, QWidget* parent)
    : WindowSheet(parent),
      _catalogue(catalogue),
      _translate(std::move(translate)),
      _selectedIds(std::move(initialSelectedIds)),
      _tags(std::move(allTags)) {
    setObjectName(QStringLiteral("shelfPickerSheet"));
    const QString title = _translate(QStringLiteral("manage_tags"));
    setWindowTitle(title);
    setAccessibleName(title);
    const ThemeData& theme = ThemeData::current();
    // A theme colour that is not fully opaque gives way to the surface colour, so the page below
    // does not show through.
    const QColor background = theme.bottomSheet.background.alpha() == 255 ? theme.bottomSheet.background
                                                                          : theme.colors.surface;
    const QColor primary = theme.colors.primary;
    const QColor muted = theme.colors.onSurfaceVariant;
    // The selector names this dialog, so the widgets inside do not take over its background.
    setStyleSheet(QStringLiteral("QDialog#shelfPickerSheet { background: %1; border: none; }").arg(cssColor(background)));
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 8, 16, 12);
    outer->setSpacing(8);

    auto* handle = new QFrame(this);
    handle->setObjectName(QStringLiteral("dragHandle"));
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(style_sheets::roundedFill(withAlpha(muted, 0.4), 2));
    outer->addWidget(handle, 0, Qt::AlignHCenter);

    auto* titleRow = new QHBoxLayout;
    auto* titleIcon = new QLabel(this);
    titleIcon->setPixmap(material_icon::pixmap(QStringLiteral("account_tree"), primary, 24, devicePixelRatioF()));
    titleRow->addWidget(titleIcon);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    QFont headingFont = heading->font();
    scaleFont(headingFont, 1.25);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    titleRow->addWidget(heading, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("sheetClose"));
    close->setIcon(material_icon::icon(QStringLiteral("close"), muted, 22));
    close->setToolTip(_translate(QStringLiteral("close")));
    close->setAccessibleName(close->toolTip());
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, [this] { reject(); });
    titleRow->addWidget(close);
    outer->addLayout(titleRow);

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(4);
    _searchInput = new QLineEdit(this);
    _searchInput->setObjectName(QStringLiteral("shelfSearch"));
    _searchInput->setPlaceholderText(_translate(QStringLiteral("search_shelves_hint")));
    _searchInput->setAccessibleName(_searchInput->placeholderText());
    _searchInput->addAction(material_icon::icon(QStringLiteral("search"), muted, 20), QLineEdit::LeadingPosition);
    QAction* clear = _searchInput->addAction(material_icon::icon(QStringLiteral("clear"), muted, 20),
                                             QLineEdit::TrailingPosition);
    // refresh looks the action up by this name to show or hide it.
    clear->setObjectName(QStringLiteral("searchClear"));
    clear->setToolTip(_translate(QStringLiteral("clear")));
    clear->setVisible(false);
    connect(clear, &QAction::triggered, this, [this] {
        _searchInput->clear();
        // Clearing the text has just started the timer through textChanged. Stopped in this order,
        // it does not cause a second refresh 200 ms later.
        _searchDebounce->stop();
        _searchQuery.clear();
        refresh();
    });
    searchRow->addWidget(_searchInput, 1);
    outer->addLayout(searchRow);

    _searchDebounce = new QTimer(this);
    _searchDebounce->setSingleShot(true);
    _searchDebounce->setInterval(200);
    connect(_searchDebounce, &QTimer::timeout, this, [this] { _applySearch(); });
    // start restarts a running timer: letters typed 100 ms apart lead to one search, 200 ms after
    // the last.
    connect(_searchInput, &QLineEdit::textChanged, this, [this] { _searchDebounce->start(); });

    auto* listArea = new QWidget(this);
    auto* listStack = new QVBoxLayout(listArea);
    listStack->setContentsMargins(0, 0, 0, 0);
    _tree = new ShelfPickerTree(_translate, listArea);
    connect(_tree, &ShelfPickerTree::tapped, this, [this](const Tag& tag) { _toggleTag(tag); });
    listStack->addWidget(_tree, 1);
    // Shown instead of the tree when there are no shelves; refresh switches between the two.
    _emptyState = new QWidget(listArea);
    _emptyState->setObjectName(QStringLiteral("shelfPickerEmpty"));
    auto* empty = new QVBoxLayout(_emptyState);
    empty->addStretch(1);
    auto* emptyIcon = new QLabel(_emptyState);
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyIcon->setPixmap(material_icon::pixmap(QStringLiteral("account_tree"), withAlpha(muted, 0.5), 64, devicePixelRatioF()));
    empty->addWidget(emptyIcon);
    auto* emptyTitle = new QLabel(_translate(QStringLiteral("no_shelves_yet")), _emptyState);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyTitle->setStyleSheet(style_sheets::ink(muted));
    empty->addWidget(emptyTitle);
    auto* emptyHint = new QLabel(_translate(QStringLiteral("create_new_tag")), _emptyState);
    emptyHint->setAlignment(Qt::AlignCenter);
    QFont small = emptyHint->font();
    scaleFont(small, 0.85);
    emptyHint->setFont(small);
    emptyHint->setStyleSheet(style_sheets::ink(withAlpha(muted, 0.8)));
    empty->addWidget(emptyHint);
    empty->addStretch(1);
    listStack->addWidget(_emptyState, 1);
    outer->addWidget(listArea, 1);

    outer->addWidget(buildCreateSection());

    auto* bottom = new QHBoxLayout;
    _countBadge = new QLabel(this);
    _countBadge->setObjectName(QStringLiteral("selectedCountBadge"));
    _countBadge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 12px;"
                                              " padding: 4px 12px; font-weight: 600; }")
                                   .arg(cssColor(withAlpha(primary, 0.15)), cssColor(primary)));
    bottom->addWidget(_countBadge);
    bottom->addStretch(1);
    _doneButton = new QPushButton(material_icon::icon(QStringLiteral("check"), theme.colors.onPrimary, 20),
                                  _translate(QStringLiteral("done")), this);
    _doneButton->setObjectName(QStringLiteral("shelfPickerDone"));
    // Return in the search or name field would otherwise press this button and close the sheet.
    _doneButton->setAutoDefault(false);
    _doneButton->setCursor(Qt::PointingHandCursor);
    _doneButton->setStyleSheet(style_sheets::filledButton(primary, theme.colors.onPrimary, {.radius = 18, .paddingV = 8, .paddingH = 20, .weight = 600}));
    connect(_doneButton, &QPushButton::clicked, this, [this] { _finish(); });
    bottom->addWidget(_doneButton);
    outer->addLayout(bottom);

    // Has to come last, as refresh touches the widgets made above, including those of the create
    // section.
    refresh();
}

// The timer is a child and is freed only after this body, so it is stopped first.
ShelfPickerSheet::~ShelfPickerSheet() { _searchDebounce->stop(); }

// Builds the foldable part for a new shelf: the line that opens it, the name with the parent menu
// and the create button, and the path of the chosen parent. refresh decides what of it is visible.
QWidget* ShelfPickerSheet::buildCreateSection() {
    const ThemeData& theme = ThemeData::current();
    const QColor primary = theme.colors.primary;
    const QColor muted = theme.colors.onSurfaceVariant;
    auto* section = new QWidget(this);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* divider = new QFrame(section);
    divider->setFixedHeight(1);
    divider->setStyleSheet(style_sheets::flatFill(theme.dividerColor));
    column->addWidget(divider);

    auto* toggle = new QPushButton(section);
    toggle->setObjectName(QStringLiteral("createShelfToggle"));
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setAutoDefault(false);
    toggle->setAccessibleName(_translate(QStringLiteral("create_new_tag")));
    toggle->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; text-align: left;"
                                         " padding: 6px 0; }"));
    auto* toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    auto* plus = new QLabel(toggle);
    plus->setPixmap(material_icon::pixmap(QStringLiteral("add"), primary, 20, devicePixelRatioF()));
    toggleRow->addWidget(plus);
    auto* toggleText = new QLabel(_translate(QStringLiteral("create_new_tag")), toggle);
    toggleText->setStyleSheet(style_sheets::semiboldInk(primary));
    toggleRow->addWidget(toggleText, 1);
    _foldArrow = new QToolButton(toggle);
    // A click on the arrow goes through to the toggle around it.
    _foldArrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    _foldArrow->setAutoRaise(true);
    _foldArrow->setFocusPolicy(Qt::NoFocus);
    toggleRow->addWidget(_foldArrow);
    // A push button's size hint counts its own text and icon but not a layout inside it, so the
    // height is set by hand.
    toggle->setMinimumHeight(36);
    connect(toggle, &QPushButton::clicked, this, [this] { _setCreateFormShown(!_showCreateForm); });
    column->addWidget(toggle);

    _createForm = new QWidget(section);
    _createForm->setObjectName(QStringLiteral("createShelfForm"));
    auto* form = new QVBoxLayout(_createForm);
    form->setContentsMargins(0, 0, 0, 4);
    form->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    _nameInput = new QLineEdit(_createForm);
    _nameInput->setObjectName(QStringLiteral("newShelfName"));
    _nameInput->setPlaceholderText(_translate(QStringLiteral("tag_name_hint")));
    _nameInput->setAccessibleName(_nameInput->placeholderText());
    // Return and the create button start the same coroutine, which refuses a second run while one
    // is under way.
    connect(_nameInput, &QLineEdit::returnPressed, this, [this] { zone::spawn(_createNewTag()); });
    row->addWidget(_nameInput, 1);
    _parentButton = new QToolButton(_createForm);
    _parentButton->setObjectName(QStringLiteral("newShelfParent"));
    _parentButton->setToolTip(_translate(QStringLiteral("root_tag")));
    _parentButton->setAccessibleName(_parentButton->toolTip());
    _parentButton->setAutoRaise(true);
    _parentButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(_parentButton);
    menu->setObjectName(QStringLiteral("newShelfParentMenu"));
    connect(menu, &QMenu::aboutToShow, this, [this, menu, muted] {
        // Filled anew at each opening, so a shelf created in this sheet can be a parent right
        // away.
        menu->clear();
        QAction* root = menu->addAction(material_icon::icon(QStringLiteral("home"), muted, 18),
                                        _translate(QStringLiteral("root_tag")));
        connect(root, &QAction::triggered, this, [this] { _setSelectedParent(std::nullopt); });
        for (const Tag& tag : std::as_const(_tags)) {
            // The parent is passed on by id, so a shelf without one cannot be chosen.
            if (tag.id().isEmpty()) continue;
            // "A > B > C" has three names and so depth 2, which puts 8 spaces before the entry.
            const int depth = int(tag.fullPath().split(kSeparator).size()) - 1;
            // A menu entry cannot be indented by itself: leading spaces stand for 16 per level.
            QAction* entry = menu->addAction(QString(depth * 4, QChar(0x2007)) + tag.name());
            // The tag is copied into the lambda, because _tags may grow while the entry exists.
            connect(entry, &QAction::triggered, this, [this, tag] { _setSelectedParent(tag); });
        }
    });
    _parentButton->setMenu(menu);
    row->addWidget(_parentButton);
    // Button and spinner share a box of fixed size, so the row does not shift when one replaces
    // the other.
    auto* createHolder = new QWidget(_createForm);
    auto* createStack = new QStackedLayout(createHolder);
    _createButton = new QToolButton(createHolder);
    _createButton->setObjectName(QStringLiteral("newShelfCreate"));
    _createButton->setIcon(material_icon::icon(QStringLiteral("add"), theme.colors.onPrimary, 20));
    _createButton->setToolTip(_translate(QStringLiteral("create_new_tag")));
    _createButton->setAccessibleName(_createButton->toolTip());
    _createButton->setFixedSize(36, 36);
    _createButton->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 18px; }"
                                                "QToolButton:disabled { background: %2; }")
                                     .arg(cssColor(primary), cssColor(withAlpha(primary, 0.4))));
    connect(_createButton, &QToolButton::clicked, this, [this] { zone::spawn(_createNewTag()); });
    createStack->addWidget(_createButton);
    _createSpinner = new ProgressSpinner(primary, 20, 2.0, createHolder);
    createStack->addWidget(_createSpinner);
    createHolder->setFixedSize(36, 36);
    row->addWidget(createHolder);
    form->addLayout(row);
    _parentLine = new QWidget(_createForm);
    auto* parentRow = new QHBoxLayout(_parentLine);
    parentRow->setContentsMargins(4, 0, 0, 0);
    auto* arrow = new QLabel(_parentLine);
    arrow->setPixmap(material_icon::pixmap(QStringLiteral("subdirectory_arrow_right"), muted, 16, devicePixelRatioF()));
    parentRow->addWidget(arrow);
    _parentPath = new QLabel(_parentLine);
    _parentPath->setObjectName(QStringLiteral("newShelfParentPath"));
    _parentPath->setStyleSheet(style_sheets::ink(muted));
    // The path's length has no say in the width, so a deep shelf does not widen the sheet.
    _parentPath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    parentRow->addWidget(_parentPath, 1);
    form->addWidget(_parentLine);
    column->addWidget(_createForm);
    return section;
}

QSize ShelfPickerSheet::sizeHint() const {
    // Three quarters of the window it opens over; the sheet keeps to 90 % of it in any case.
    const QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    // A window 1000 high gives 750. One of 400 gives 300, which is raised to 320; without a host
    // it is 600.
    const int height = host ? int(host->height() * 0.75) : 600;
    return {560, std::max(height, 320)};
}

QWidget* ShelfPickerSheet::initialFocus() const { return _searchInput; }

void ShelfPickerSheet::_toggleTag(const Tag& tag) {
    // removeOne tells whether the id was there, so a single call both tests and unticks; if it was
    // not, it is ticked.
    if (!_selectedIds.removeOne(tag.id())) _selectedIds.append(tag.id());
    refresh();
}

// No value stands for the root, that is, a shelf without a parent.
void ShelfPickerSheet::_setSelectedParent(std::optional<Tag> parent) {
    _selectedParent = std::move(parent);
    refresh();
}

void ShelfPickerSheet::_setCreateFormShown(bool shown) {
    _showCreateForm = shown;
    refresh();
}

void ShelfPickerSheet::_applySearch() {
    // Trimmed, so an input of blanks counts as no search.
    _searchQuery = _searchInput->text().trimmed();
    refresh();
}

QCoro::Task<> ShelfPickerSheet::_createNewTag() {
    const QString name = _nameInput->text().trimmed();
    // A blank name is ignored, and so is a second Return while the first shelf is still being
    // created.
    if (name.isEmpty() || _isCreating) co_return;
    std::optional<QString> parentId;
    if (_selectedParent) parentId = _selectedParent->id();
    // Set before refresh, which then disables the button and shows the spinner.
    _isCreating = true;
    refresh();
    // The sheet can be closed and deleted during the wait; its members are off limits until this
    // is checked.
    QPointer<ShelfPickerSheet> self(this);
    CatalogueBackend& catalogue = _catalogue;
    std::optional<Tag> created;
    QString failure;
    try {
        created = co_await catalogue.createTag(name, parentId);
    } catch (...) {
        // The exception can be read only inside the handler, so its text is kept here and shown
        // once the sheet is known to exist.
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    _isCreating = false;
    if (!created) {
        // The name and the parent stay filled in, so the user can try again.
        refresh();
        AppSnackBar::error(this, failure);
        co_return;
    }
    // Added to the sheet's own list, so the tree shows the shelf without loading everything again;
    // the next line ticks it too.
    _tags.append(*created);
    if (!_selectedIds.contains(created->id())) _selectedIds.append(created->id());
    _nameInput->clear();
    // The next shelf starts again at the root, with the form folded.
    _selectedParent.reset();
    _showCreateForm = false;
    refresh();
    AppSnackBar::success(this, created->fullPath());
}

// Turns the ticked ids back into full paths. They come in the order of _tags, not in the order of
// ticking.
void ShelfPickerSheet::_finish() {
    QStringList paths;
    for (const Tag& tag : std::as_const(_tags)) {
        if (_selectedIds.contains(tag.id())) paths.append(tag.fullPath());
    }
    // Stored before accept, which emits finished and so lets the waiting field read it.
    _answer = paths;
    accept();
}

// Brings the widgets in line with the sheet's state. It can run at any time and as often as
// needed, since it changes none of that state.
void ShelfPickerSheet::refresh() {
    const ThemeData& theme = ThemeData::current();
    const QColor primary = theme.colors.primary;
    const QColor muted = theme.colors.onSurfaceVariant;
    // Follows the applied query, not the text, so the icon appears only once the typing has
    // paused.
    if (QAction* clear = _searchInput->findChild<QAction*>(QStringLiteral("searchClear")))
        clear->setVisible(!_searchQuery.isEmpty());
    const bool empty = _tags.isEmpty();
    _emptyState->setVisible(empty);
    _tree->setVisible(!empty);
    if (!empty) {
        const QSet<QString> selected(_selectedIds.begin(), _selectedIds.end());
        // An empty query becomes no value, which the tree takes as not searching.
        _tree->setInputs(_tags, selected, _searchQuery.isEmpty() ? std::nullopt : std::optional<QString>(_searchQuery));
    }
    _foldArrow->setIcon(material_icon::icon(_showCreateForm ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                                            muted, 20));
    _createForm->setVisible(_showCreateForm);
    _parentButton->setIcon(material_icon::icon(QStringLiteral("account_tree"), _selectedParent ? primary : muted, 22));
    _parentLine->setVisible(_selectedParent.has_value());
    if (_selectedParent) {
        const QString path = _selectedParent->fullPath();
        _parentPath->setToolTip(path);
        // Shortened to the sheet's width less 80, but never below 80: a sheet 560 wide leaves 480.
        // The tooltip has the whole path.
        _parentPath->setText(_parentPath->fontMetrics().elidedText(path, Qt::ElideRight, std::max(80, width() - 80)));
    }
    _createButton->setEnabled(!_isCreating);
    // The cast relies on buildCreateSection: the button's parent must have a stacked layout
    // holding the button and the spinner.
    auto* createStack = static_cast<QStackedLayout*>(_createButton->parentWidget()->layout());
    createStack->setCurrentWidget(_isCreating ? static_cast<QWidget*>(_createSpinner) : _createButton);
    // With nothing ticked the badge is hidden instead of showing a zero.
    _countBadge->setVisible(!_selectedIds.isEmpty());
    _countBadge->setText(QString::number(_selectedIds.size()) + QStringLiteral(" ") +
                         _translate(QStringLiteral("shelves_selected")));
}

#include "hierarchical_tag_selector.moc"
