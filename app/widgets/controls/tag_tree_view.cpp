/*
 * Shows shelves as rows that are thrown away and made again at each change. New inputs, a new
 * hierarchy switch or a toggled shelf are stored first, then a rebuild links the flat list into
 * nodes by parent id, leaves out branches without a match and adds a row for each node to show.
 * Taps and fold keys come back from the rows through callbacks. Open ids, chevron angles and the
 * selection are kept in the view under the shelf id, so anything that must outlive a rebuild
 * belongs there and not in a row.
 */
#include "widgets/controls/tag_tree_view.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "state/app_globals.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace {

constexpr int kChevronSize = 28;

// The fold button of a node: a chevron that turns a quarter turn when the node is open.
class TreeChevron final : public QAbstractButton {
public:
    // A rebuild replaces the chevron, so the new one is given the angle its predecessor was
    // heading for and turns from there. With equal angles it stands still and no animation is
    // made.
    TreeChevron(qreal fromAngle, qreal toAngle, QWidget* parent) : QAbstractButton(parent), _angle(fromAngle) {
        setObjectName(QStringLiteral("tagTreeChevron"));
        setFixedSize(kChevronSize, kChevronSize);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        if (fromAngle != toAngle) {
            auto* turn = new QVariantAnimation(this);
            turn->setDuration(200);
            turn->setStartValue(fromAngle);
            turn->setEndValue(toAngle);
            connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                _angle = v.toReal();
                update();
            });
            // The animation frees itself when it ends; as a child of the chevron it also goes if a
            // rebuild deletes the chevron in mid-turn.
            turn->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData& theme = ThemeData::current();
        if (hasFocus()) {
            p.setPen(QPen(theme.colors.primary, 2));
            p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        }
        // Rotation works around the origin, so the origin is moved to the middle, (14, 14) for a
        // 28 pixel button, and back again after the turn. Without this the icon would swing around
        // the top left corner.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(_angle);
        p.translate(-width() / 2.0, -height() / 2.0);
        material_icon::paint(p, QRectF(rect()), QStringLiteral("chevron_right"), theme.colors.onSurfaceVariant, 20);
    }

private:
    qreal _angle;
};

// One row: reports a tap (mouse, Enter or Space); Right and Left unfold and fold it.
class TreeRow final : public QWidget {
public:
    TreeRow(std::function<void()> onTap, std::function<void(bool)> onFold, QWidget* parent)
        : QWidget(parent), _onTap(std::move(onTap)), _onFold(std::move(onFold)) {
        setObjectName(QStringLiteral("tagTreeRow"));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // A plain QWidget subclass does not paint style sheet backgrounds by itself; the border,
        // the selection tint and the focus tint of the row depend on this attribute.
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Accepting the press keeps it from passing on to the parent and makes this row the one
        // that gets the release.
        if (event->button() == Qt::LeftButton) event->accept(); else QWidget::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The tap counts on release and only inside the row, so dragging off the row before
        // letting go cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            _onTap();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: _onTap(); return;
        case Qt::Key_Right:
            // A row without children has no fold function; its arrow keys are consumed all the
            // same.
            if (_onFold) _onFold(true);
            return;
        case Qt::Key_Left:
            if (_onFold) _onFold(false);
            return;
        default: QWidget::keyPressEvent(event);
        }
    }

private:
    std::function<void()> _onTap;
    std::function<void(bool)> _onFold;
};

}  // namespace

TagTreeView::TagTreeView(TranslateFn translate, TapFn onTap, QWidget* parent)
    : QWidget(parent), _translate(std::move(translate)), _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("tagTreeView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _rows = new QWidget;
    _rowsLayout = new QVBoxLayout(_rows);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    _rowsLayout->setSpacing(0);
    // The scroll area takes ownership of the rows widget, which was made without a parent.
    _scroll->setWidget(_rows);
    layout->addWidget(_scroll);
    _messageBox = new QWidget(this);
    auto* box = new QVBoxLayout(_messageBox);
    _messageIcon = new QLabel(_messageBox);
    _messageIcon->setAlignment(Qt::AlignCenter);
    box->addWidget(_messageIcon);
    _message = new QLabel(_messageBox);
    _message->setObjectName(QStringLiteral("tagTreeMessage"));
    _message->setAlignment(Qt::AlignCenter);
    box->addWidget(_message);
    layout->addWidget(_messageBox);
    // Must come last, because it uses the scroll area, the rows layout and the message labels.
    // With no tags yet it shows the message for an empty list.
    rebuild();
}

