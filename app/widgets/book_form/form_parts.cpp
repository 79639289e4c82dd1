/*
 * Builds the small widgets of the book form. The free functions hand back ready-named fields,
 * labels and the scroll column, parented to what the caller passes. The auto-fill mark lives in a
 * dynamic property on the field itself, and its check is found again by object name, so no table
 * of marked fields is kept here. ToggleTile sends clicks, keys and its inner switch through
 * setValue, which stores the value, brings the looks up to date and then signals.
 */
#include "widgets/book_form/form_parts.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "theme/font_scale.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/toggle_switch.h"

namespace book_form {

// The body is not yet given to the area with setWidget; that stays with the caller, and until then
// the area does not scroll it.
ScrollingForm scrollingForm(const QString& scrollName, const QString& bodyName, int spacing, QWidget* parent) {
    ScrollingForm f;
    f.scroll = new QScrollArea(parent);
    f.scroll->setObjectName(scrollName);
    // The fields take the keyboard and the form scrolls to them; the area is no Tab stop of its own.
    f.scroll->setFocusPolicy(Qt::NoFocus);
    // Lets the area stretch the body to its viewport instead of leaving it at its own size.
    f.scroll->setWidgetResizable(true);
    f.scroll->setFrameShape(QFrame::NoFrame);
    f.body = new QWidget(f.scroll);
    f.body->setObjectName(bodyName);
    f.column = new QVBoxLayout(f.body);
    f.column->setContentsMargins(16, 12, 16, 24);
    f.column->setSpacing(spacing);
    return f;
}

QLineEdit* plainField(const QString& name, const QString& hint, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint);
    return field;
}

QLabel* errorLine(const QString& name, const QString& text, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Works on a copy of the label's palette, so the other colour roles stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // An explicit hide also keeps the line hidden when its parent is shown later.
    label->hide();
    return label;
}

namespace {

const QColor kFilledGreen(0x4C, 0xAF, 0x50);
const char* const kAutoFilled = "autoFilled";

// Keeps the check of a text area in its top right corner.
class CornerMark final : public QObject {
public:
    // Being a child of the mark, the filter goes away with it, and Qt then drops it from the
    // field. The mark needs its final size beforehand, because it is placed at once without
    // waiting for a resize.
    CornerMark(QLabel* mark, QWidget* field) : QObject(mark), _mark(mark), _field(field) {
        field->installEventFilter(this);
        place();
    }
    // False lets the field handle its own resize as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _field && event->type() == QEvent::Resize) place();
        return false;
    }
    // A field 300 wide with a mark of 18 puts it at x = 300 - 18 - 8 = 274, 8 from the top.
    void place() { _mark->move(_field->width() - _mark->width() - 8, 8); }

private:
    QLabel* _mark;
    QWidget* _field;
};

}  // namespace

// A null field or an unchanged state returns early, so setting a field on twice does not add a
// second check. A widget of another type gets just the property.
void setAutoFilled(QWidget* field, bool on) {
    if (!field || isAutoFilled(field) == on) return;
    field->setProperty(kAutoFilled, on);
    const QString check = QStringLiteral("autoFillCheck");
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        // Replaces the whole style sheet and clears it when set off, so a field passed here must
        // not carry a sheet of its own.
        line->setStyleSheet(on ? QStringLiteral("QLineEdit { border: 1.5px solid %1; }").arg(kFilledGreen.name()) : QString());
        // The check takes the place of the field's own end icons while it shows.
        for (QAction* a : line->actions()) {
            if (a->objectName() == check) {
                line->removeAction(a);
                a->deleteLater();
            } else if (a->property("hiddenByAutoFill").toBool() || on) {
                // The flag records which icons were hidden for the check, so that setting the
                // field off shows them again.
                a->setVisible(!on);
                a->setProperty("hiddenByAutoFill", on);
            }
        }
        // Added after the loop, which would otherwise hide the new check along with the other
        // icons.
        if (on) {
            QAction* mark = line->addAction(material_icon::icon(QStringLiteral("check_circle"), kFilledGreen, 18),
                                            QLineEdit::TrailingPosition);
            mark->setObjectName(check);
        }
        return;
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(field)) {
        text->setStyleSheet(on ? QStringLiteral("QPlainTextEdit { border: 1.5px solid %1; }").arg(kFilledGreen.name())
                               : QString());
        // Deleting the label takes its CornerMark along.
        if (QLabel* old = text->findChild<QLabel*>(check, Qt::FindDirectChildrenOnly)) delete old;
        if (on) {
            auto* mark = new QLabel(text);
            mark->setObjectName(check);
            mark->setPixmap(material_icon::pixmap(QStringLiteral("check_circle"), kFilledGreen, 18, text->devicePixelRatioF()));
            // Must come before CornerMark, which reads the width to place the check.
            mark->setFixedSize(18, 18);
            // Clicks on the check go through to the text area.
            mark->setAttribute(Qt::WA_TransparentForMouseEvents);
            new CornerMark(mark, text);
            // A child added to a widget that is already visible stays hidden until it is shown.
            mark->show();
        }
    }
}

