/*
 * Shows the titled sections of a page in an order the user can change, with an edit mode for
 * dragging, stepping and hiding them. Two id lists, the order and the hidden set, drive the view:
 * a change edits the list, stores it as JSON and rebuilds the body from scratch. In edit mode a
 * tile turns mouse and key events on its handle into signals, the tile list turns those into move
 * requests, and the view applies them through the order helpers. A list position therefore has to
 * mean the same thing in the tile list and in the stored order. The painted cards and headings at
 * the end stand apart from this flow and share the gradient helper.
 */
#include "widgets/controls/reorderable_sections.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "platform/preferences_store.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace section_order {

// Both loops test the result for an id before appending it, so a repeated id is kept once, at its
// first place. With saved [c, a, x, c] and current [a, b, c], the first loop gives [c, a], since x
// is no longer offered, and the second adds b: [c, a, b].
QStringList merge(const QStringList& saved, const QStringList& current) {
    QStringList order;
    for (const QString& id : saved) {
        if (current.contains(id) && !order.contains(id)) order.append(id);
    }
    for (const QString& id : current) {
        if (!order.contains(id)) order.append(id);
    }
    return order;
}

// The target is counted while the entry is still in the list, so a move down shifts by one once
// the entry is taken out. For [a, b, c, d], move(0, 3) lowers the target to 2 and gives [b, c, a,
// d], with a before d. A move up needs no shift: move(3, 1) gives [a, d, b, c].
void move(QStringList& order, int oldIndex, int newIndex) {
    if (oldIndex < 0 || oldIndex >= order.size()) return;
    if (oldIndex < newIndex) newIndex -= 1;
    // After the removal the list is one shorter, so size - 1 is the last valid insert position and
    // means the end. An old index that is out of range has already returned, which also covers an
    // empty list, where the clamp would have its upper bound below its lower one.
    newIndex = std::clamp(newIndex, 0, static_cast<int>(order.size()) - 1);
    const QString id = order.takeAt(oldIndex);
    order.insert(newIndex, id);
}

// An empty array decodes to an empty list, which is a different answer from none: callers treat
// none as "nothing stored" and keep what they have, but they apply an empty list. One value that
// is not a text rejects the whole array instead of being skipped.
std::optional<QStringList> decode(const std::optional<QString>& stored) {
    if (!stored) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QStringList ids;
    for (const QJsonValue& value : doc.array()) {
        // Written by this view only: anything but texts means the value is not ours.
        if (!value.isString()) return std::nullopt;
        ids.append(value.toString());
    }
    return ids;
}

// The counterpart of decode(): the ids b and a become ["b","a"] on one line.
QString encode(const QStringList& ids) {
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
}

// The two points differ in y alone, so the colours run vertically. A style other than "dark" or
// "minimal" gets the last pair, so the colour list is not empty for an unknown style.
GradientSpec gradientFor(const QString& themeStyle) {
    GradientSpec g{QPointF(0.5, 0), QPointF(0.5, 1), {}, {}};
    if (themeStyle == QLatin1String("dark")) {
        g.colors = {QColor(0x08, 0x91, 0xB2), QColor(0x06, 0xB6, 0xD4)};
    } else if (themeStyle == QLatin1String("minimal")) {
        g.colors = {QColor(0x25, 0x63, 0xEB), QColor(0x1D, 0x4E, 0xD8)};
    } else {
        g.colors = {QColor(0x66, 0x7E, 0xEA), QColor(0x76, 0x4B, 0xA2)};
    }
    return g;
}

}  // namespace section_order