// The set of open ids is not pruned here, so a shelf that drops out of the list and comes back
// later is open or folded as before.
void TagTreeView::setInputs(QList<Tag> tags, QSet<QString> selectedIds, std::optional<QString> search) {
    _tags = std::move(tags);
    _selected = std::move(selectedIds);
    _search = std::move(search);
    rebuild();
}

void TagTreeView::setHierarchyEnabled(std::function<bool()> enabled) {
    // The function is asked at each rebuild and not watched: a switch that flips later shows only
    // after the next rebuild.
    _hierarchy = std::move(enabled);
    rebuild();
}

bool TagTreeView::isSearching() const { return _search && !_search->isEmpty(); }

// A search overrides the stored ids without writing to them.
bool TagTreeView::isExpanded(const QString& id) const { return isSearching() || _expanded.contains(id); }

void TagTreeView::toggleExpansion(const QString& id) {
    if (isSearching()) return;
    if (_expanded.contains(id)) {
        _expanded.remove(id);
    } else {
        _expanded.insert(id);
    }
    rebuild();
}

QStringList TagTreeView::shownIds() const { return _shownIds; }
QList<int> TagTreeView::shownDepths() const { return _shownDepths; }
QString TagTreeView::message() const { return _messageKey; }
// The pointer is good only until the next rebuild, which deletes the row.
QWidget* TagTreeView::rowFor(const QString& id) const { return _rowById.value(id); }
QString TagTreeView::shownName(const QString& id) const { return _shownNames.value(id); }

bool TagTreeView::tagMatchesSearch(const Tag& tag, const std::optional<QString>& search) {
    if (!search || search->isEmpty()) return true;
    return tag.name().toLower().contains(search->toLower());
}

QList<TagTreeView::Node> TagTreeView::buildTree() const {
    QList<Node> roots;
    QSet<QString> walked;
    for (const Tag& t : _tags) {
        // A shelf with a parent id is reached only through that parent, in attachChildren. Both
        // loops follow the order of the input list, so siblings keep the owner's order.
        if (t.parentId()) continue;
        Node node{t, {}};
        attachChildren(node, walked);
        roots.append(std::move(node));
    }
    return roots;
}

void TagTreeView::attachChildren(Node& node, QSet<QString>& walked) const {
    // Each id gets its children once in the whole tree, which ends the recursion if an id turns up
    // again below itself. If two roots share the id a, the first one takes the children and the
    // second stays a leaf.
    if (node.tag.id().isEmpty() || walked.contains(node.tag.id())) return;
    walked.insert(node.tag.id());
    for (const Tag& t : _tags) {
        if (t.parentId() != node.tag.id()) continue;
        Node child{t, {}};
        attachChildren(child, walked);
        node.children.append(std::move(child));
    }
}

// True for a node that matches or has a match anywhere below it, so the ancestors of a match stay
// visible. It does not work the other way: a matching parent does not keep its children that have
// no match.
bool TagTreeView::subtreeHasMatch(const Node& node) const {
    if (!isSearching() || tagMatchesSearch(node.tag, _search)) return true;
    for (const Node& child : node.children)
        if (subtreeHasMatch(child)) return true;
    return false;
}