// A field that was never marked has no such property; the invalid value reads as false.
bool isAutoFilled(const QWidget* field) { return field && field->property(kAutoFilled).toBool(); }

QWidget* sectionLabel(const QString& text, const QString& icon, const QString& helper, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("_formLabel_") + text);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    // The colour is baked into the pixmap here, so a later palette change does not recolour the
    // icon.
    QColor primary = box->palette().color(QPalette::Highlight);
    primary.setAlphaF(0.5);
    auto* mark = new QLabel(box);
    mark->setPixmap(material_icon::pixmap(icon, primary, 16, box->devicePixelRatioF()));
    row->addWidget(mark);
    auto* title = new QLabel(text, box);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    row->addWidget(title, 1);
    column->addLayout(row);
    if (!helper.isEmpty()) {
        auto* help = new QLabel(helper, box);
        help->setWordWrap(true);
        QFont small = help->font();
        scaleFont(small, 0.85);
        help->setFont(small);
        help->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(help);
    }
    return box;
}

}  // namespace book_form

SectionDivider::SectionDivider(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // 14 above, 1 for the line and 14 below.
    setFixedHeight(29);
}

void SectionDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor outline = palette().color(QPalette::Mid);
    outline.setAlphaF(0.5);
    QPen pen(outline, 1.0, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // With a height of 29 this is 14.5, so the line of width 1 fills exactly the pixel row from 14
    // to 15.
    const qreal y = height() / 2.0;
    // A dash is drawn only if it fits whole: at width 34 they start at 0, 10 and 20, as one at 30
    // would end at 35.
    for (int x = 0; x + 5 <= width(); x += 10) p.drawLine(QPointF(x, y), QPointF(x + 5, y));
}

ToggleTile::ToggleTile(const QColor& color, QString iconOn, QString iconOff, const QString& label, const QString& hint,
                       bool value, QWidget* parent)
    : QWidget(parent), _color(color), _iconOn(std::move(iconOn)), _iconOff(std::move(iconOff)), _value(value) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    _icon = new QLabel(this);
    row->addWidget(_icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(label, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    auto* hintLabel = new QLabel(hint, this);
    hintLabel->setWordWrap(true);
    hintLabel->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(hintLabel);
    row->addLayout(texts, 1);
    _switch = new ToggleSwitch(this, _color);
    _switch->setObjectName(QStringLiteral("toggleSwitch"));
    // The tile itself takes the keyboard, so the switch is no second Tab stop.
    _switch->setFocusPolicy(Qt::NoFocus);
    _switch->setAccessibleName(label);
    row->addWidget(_switch);
    // clicked comes from the user and not from setChecked, so the setChecked in refresh does not
    // lead back here.
    connect(_switch, &QCheckBox::clicked, this, [this](bool on) { setValue(on); });
    setAccessibleName(label);
    refresh();
}

// Refreshes even when the value is the same, but signals only a change, and only after storing it,
// so a slot that reads value() sees the new one.
void ToggleTile::setValue(bool value) {
    const bool changed = value != _value;
    _value = value;
    refresh();
    if (changed) emit toggled(_value);
}

void ToggleTile::refresh() {
    _switch->setChecked(_value);
    _icon->setPixmap(material_icon::pixmap(_value ? _iconOn : _iconOff,
                                           _value ? _color : palette().color(QPalette::PlaceholderText), 24,
                                           devicePixelRatioF()));
    update();
}

void ToggleTile::mouseReleaseEvent(QMouseEvent* event) {
    // The release goes to the tile that was pressed even when the pointer has left it; letting go
    // outside cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) setValue(!_value);
}

void ToggleTile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        setValue(!_value);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ToggleTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = _value ? _color : palette().color(QPalette::Mid);
    fill.setAlphaF(_value ? 0.10 : 0.05);
    QColor border = _value ? _color : palette().color(QPalette::Mid);
    border.setAlphaF(hasFocus() ? 0.9 : 0.35);
    p.setPen(QPen(border, hasFocus() ? 2 : 1));
    p.setBrush(fill);
    // The inset of 1 leaves room for the outer half of the focused border, which is 2 wide.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
}