namespace {

// The theme style of the look in use.
QString currentThemeStyle() { return ThemeData::current().themeId; }

// Copies the base font so that family and other traits carry over, then replaces its size by one
// in pixels. The pixel size has to be above zero, as Qt ignores other values.
QFont sized(const QFont& base, int pixelSize, int weight) {
    QFont f(base);
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

// The small rounded chip with a white icon.
class IconChip final : public QWidget {
public:
    // The fixed size keeps layouts from stretching the chip; the paint code relies on it for its
    // proportions, an 18 pixel icon in a 32 pixel square.
    IconChip(QString icon, QColor fill, QWidget* parent) : QWidget(parent), _icon(std::move(icon)), _fill(std::move(fill)) {
        setFixedSize(32, 32);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        material_icon::paint(p, QRectF(rect()), _icon, Qt::white, 18);
    }

private:
    QString _icon;
    QColor _fill;
};

// A button without a fill until hovered or focused (icon buttons and text buttons).
QString plainButtonStyle(const QColor& ink, int radius) {
    // The colours are read when the text is built, so a button keeps them until its style sheet is
    // set again. The two fills use the #AARRGGBB form because the plain name() would drop their
    // alpha. The focus rule stands after the hover rule, so it wins when both apply.
    const ThemeData& theme = ThemeData::current();
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: none; border-radius: %2px;"
                          " padding: 6px 10px; font-weight: 600; }"
                          "QPushButton:hover { background: %3; }"
                          "QPushButton:focus { background: %4; }")
        .arg(ink.name())
        .arg(radius)
        .arg(withAlpha(theme.colors.onSurface, 0.06).name(QColor::HexArgb))
        .arg(withAlpha(theme.colors.primary, 0.16).name(QColor::HexArgb));
}

// The theme's primary colour stands in for an empty gradient, because first() must not be called
// on an empty list.
QColor firstColour(const GradientSpec& g) { return g.colors.isEmpty() ? ThemeData::current().colors.primary : g.colors.first(); }

}  // namespace

// ---- The view -----------------------------------------------------------------------------------

ReorderableSections::ReorderableSections(QString id, QList<SectionConfig> sections, PreferencesStore& preferences,
                                         TranslateFn translate, QWidget* header, QWidget* parent)
    : QWidget(parent),
      _id(std::move(id)),
      _sections(std::move(sections)),
      _preferences(preferences),
      _translate(translate ? std::move(translate) : TranslateFn([](const QString& k) { return k; })),
      _header(header) {
    // The steps below depend on their order. The edit bar needs the layout, the stretch has to be
    // the last item because _rebuild() inserts just before it, and the preferences have to be read
    // before the first _rebuild() so that it draws the stored order. The translate function falls
    // back to one that returns its key, so later calls need no check.
    setObjectName(QStringLiteral("reorderableSections:") + _id);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    // The header is optional. Setting the parent makes the view its owner in Qt's object tree.
    if (_header) {
        _header->setParent(this);
        _layout->addWidget(_header);
    }
    // Starts from the page's own order, which stays in force when _loadPreferences() finds no
    // usable stored one.
    for (const SectionConfig& s : _sections) _sectionOrder.append(s.id);
    _buildEditBar();
    // The page scrolls the view: spare height goes below the sections.
    _layout->addStretch(1);
    // The store answers from memory, so the stored order is there before the first frame.
    _loadPreferences();
    _rebuild();
}

// The stored order is merged with the ids on offer rather than taken as it is, so a section added
// to the page since the last save still appears, after the saved ones. The hidden set replaces the
// current one as a whole, with repeats dropped.
void ReorderableSections::_loadPreferences() {
    const std::optional<QStringList> saved = section_order::decode(_preferences.getString(orderKey()));
    QStringList current;
    for (const SectionConfig& s : _sections) current.append(s.id);
    if (saved) _sectionOrder = section_order::merge(*saved, current);
    // Ids the page no longer offers stay in the hidden set and do no harm.
    if (const std::optional<QStringList> hidden = section_order::decode(_preferences.getString(hiddenKey()))) {
        _hiddenSections.clear();
        for (const QString& h : *hidden) {
            if (!_hiddenSections.contains(h)) _hiddenSections.append(h);
        }
    }
    _loaded = true;
}

void ReorderableSections::setSections(QList<SectionConfig> sections) {
    _sections = std::move(sections);
    _rebuild();
}