void TagTreeView::rebuild() {
    const bool hadFocus = _rows->isAncestorOf(focusWidget());
    // The focus is either on a row or on the chevron inside it, whose parent is the row; both lead
    // to the shelf's id. This has to be read before the rows are hidden and the map is cleared.
    const QString focusedId = hadFocus ? _rowById.key(focusWidget()->objectName() == QLatin1String("tagTreeRow")
                                                          ? focusWidget()
                                                          : focusWidget()->parentWidget())
                                       : QString();
    QLayoutItem* item = nullptr;
    while ((item = _rowsLayout->takeAt(0)) != nullptr) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deletion is put off because a rebuild can run inside a call from one of these very
            // widgets: a chevron's click, a fold key, or a tap that the owner answers with new
            // inputs. Hiding takes the old row off the screen until then.
            w->deleteLater();
        }
        // The layout gives up the item when it is taken; deleting it does not delete its widget.
        // The stretch at the end is removed here as well.
        delete item;
    }
    _shownIds.clear();
    _shownDepths.clear();
    _rowById.clear();
    _shownNames.clear();
    _messageKey.clear();

    const bool tree = _hierarchy ? _hierarchy() : hierarchicalTagsEnabled;
    if (!tree) {
        if (_tags.isEmpty()) {
            showMessage(QStringLiteral("label_off"), QStringLiteral("no_shelves_yet"));
            return;
        }
        for (const Tag& t : _tags) addRow(t, 0, false, true);
    } else {
        QList<Node> roots = buildTree();
        // The list itself need not be empty: if it holds just one shelf whose parent is absent,
        // there is no root either.
        if (roots.isEmpty()) {
            showMessage(QStringLiteral("label_off"), QStringLiteral("no_shelves_yet"));
            return;
        }
        QList<Node> kept;
        for (const Node& root : roots)
            if (subtreeHasMatch(root)) kept.append(root);
        if (kept.isEmpty()) {
            showMessage(QStringLiteral("search_off"), QStringLiteral("no_shelves_match"));
            return;
        }
        for (const Node& root : kept) addNode(root, 0);
    }
    // Takes up the spare height, so that a few rows stay together at the top.
    _rowsLayout->addStretch(1);
    _messageBox->hide();
    _scroll->show();
    // The focus returns to the row even if its chevron had it. The lookup gives null when the
    // shelf is no longer shown.
    if (QWidget* again = _rowById.value(focusedId)) again->setFocus();
}

void TagTreeView::showMessage(const QString& icon, const QString& key) {
    _messageKey = key;
    _message->setText(_translate ? _translate(key) : key);
    // Only search_off is drawn; for another icon name the label is emptied and hidden. Without a
    // translate function the key itself is the text.
    _messageIcon->setPixmap(icon == QLatin1String("search_off")
                                ? material_icon::pixmap(icon, ThemeData::current().colors.onSurfaceVariant, 40)
                                : QPixmap());
    _messageIcon->setVisible(icon == QLatin1String("search_off"));
    _scroll->hide();
    _messageBox->show();
}

void TagTreeView::addNode(const Node& node, int depth) {
    // The rebuild has tested the roots already; this test is for the children reached by the
    // recursion below.
    if (isSearching() && !subtreeHasMatch(node)) return;
    addRow(node.tag, depth, !node.children.isEmpty(), false);
    if (node.children.isEmpty() || !isExpanded(node.tag.id())) return;
    for (const Node& child : node.children) addNode(child, depth + 1);
}

// The label reads rich text, so the name is cut first and each piece escaped after that; the
// position would be wrong in an escaped name. With the name R&D and the search d, the match is at
// 2 with length 1, and the ampersand is escaped in the piece before it. A shelf shown only for a
// match below it has no position and comes back without a highlight.
QString TagTreeView::nameMarkup(const Tag& tag) const {
    const QString name = tag.name();
    const int at = isSearching() ? static_cast<int>(name.toLower().indexOf(_search->toLower())) : -1;
    if (at < 0) return name.toHtmlEscaped();
    const int length = static_cast<int>(_search->size());
    const QColor mark = ThemeData::current().colors.primary;
    return name.left(at).toHtmlEscaped() +
           QStringLiteral("<span style=\"font-weight:700; background-color:%1;\">")
               .arg(QColor(mark.red(), mark.green(), mark.blue(), 60).name(QColor::HexArgb)) +
           name.mid(at, length).toHtmlEscaped() + QStringLiteral("</span>") + name.mid(at + length).toHtmlEscaped();
}

