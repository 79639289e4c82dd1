/*
 * Builds a sheet as one column: a drag handle, a heading, then rows that are push buttons with
 * labels laid over them. The constructor works out the sheet's colours from the theme and keeps
 * them in members, and addRow() reads them for each row. A new row goes both into the column and
 * into _rows. Keyboard handling and the initial focus look only at _rows, so a widget that a
 * subclass adds through column() is not a stop for the arrow keys.
 */
#include "widgets/controls/action_list_sheet.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace {

// Plain text keeps markup in a label from being rendered. Letting mouse events through means that
// a press or hover over the text reaches the row button beneath.
QLabel* passiveLabel(const QString& text, const QString& name, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    if (!name.isEmpty()) label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(style);
    return label;
}

}  // namespace

ActionListSheet::ActionListSheet(const QString& name, const QString& title, const QString& headingName, QFont::Weight weight,
                                 QWidget* parent)
    : WindowSheet(parent) {
    setObjectName(name);
    setWindowTitle(title);
    setAccessibleName(title);
    const ThemeData& theme = ThemeData::current();
    namespace ac = accessible_colors;
    const QColor background = ac::composite(theme.bottomSheet.background, theme.scaffoldBackground);
    // Every colour is checked against the hovered row, the lightest ground it stands on.
    _tint = ac::composite(withAlpha(theme.colors.onSurface, 0.08), background);
    // Text and icon inks ask for 4.5 against the tint, while the focus ring, which is only a
    // border, asks for 3.0.
    _text = ac::readableOn(_tint, theme.colors.onSurface, 4.5);
    _subtle = ac::readableOn(_tint, theme.colors.onSurfaceVariant, 4.5);
    _danger = ac::readableOn(_tint, theme.colors.error, 4.5);
    _ring = ac::readableOn(_tint, theme.colors.primary, 3.0);
    // The selector carries the object name, so the rule styles this sheet and not other dialogs;
    // renaming the sheet later would lose its background.
    setStyleSheet(QStringLiteral("QDialog#%1 { background: %2; border: none; }").arg(name, cssColor(background)));
    setAutoFillBackground(true);

    _column = new QVBoxLayout(this);
    _column->setContentsMargins(8, 8, 8, 16);
    _column->setSpacing(2);
    addDragHandle(_column);
    _column->addSpacing(12);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(headingName);
    heading->setTextFormat(Qt::PlainText);
    QFont hf = heading->font();
    hf.setPixelSize(int(theme.text.titleMedium.size));
    hf.setWeight(weight);
    heading->setFont(hf);
    heading->setStyleSheet(style_sheets::inkOnClear(_text));
    heading->setContentsMargins(16, 0, 16, 8);
    _column->addWidget(heading);
}

// The button has no text of its own, only child labels, so its accessible name has to be set by
// hand.
QPushButton* ActionListSheet::addRow(const Row& spec) {
    auto* row = new QPushButton(this);
    row->setObjectName(spec.objectName);
    // Push buttons in a QDialog are auto-default, which would let Enter click a row that has no
    // focus; keyPressEvent() handles Enter instead.
    row->setAutoDefault(false);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(52);
    // A label "Call" with "Mobile" below is spoken as "Call, Mobile", unless the spec gives its
    // own accessible name.
    const QString spoken = spec.below.isEmpty() ? spec.label : spec.label + QStringLiteral(", ") + spec.below;
    row->setAccessibleName(spec.accessibleName.isEmpty() ? spoken : spec.accessibleName);
    // The transparent border reserves the ring's two pixels, so focus recolours the edge without
    // moving the content. Content and borders make 48 + 2 + 2 = 52, the minimum height set above.
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: transparent; border: 2px solid transparent;"
                                      " border-radius: 8px; padding: 0; min-height: 48px; }"
                                      "QPushButton:hover { background: %1; }"
                                      "QPushButton:focus { background: %1; border-color: %2; }")
                           .arg(cssColor(_tint), cssColor(_ring)));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(16, 6, 16, 6);
    h->setSpacing(24);
    auto* icon = new QLabel(row);
    icon->setPixmap(material_icon::pixmap(spec.icon, spec.danger ? _danger : _subtle, 24, devicePixelRatioF()));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Danger recolours the icon and the label; the line below stays subtle.
    const QColor ink = spec.danger ? _danger : _text;
    texts->addWidget(passiveLabel(spec.label, spec.labelName,
                                  QStringLiteral("color: %1; background: transparent;").arg(cssColor(ink)), row));
    if (!spec.below.isEmpty()) {
        QLabel* below = passiveLabel(spec.below, spec.belowName,
                                     QStringLiteral("color: %1; background: transparent; font-size: 12px;").arg(cssColor(_subtle)),
                                     row);
        below->setWordWrap(spec.wrapBelow);
        texts->addWidget(below);
    }
    h->addLayout(texts, 1);
    _column->addWidget(row);
    _rows.append(row);
    return row;
}

// The width is fixed and the height follows the layout, so the hint grows with the rows.
QSize ActionListSheet::sizeHint() const { return {560, layout()->sizeHint().height()}; }

QWidget* ActionListSheet::initialFocus() const { return _rows.isEmpty() ? nullptr : _rows.first(); }

void ActionListSheet::keyPressEvent(QKeyEvent* event) {
    const int step = event->key() == Qt::Key_Down ? 1 : event->key() == Qt::Key_Up ? -1 : 0;
    if (step != 0 && !_rows.isEmpty()) {
        // With focus outside the rows the index is -1, and either arrow goes to the first row.
        // Otherwise the step is clamped and does not wrap: with three rows, Down on index 2 gives
        // 3, clamped back to 2.
        const int at = int(_rows.indexOf(qobject_cast<QPushButton*>(focusWidget())));
        _rows[at < 0 ? 0 : std::clamp(at + step, 0, int(_rows.size()) - 1)]->setFocus(Qt::TabFocusReason);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter clicks only a button listed in _rows; on other widgets it goes on to the base
        // class.
        if (auto* row = qobject_cast<QPushButton*>(focusWidget()); row && _rows.contains(row)) {
            row->click();
            return;
        }
    }
    WindowSheet::keyPressEvent(event);
}