// The pointer leads into _sections, so it must not be kept across setSections(), which replaces
// that list. An id without a description gives null, and callers have to expect that.
const SectionConfig* ReorderableSections::_configById(const QString& id) const {
    for (const SectionConfig& s : _sections) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

// Order ids without a description are left out here, so positions in this list can differ from
// those in _sectionOrder. Use it for display, not for indexes passed to onReorder().
QList<SectionConfig> ReorderableSections::_orderedSections() const {
    QList<SectionConfig> list;
    for (const QString& id : _sectionOrder) {
        if (const SectionConfig* s = _configById(id)) list.append(*s);
    }
    return list;
}

QStringList ReorderableSections::visibleSectionIds() const {
    QStringList ids;
    for (const SectionConfig& s : _orderedSections()) {
        if (!_hiddenSections.contains(s.id)) ids.append(s.id);
    }
    return ids;
}

// Finds tiles in edit mode and gives an empty list in the normal view, so the focus loops after a
// change simply do nothing there. Call it again after a _rebuild(), as the earlier tiles belong to
// a body that is about to be deleted.
QList<EditModeTile*> ReorderableSections::editTiles() const {
    return _body ? _body->findChildren<EditModeTile*>(QString(), Qt::FindDirectChildrenOnly) : QList<EditModeTile*>();
}

// Creates the three buttons once; _rebuild() switches which of them show. They live outside the
// body, so they survive its replacement.
void ReorderableSections::_buildEditBar() {
    _editBar = new QWidget(this);
    _editBar->setObjectName(QStringLiteral("sectionsEditBar"));
    auto* row = new QHBoxLayout(_editBar);
    row->setContentsMargins(0, 4, 0, 4);
    row->addStretch(1);
    const ThemeData& theme = ThemeData::current();
    _editButton = new QPushButton(_editBar);
    _editButton->setObjectName(QStringLiteral("sectionsEdit"));
    _editButton->setIcon(material_icon::icon(QStringLiteral("edit"), theme.colors.onSurfaceVariant, 20));
    _editButton->setIconSize(QSize(20, 20));
    _editButton->setFlat(true);
    _editButton->setFixedSize(40, 40);
    // A radius of 20 on the fixed 40 by 40 button makes the hover and focus fill a circle.
    _editButton->setStyleSheet(plainButtonStyle(theme.colors.onSurfaceVariant, 20));
    _editButton->setToolTip(_translate(QStringLiteral("tooltip_edit_sections")));
    _editButton->setAccessibleName(_translate(QStringLiteral("tooltip_edit_sections")));
    _resetButton = new QPushButton(material_icon::icon(QStringLiteral("restart_alt"), theme.colors.error, 18),
                                   _translate(QStringLiteral("sections_reset")), _editBar);
    _resetButton->setObjectName(QStringLiteral("sectionsReset"));
    _resetButton->setFlat(true);
    _resetButton->setStyleSheet(plainButtonStyle(theme.colors.error, 12));
    _doneButton = new QPushButton(material_icon::icon(QStringLiteral("check"), theme.colors.onPrimary, 18),
                                  _translate(QStringLiteral("sections_edit_done")), _editBar);
    _doneButton->setObjectName(QStringLiteral("sectionsDone"));
    _doneButton->setStyleSheet(style_sheets::filledButton(theme.colors.primary.name(), theme.colors.onPrimary.name(), {.radius = 12, .paddingV = 8, .paddingH = 16, .weight = 600}));
    row->addWidget(_resetButton);
    row->addWidget(_doneButton);
    row->addWidget(_editButton);
    _layout->addWidget(_editBar);
    connect(_editButton, &QPushButton::clicked, this, [this] { setEditing(true); });
    connect(_doneButton, &QPushButton::clicked, this, [this] { setEditing(false); });
    connect(_resetButton, &QPushButton::clicked, this, &ReorderableSections::resetToDefaults);
}

void ReorderableSections::setEditing(bool editing) {
    // Stops a repeated call from rebuilding the body and emitting the signal again.
    if (_isEditing == editing) return;
    _isEditing = editing;
    // The rebuild hides the button that was just pressed, so the focus goes on to its counterpart:
    // Done when editing starts, Edit when it ends. The signal comes last, when the new body is
    // already in place.
    _rebuild();
    (editing ? static_cast<QWidget*>(_doneButton) : _editButton)->setFocus();
    emit editModeChanged(editing);
}

void ReorderableSections::_rebuild() {
    _editButton->setVisible(!_isEditing);
    _resetButton->setVisible(_isEditing);
    _doneButton->setVisible(_isEditing);
    // The old body is hidden at once so that it takes no room, but deleted later: a rebuild is
    // often started by a signal from one of its own tiles, and deleting the body directly would
    // destroy the sender while it is still emitting.
    if (_body) {
        _body->hide();
        _body->deleteLater();
    }
    if (_isEditing) {
        // Ids without a description become empty entries instead of being skipped. This keeps
        // entry i of the edit list equal to position i of _sectionOrder, on which the move
        // requests rely.
        QList<std::optional<SectionConfig>> entries;
        for (const QString& id : _sectionOrder) {
            const SectionConfig* section = _configById(id);
            entries.append(section ? std::optional<SectionConfig>(*section) : std::nullopt);
        }
        auto* edit = new EditTileList(entries, _hiddenSections, _translate, this);
        edit->setObjectName(QStringLiteral("sectionsEditList"));
        connect(edit, &EditTileList::moveRequested, this, [this](int from, int to) {
            // Read before the move, because afterwards the position `from` can hold another id.
            // The loop after onReorder() sees the new tiles, since the rebuild has replaced _body
            // by then.
            const QString id = _sectionOrder.value(from);
            onReorder(from, to);
            // The handle of the moved section keeps the keyboard.
            for (EditModeTile* t : editTiles()) {
                if (t->sectionId() == id) t->handle()->setFocus();
            }
        });
        // A drag shifts the tile outside its layout, so a drop that changes nothing still needs a
        // new list to put it back. Nothing is stored in this case.
        connect(edit, &EditTileList::dropCancelled, this, [this] { _rebuild(); });
        connect(edit, &EditTileList::toggleRequested, this, [this](const QString& id) { toggleVisibility(id); });
        _body = edit;
        // The stretch is the last item, so count() - 1 is the place just before it. With a header,
        // the edit bar and the stretch the count is 3 and the body goes in at 2, below the bar.
        _layout->insertWidget(_layout->count() - 1, _body);
        return;
    }
    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("sectionsList"));
    auto* list = new QVBoxLayout(_body);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    for (const SectionConfig& section : _orderedSections()) {
        if (_hiddenSections.contains(section.id)) continue;
        list->addWidget(_buildSectionHeader(section, _body));
        list->addSpacing(12);
        if (section.builder) {
            // A builder may be absent or return null; the section then shows its heading alone.
            // Setting the parent afterwards covers a builder that did not use the one it was
            // given, so the content goes away with this body.
            if (QWidget* content = section.builder(_body)) {
                content->setParent(_body);
                list->addWidget(content);
            }
        }
        list->addSpacing(24);
    }
    _layout->insertWidget(_layout->count() - 1, _body);
}