void TagTreeView::addRow(const Tag& tag, int depth, bool hasChildren, bool flat) {
    const ThemeData& theme = ThemeData::current();
    const bool selected = _selected.contains(tag.id());
    const QString id = tag.id();
    std::function<void(bool)> fold;
    if (hasChildren) {
        fold = [this, id](bool open) {
            // Right on an open row and Left on a folded one do nothing, since only a difference
            // toggles.
            if (open != isExpanded(id)) toggleExpansion(id);
        };
    }
    // The shelf is captured by value, so the tap can still hand it out after the list has been
    // replaced.
    auto* row = new TreeRow([this, tag] { if (_onTap) _onTap(tag); }, fold, _rows);
    row->setAccessibleName(tag.name());
    const QColor primary = theme.colors.primary;
    // The focus rule is the more specific one, so a selected row with the focus shows the stronger
    // tint, alpha 50 instead of 30. The colors are written with their alpha, which the plain color
    // name would drop.
    row->setStyleSheet(QStringLiteral("#tagTreeRow { border-bottom: 1px solid %1; background: %2; }"
                                      "#tagTreeRow:focus { background: %3; }")
                           .arg(theme.colors.outlineVariant.name(),
                                selected ? QColor(primary.red(), primary.green(), primary.blue(), 30).name(QColor::HexArgb)
                                         : QStringLiteral("transparent"),
                                QColor(primary.red(), primary.green(), primary.blue(), 50).name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(row);
    // Each level moves the row 24 further in: a depth of 2 gives 16 + 48 = 64.
    layout->setContentsMargins(flat ? 16 : 16 + 24 * depth, 6, 16, 6);
    layout->setSpacing(8);
    if (!flat) {
        if (hasChildren) {
            const qreal target = isExpanded(id) ? 90 : 0;
            // When a shelf is opened the map holds 0 and the target is 90, so its chevron turns;
            // for the others both are equal. A shelf not seen before takes the target as its start
            // and does not turn.
            auto* chevron = new TreeChevron(_chevronAngles.value(id, target), target, row);
            _chevronAngles.insert(id, target);
            chevron->setChecked(isExpanded(id));
            chevron->setAccessibleName(tag.name());
            connect(chevron, &QAbstractButton::clicked, this, [this, id] { toggleExpansion(id); });
            layout->addWidget(chevron);
        } else {
            // A leaf leaves the width of a chevron free.
            layout->addSpacing(kChevronSize);
        }
    }
    const QString iconName = flat ? QStringLiteral("label")
                                  : (hasChildren ? QStringLiteral("folder_outlined") : QStringLiteral("label_outlined"));
    auto* icon = new QLabel(row);
    icon->setPixmap(material_icon::pixmap(iconName, selected ? primary : theme.colors.onSurfaceVariant, 20));
    layout->addWidget(icon);
    auto* name = new QLabel(row);
    name->setObjectName(QStringLiteral("tagTreeName"));
    name->setTextFormat(Qt::RichText);
    const QString markup = flat ? tag.name().toHtmlEscaped() : nameMarkup(tag);
    name->setText(markup);
    if (selected) {
        QFont f = name->font();
        f.setWeight(QFont::DemiBold);
        name->setFont(f);
        name->setStyleSheet(style_sheets::ink(primary.name()));
    }
    layout->addWidget(name, 1);
    auto* pill = new QLabel(QString::number(tag.count()), row);
    pill->setObjectName(QStringLiteral("tagTreeCount"));
    pill->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 9px; padding: 1px 8px; color: %2; }")
                            .arg(theme.colors.outlineVariant.name(), theme.colors.onSurfaceVariant.name()));
    layout->addWidget(pill);
    if (!flat) {
        auto* mark = new QLabel(row);
        mark->setObjectName(QStringLiteral("tagTreeMark"));
        mark->setPixmap(material_icon::pixmap(selected ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"),
                                              selected ? primary : theme.colors.outlineVariant, 22));
        layout->addWidget(mark);
    }
    _rowsLayout->addWidget(row);
    // The two lists grow together, one entry for each row. If an id occurs twice they hold both
    // rows, while the maps below keep the last one.
    _shownIds.append(id);
    _shownDepths.append(depth);
    _rowById.insert(id, row);
    _shownNames.insert(id, markup);
}
