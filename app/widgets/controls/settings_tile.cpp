/*
 * Builds a settings row as a horizontal layout of icon, title over subtitle, trailing widgets and
 * chevron, and makes the row behave as a button when it has a chevron. The look passed to the
 * constructor fixes colours, indent and clickability; later calls only add widgets or change the
 * subtitle. Mouse and keyboard handling both end in the activated signal, which a row without a
 * chevron does not emit. The free functions at the end build matching labels and headings, and the
 * tile uses the same label helper for its subtitle.
 */
#include "widgets/controls/settings_tile.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace {

// A wrapping title that asks for its whole line, so it wraps only when the row is too narrow.
class SettingsTileTitle final : public QLabel {
public:
    using QLabel::QLabel;
    // A wrapping QLabel may ask for a narrower width and break a title that would have fitted. The
    // hint is therefore raised to the width of the text on one line plus 2 px of slack, and the
    // height stays as QLabel gave it.
    QSize sizeHint() const override {
        QSize hint = QLabel::sizeHint();
        hint.setWidth(std::max(hint.width(), fontMetrics().horizontalAdvance(text()) + 2));
        return hint;
    }
};

}  // namespace

// The chevron alone decides whether the row is clickable; the flag is set here and read by the
// mouse and key handlers.
SettingsTile::SettingsTile(const Look& look, QWidget* parent) : QFrame(parent), _clickable(look.chevron) {
    const ThemeData& theme = ThemeData::current();
    setObjectName(QStringLiteral("settingsTile"));
    if (look.card) {
        const QColor fill = theme.card.color.isValid() ? theme.card.color : theme.colors.surface;
        // The type selector limits fill and focus border to the tile itself, so the labels inside
        // do not inherit a border or a rounded background.
        setStyleSheet(QStringLiteral("SettingsTile { background: %1; border-radius: 12px; }"
                                     " SettingsTile:focus { border: 2px solid %2; }")
                          .arg(cssColor(fill), cssColor(theme.colors.primary)));
    } else {
        setStyleSheet(QStringLiteral("SettingsTile { background: transparent; border-radius: 8px; }"
                                     " SettingsTile:focus { border: 2px solid %1; }")
                          .arg(cssColor(theme.colors.primary)));
    }
    if (_clickable) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    _row = new QHBoxLayout(this);
    // The indent is added to the left margin only: an indent of 24 puts the content 36 px from the
    // left edge.
    _row->setContentsMargins(12 + look.indent, 8, 8, 8);
    _row->setSpacing(16);
    if (!look.icon.isEmpty()) {
        auto* icon = new QLabel(this);
        const QColor colour = look.iconColor.isValid() ? look.iconColor : theme.colors.onSurfaceVariant;
        icon->setPixmap(material_icon::pixmap(look.icon, colour, 24, devicePixelRatioF()));
        icon->setStyleSheet(style_sheets::clearBorderless());
        _row->addWidget(icon, 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _titleRow = new QHBoxLayout;
    _titleRow->setSpacing(4);
    _title = new SettingsTileTitle(look.title, this);
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    QFont titleFont = _title->font();
    titleFont.setPixelSize(15);
    _title->setFont(titleFont);
    _title->setStyleSheet(QStringLiteral("color: %1; border: none; background: transparent;").arg(cssColor(theme.colors.onSurface)));
    // The title starts with stretch 1 and so takes the whole line. addTitleWidget reads this
    // stretch to tell whether it has already rearranged the row.
    _titleRow->addWidget(_title, 1);
    texts->addLayout(_titleRow);
    _subtitle = settings_tile::label(look.subtitle, 12, this);
    _subtitle->setStyleSheet(
        QStringLiteral("color: %1; border: none; background: transparent;").arg(cssColor(theme.colors.onSurfaceVariant)));
    // An empty subtitle is hidden so that it takes no space under the title, but the label exists
    // in any case because setSubtitle writes to it without a check.
    _subtitle->setVisible(!look.subtitle.isEmpty());
    texts->addWidget(_subtitle);
    _row->addLayout(texts, 1);
    if (look.chevron) {
        _chevron = new QLabel(this);
        _chevron->setPixmap(material_icon::pixmap(QStringLiteral("chevron_right"), theme.colors.onSurfaceVariant, 22,
                                                  devicePixelRatioF()));
        _chevron->setStyleSheet(style_sheets::clearBorderless());
        _row->addWidget(_chevron, 0, Qt::AlignVCenter);
    }
    setAccessibleName(look.title);
    setAccessibleDescription(look.subtitle);
}

// The first call turns the row from a stretched title into title plus a trailing spacer. The
// insert position is the one before that spacer, so widgets stand in call order: with title, A and
// spacer the count is 3, and B goes in at index 2, between A and the spacer.
void SettingsTile::addTitleWidget(QWidget* widget) {
    // The title keeps its own width so that the widget stands right after it.
    if (_titleRow->stretch(0) != 0) {
        _titleRow->setStretch(0, 0);
        _titleRow->addStretch(1);
    }
    _titleRow->insertWidget(_titleRow->count() - 1, widget, 0, Qt::AlignVCenter);
}

void SettingsTile::addTrailing(QWidget* widget) {
    widget->setParent(this);
    // Inserting at the chevron's index pushes the chevron one place to the right, so it stays
    // last; without a chevron the index is the count, which appends.
    const int at = _chevron ? _row->indexOf(_chevron) : _row->count();
    _row->insertWidget(at, widget, 0, Qt::AlignVCenter);
}

void SettingsTile::setSubtitle(const QString& text) {
    _subtitle->setText(text);
    _subtitle->setVisible(!text.isEmpty());
    setAccessibleDescription(text);
}

void SettingsTile::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    // The position is checked because a press on the row can be released elsewhere: dragging off
    // the row before letting go cancels the activation.
    if (_clickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit activated();
}

void SettingsTile::keyPressEvent(QKeyEvent* event) {
    // An activating key is consumed here. On a row that is not clickable, the same keys go on to
    // the base class like the others.
    if (_clickable && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        emit activated();
        return;
    }
    QFrame::keyPressEvent(event);
}

namespace settings_tile {

QLabel* label(const QString& text, int pixelSize, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QFont font = l->font();
    font.setPixelSize(pixelSize);
    l->setFont(font);
    return l;
}

QWidget* groupHeading(const QString& text, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 16, 16, 4);
    column->setSpacing(4);
    // The label sets its own 15 px size; the font is then read back from it so that changing the
    // weight keeps that size.
    QLabel* title = label(text, 15, box);
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    const QColor muted = theme.colors.onSurfaceVariant.isValid() ? theme.colors.onSurfaceVariant : theme.colors.onSurface;
    title->setStyleSheet(style_sheets::ink(muted));
    title->setAccessibleName(text);
    column->addWidget(title);
    auto* line = new QFrame(box);
    line->setFixedHeight(1);
    line->setStyleSheet(style_sheets::flatFill(theme.colors.outlineVariant));
    column->addWidget(line);
    return box;
}

QWidget* subHeading(const QString& text, QWidget* parent) {
    // The label itself is returned, without a surrounding box, so its contents margins supply the
    // spacing that groupHeading gets from its layout.
    QLabel* title = label(text, 16, parent);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    title->setContentsMargins(16, 16, 16, 0);
    title->setStyleSheet(style_sheets::ink(ThemeData::current().colors.onSurface));
    return title;
}

}  // namespace settings_tile