// Builds the chip on the left and, beside it, the title row with the optional help button above
// the optional subtitle. The description is used during the call and not kept.
QWidget* ReorderableSections::_buildSectionHeader(const SectionConfig& section, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("sectionHeading:") + section.id);
    auto* grid = new QHBoxLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    auto* chip = new IconChip(section.icon, firstColour(section.gradient), box);
    chip->setAccessibleName(QString());
    grid->addWidget(chip, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* title = new QLabel(section.title, box);
    title->setObjectName(QStringLiteral("sectionTitle"));
    title->setFont(sized(font(), 20, QFont::Bold));
    title->setAccessibleDescription(QStringLiteral("heading"));
    titleRow->addWidget(title);
    if (section.helpText) {
        auto* info = new QToolButton(box);
        info->setObjectName(QStringLiteral("sectionHelp"));
        info->setAutoRaise(true);
        info->setIcon(material_icon::icon(QStringLiteral("info_outline"), theme.colors.onSurfaceVariant, 18));
        info->setAccessibleName(*section.helpText);
        // The click handler needs its own copy of the text, because `section` refers to an entry
        // of a temporary list that is gone once _rebuild() has finished its loop.
        const QString help = *section.helpText;
        connect(info, &QToolButton::clicked, info, [info, help] {
            QToolTip::showText(info->mapToGlobal(QPoint(0, info->height())), help, info);
        });
        titleRow->addWidget(info);
    }
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    if (section.subtitle) {
        auto* sub = new QLabel(*section.subtitle, box);
        sub->setObjectName(QStringLiteral("sectionSubtitle"));
        sub->setWordWrap(true);
        sub->setStyleSheet(style_sheets::smallInk(theme.colors.onSurfaceVariant.name()));
        texts->addWidget(sub);
    }
    grid->addLayout(texts, 1);
    return box;
}

// Takes positions by the rule of section_order::move(), so old + 1 as the target leaves an entry
// where it is. The order is saved before the rebuild, straight after the change, and there is no
// separate save step when editing ends.
void ReorderableSections::onReorder(int oldIndex, int newIndex) {
    section_order::move(_sectionOrder, oldIndex, newIndex);
    _preferences.setString(orderKey(), section_order::encode(_sectionOrder));
    _rebuild();
}

// Hiding a section leaves its id in _sectionOrder, so it comes back at the same place when shown
// again.
void ReorderableSections::toggleVisibility(const QString& id) {
    if (_hiddenSections.contains(id)) {
        _hiddenSections.removeAll(id);
    } else {
        _hiddenSections.append(id);
    }
    _preferences.setString(hiddenKey(), section_order::encode(_hiddenSections));
    _rebuild();
    // The rebuild replaced the eye that was pressed, so the focus goes to the eye of the same
    // section in the new list and the keyboard user can toggle again.
    for (EditModeTile* t : editTiles()) {
        if (t->sectionId() == id) t->eyeButton()->setFocus();
    }
}

void ReorderableSections::resetToDefaults() {
    // The keys are removed instead of being written with the default order. A stored copy would
    // count as the user's choice on the next load, and later changes to the page's own order would
    // not come through.
    _preferences.remove(orderKey());
    _preferences.remove(hiddenKey());
    _sectionOrder.clear();
    for (const SectionConfig& s : _sections) _sectionOrder.append(s.id);
    _hiddenSections.clear();
    // Edit mode stays on.
    _rebuild();
    emit resetDone();
}

// ---- The edit list ------------------------------------------------------------------------------

EditTileList::EditTileList(const QList<std::optional<SectionConfig>>& entries, const QStringList& hidden,
                           const TranslateFn& translate, QWidget* parent)
    : QWidget(parent) {
    auto* list = new QVBoxLayout(this);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    const ThemeData& theme = ThemeData::current();
    auto* hint = new QLabel(translate(QStringLiteral("sections_drag_hint")), this);
    hint->setObjectName(QStringLiteral("sectionsDragHint"));
    hint->setWordWrap(true);
    hint->setStyleSheet(style_sheets::smallInk(theme.colors.onSurfaceVariant.name()));
    list->addWidget(hint);
    list->addSpacing(8);
    const int count = static_cast<int>(entries.size());
    for (int i = 0; i < count; ++i) {
        // The placeholder has no height and is not a tile, so tiles() does not report it. The
        // counter still advances, which keeps each following tile's index equal to its place in
        // the order.
        if (!entries[i]) {
            auto* empty = new QWidget(this);
            empty->setFixedHeight(0);
            list->addWidget(empty);
            continue;
        }
        const SectionConfig& section = *entries[i];
        // Copied for the handlers below, which run long after the constructor's arguments are
        // gone.
        const QString id = section.id;
        auto* tile = new EditModeTile(i, section, hidden.contains(id), translate, this);
        tile->setObjectName(QStringLiteral("sectionTile:") + id);
        connect(tile, &EditModeTile::toggleVisibility, this, [this, id] { emit toggleRequested(id); });
        connect(tile, &EditModeTile::dragStarted, this, [this, i] { _dragStarted(i); });
        connect(tile, &EditModeTile::dragMoved, this, [this, i](int dy) { _dragMoved(i, dy); });
        connect(tile, &EditModeTile::dragEnded, this, [this, i] { _dragEnded(i); });
        connect(tile, &EditModeTile::stepRequested, this, [this, i, count](int step) {
            // One place up or down, by the same rule as a drop (down: one past the target).
            if (step < 0 && i > 0) emit moveRequested(i, i - 1);
            // For entry 1 of 4 this asks for a move from 1 to 3; section_order::move() lowers the
            // target to 2, one place down. The last entry fails the test and stays.
            if (step > 0 && i + 1 < count) emit moveRequested(i, i + 2);
        });
        list->addWidget(tile);
        list->addSpacing(8);
    }
    // Not added to the layout, so that _dragMoved() can place it freely over the gaps between
    // tiles.
    _dropLine = new QWidget(this);
    _dropLine->setFixedHeight(3);
    _dropLine->setStyleSheet(style_sheets::roundedFill(theme.colors.primary.name(), 1));
    _dropLine->hide();
}

QList<EditModeTile*> EditTileList::tiles() const {
    return findChildren<EditModeTile*>(QString(), Qt::FindDirectChildrenOnly);
}

// Records where the tiles rest when the drag begins. Later steps compare against this record,
// because the dragged tile's own geometry changes with the pointer. Positions without a tile hold
// a null rectangle.
void EditTileList::_dragStarted(int index) {
    _dragGeometries.clear();
    _dragY = 0;
    for (EditModeTile* t : tiles()) {
        while (_dragGeometries.size() <= t->index()) _dragGeometries.append(QRect());
        // Stored by index() and not by position in tiles(): raise() also moves a widget to the end
        // of its parent's child list, so that order does not stay the order of the sections.
        _dragGeometries[t->index()] = t->geometry();
        if (t->index() == index) {
            t->setLifted(true);
            t->raise();
        }
    }
}

// Counts the other tiles whose centre lies above the dragged tile's shifted centre. Take three
// tiles, 56 high with tops at 40, 104 and 168, so centres at 67, 131 and 195. Dragging the first
// down by 70 puts its centre at 137, one tile is above, and the result is 2, the target that
// move() turns into position 1. By 30 the centre is 97, none is above, and the result is 0, its
// own place. Without a recorded rectangle the index itself comes back, which reads as no move.
int EditTileList::_gapFor(int index) const {
    if (index >= _dragGeometries.size() || _dragGeometries[index].isNull()) return index;
    const int centre = _dragGeometries[index].center().y() + _dragY;
    int gap = 0;
    for (int j = 0; j < _dragGeometries.size(); ++j) {
        if (j == index || _dragGeometries[j].isNull()) continue;
        if (_dragGeometries[j].center().y() < centre) ++gap;
    }
    // Counted in the list that still holds the dragged entry: moving down, one past the target.
    return gap > index ? gap + 1 : gap;
}

void EditTileList::_dragMoved(int index, int dy) {
    _dragY = dy;
    for (EditModeTile* t : tiles()) {
        if (t->index() != index || index >= _dragGeometries.size()) continue;
        // The offset counts from the press, so it is added to the resting place; adding it to the
        // current position would pile up with each mouse event.
        const QRect home = _dragGeometries[index];
        t->move(home.x(), home.y() + dy);
    }
    if (!_dropLine) return;
    const int gap = _gapFor(index);
    // The line sits above the entry the drop lands before.
    int y = 0;
    if (gap < _dragGeometries.size() && !_dragGeometries[gap].isNull()) {
        // Tiles are 8 apart and the line is 3 high, so starting 5 above the tile puts it near the
        // middle of the gap. For a tile with its top at 168 the line covers 163 to 165.
        y = _dragGeometries[gap].top() - 5;
    } else if (!_dragGeometries.isEmpty()) {
        // There is no tile to land before, so the line goes below the lowest one.
        for (const QRect& r : _dragGeometries) y = std::max(y, r.bottom() + 3);
    }
    const QRect first = _dragGeometries.value(index);
    _dropLine->setGeometry(first.x(), y, first.width(), 3);
    // The targets index and index + 1 both leave the entry where it is, so no line is shown for
    // them. _dragEnded() treats the same two as a cancelled drop.
    _dropLine->setVisible(gap != index && gap != index + 1);
    _dropLine->raise();
}

void EditTileList::_dragEnded(int index) {
    // The gap has to be worked out before the record is cleared, since it is computed from it. The
    // signals come last because the owner replaces this list in response.
    const int gap = _gapFor(index);
    _dragGeometries.clear();
    if (gap == index || gap == index + 1) {
        emit dropCancelled();
        return;
    }
    emit moveRequested(index, gap);
}

// ---- An entry of the edit list ------------------------------------------------------------------

EditModeTile::EditModeTile(int index, const SectionConfig& section, bool isHidden, const TranslateFn& translate,
                           QWidget* parent)
    : QWidget(parent), _index(index), _id(section.id), _hidden(isHidden) {
    const ThemeData& theme = ThemeData::current();
    setMinimumHeight(56);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);
    auto* handle = new QToolButton(this);
    handle->setObjectName(QStringLiteral("dragHandle"));
    handle->setAutoRaise(true);
    handle->setIcon(material_icon::icon(QStringLiteral("drag_indicator"), theme.colors.onSurfaceVariant, 22));
    handle->setIconSize(QSize(22, 22));
    handle->setCursor(Qt::OpenHandCursor);
    // Focus by click as well as by Tab matters here, as the keyboard steps work while the handle
    // has the focus.
    handle->setFocusPolicy(Qt::StrongFocus);
    handle->setAccessibleName(translate(QStringLiteral("sections_drag_hint")));
    handle->setToolTip(translate(QStringLiteral("sections_drag_hint")));
    // Routes the handle's events through eventFilter(), where the drag and the keyboard steps are
    // recognised.
    handle->installEventFilter(this);
    _handle = handle;
    row->addWidget(handle);
    row->addWidget(new IconChip(section.icon, firstColour(section.gradient), this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* title = new QLabel(section.title, this);
    title->setFont(sized(font(), 15, QFont::DemiBold));
    texts->addWidget(title);
    if (_hidden) {
        auto* note = new QLabel(translate(QStringLiteral("sections_hidden")), this);
        note->setObjectName(QStringLiteral("sectionHiddenNote"));
        QFont italic = sized(font(), 12, QFont::Normal);
        italic.setItalic(true);
        note->setFont(italic);
        note->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
        texts->addWidget(note);
    }
    row->addLayout(texts, 1);
    _eye = new QPushButton(this);
    _eye->setObjectName(QStringLiteral("sectionEye"));
    _eye->setFlat(true);
    _eye->setFixedSize(40, 40);
    _eye->setStyleSheet(plainButtonStyle(theme.colors.onSurfaceVariant, 20));
    _eye->setIconSize(QSize(22, 22));
    _eye->setIcon(material_icon::icon(_hidden ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                                      _hidden ? theme.colors.onSurfaceVariant : theme.colors.primary, 22));
    _eye->setToolTip(translate(QStringLiteral("tooltip_toggle_section")));
    // The title is added so that a screen reader can tell the otherwise identical eye buttons
    // apart.
    _eye->setAccessibleName(translate(QStringLiteral("tooltip_toggle_section")) + QStringLiteral(": ") + section.title);
    connect(_eye, &QPushButton::clicked, this, &EditModeTile::toggleVisibility);
    row->addWidget(_eye);
    if (_hidden) {
        // The whole row at 40 %.
        auto* faded = new QGraphicsOpacityEffect(this);
        faded->setOpacity(0.4);
        setGraphicsEffect(faded);
    }
}

void EditModeTile::setLifted(bool lifted) {
    _lifted = lifted;
    // A widget holds one graphics effect, and setting another deletes the first. A hidden tile
    // therefore gets no shadow, as that would take away its fade.
    if (lifted && !_hidden) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 4);
        shadow->setColor(QColor(0, 0, 0, 70));
        setGraphicsEffect(shadow);
    }
    update();
}

void EditModeTile::paintEvent(QPaintEvent*) {
    const ThemeData& theme = ThemeData::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The tile is set off from the surface: 35 % lighter in a dark theme, slightly darker in a
    // light one. Lifting it brightens the fill once more, by 15 % in dark, and back to the plain
    // surface colour in light.
    QColor fill = theme.colors.dark ? theme.colors.surface.lighter(135) : theme.colors.surface.darker(104);
    if (_lifted) fill = theme.colors.dark ? fill.lighter(115) : theme.colors.surface;
    p.setPen(QPen(theme.colors.outlineVariant, 1));
    p.setBrush(fill);
    // A pen 1 wide is centred on its path, so the inset of half a pixel keeps the whole outline
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// Returning true keeps an event from the tool button, so a drag does not also press it. Events
// that are not part of a drag or a step go on to the base class.
bool EditModeTile::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _handle) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            // Global coordinates are needed because the handle travels with the tile: a position
            // relative to it would shift as the tile moves. A press at 300 and a pointer now at
            // 340 give an offset of 40, downwards.
            _pressY = qRound(mouse->globalPosition().y());
            _dragging = true;
            _handle->setCursor(Qt::ClosedHandCursor);
            emit dragStarted();
            return true;
        }
        case QEvent::MouseMove:
            if (_dragging) {
                emit dragMoved(qRound(static_cast<QMouseEvent*>(event)->globalPosition().y()) - _pressY);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (_dragging) {
                // The state is reset before the signal, because the receiver may respond by
                // replacing the list this tile belongs to. That list is deleted later, from the
                // event loop, so the tile still exists when this function returns.
                _dragging = false;
                _handle->setCursor(Qt::OpenHandCursor);
                emit dragEnded();
                return true;
            }
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Tests for either modifier by mask rather than by equality, so Alt works like Ctrl
            // and further flags, such as the keypad one, do not get in the way. Plain arrow keys
            // pass through.
            const bool modifier = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
            if (modifier && key->key() == Qt::Key_Up) {
                emit stepRequested(-1);
                return true;
            }
            if (modifier && key->key() == Qt::Key_Down) {
                emit stepRequested(1);
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Frames and headings ------------------------------------------------------------------------

SectionCard::SectionCard(QWidget* child, QMargins padding, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sectionCard"));
    auto* layout = new QVBoxLayout(this);
    // Room for the shadow around the card, the strip, then the padding.
    layout->setContentsMargins(padding.left() + 8, padding.top() + 3 + 8, padding.right() + 8, padding.bottom() + 8);
    // The layout margins keep the child clear of the painted parts. A padding of 16 on each side
    // gives 24 left, right and below, and 27 at the top, where the strip takes 3 more.
    if (child) {
        child->setParent(this);
        layout->addWidget(child);
    }
}

void SectionCard::paintEvent(QPaintEvent*) {
    const ThemeData& theme = ThemeData::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 8 matches the extra margin in the constructor; change the two together, or the
    // content no longer lines up with the card.
    const QRectF box = QRectF(rect()).adjusted(8, 8, -8, -8);
    // Painted first, so that the card's fill covers whatever part of the shadow lies under it.
    AppDesign::paintShadows(p, box, 24, AppDesign::cardShadow());
    QPainterPath clip;
    clip.addRoundedRect(box, 24, 24);
    p.fillPath(clip, theme.colors.surface);
    p.save();
    // The clip cuts the square ends of the strip to the card's rounded top corners. Save and
    // restore confine it to the strip.
    p.setClipPath(clip);
    const QRectF strip(box.left(), box.top(), box.width(), 3);
    p.fillRect(strip, section_order::gradientFor(currentThemeStyle()).toGradient(strip));
    p.restore();
}

SectionHeader::SectionHeader(const QString& icon, const QString& title, QWidget* parent) : QWidget(parent), _icon(icon) {
    setObjectName(QStringLiteral("sectionHeader"));
    auto* row = new QHBoxLayout(this);
    // Bar 5 wide, a gap, the chip (painted), then the title.
    row->setContentsMargins(5 + 10 + 36 + 10, 8, 0, 0);
    auto* label = new QLabel(title, this);
    label->setFont(sized(font(), 18, QFont::ExtraBold));
    label->setAccessibleDescription(QStringLiteral("heading"));
    row->addWidget(label, 1);
    setMinimumHeight(40);
}

void SectionHeader::paintEvent(QPaintEvent*) {
    const ThemeData& theme = ThemeData::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The middle of the area below the top margin of 8, so that the bar and the chip line up with
    // the title. At a height of 40 this is 24, and the bar runs from 8 to 40.
    const qreal mid = 8 + (height() - 8) / 2.0;
    const QRectF bar(0, mid - 16, 5, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(section_order::gradientFor(currentThemeStyle()).toGradient(bar));
    p.drawRoundedRect(bar, 2.5, 2.5);
    const QRectF chip(15, mid - 18, 36, 36);
    p.setBrush(withAlpha(theme.colors.primary, 0.12));
    p.drawRoundedRect(chip, 10, 10);
    material_icon::paint(p, chip, _icon, theme.colors.primary, 20);
}

FriezeSectionHeader::FriezeSectionHeader(const QString& icon, const QString& title, std::optional<int> maxLines,
                                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("friezeSectionHeader"));
    const ThemeData& theme = ThemeData::current();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* glyph = new QLabel(this);
    // The device pixel ratio is passed along so that the icon can be drawn for the screen's
    // density. It is read once, at construction.
    glyph->setPixmap(material_icon::pixmap(icon, theme.colors.primary, 20, devicePixelRatioF()));
    row->addWidget(glyph, 0, Qt::AlignTop);
    auto* label = new QLabel(this);
    // A theme without a positive title size falls back to 16, as a pixel size has to be above
    // zero.
    label->setFont(sized(font(), qRound(theme.text.titleMedium.size > 0 ? theme.text.titleMedium.size : 16), QFont::DemiBold));
    label->setStyleSheet(style_sheets::ink(theme.colors.primary.name()));
    label->setAccessibleDescription(QStringLiteral("heading"));
    // Wrapping needs a limit above one line. Without a limit the title stays on one line at its
    // full length.
    label->setWordWrap(maxLines.has_value() && *maxLines > 1);
    if (maxLines) {
        const QFontMetrics fm(label->font());
        label->setMaximumHeight(fm.lineSpacing() * *maxLines);
        // A single line is shortened with dots at a fixed width of 400, whatever width the label
        // gets. With more lines the text stays whole and the maximum height cuts it off. The
        // tooltip holds the full title in both cases.
        label->setText(*maxLines == 1 ? fm.elidedText(title, Qt::ElideRight, 400) : title);
        label->setToolTip(title);
    } else {
        label->setText(title);
    }
    row->addWidget(label, 1);
}
