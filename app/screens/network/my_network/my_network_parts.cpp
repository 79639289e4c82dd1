/*
 * Turns a plain frame into a card that behaves as one button, and builds the small widgets and
 * awaitable helpers used around it. A left press arms the card through _pressed, the release
 * decides whether that was a tap, and the painter reads the same flag for its shade, so each
 * change of it asks for a repaint. The section header and the divider take their colours from the
 * theme when they are built, while the card looks up its ring colour at each paint.
 */
#include "screens/network/my_network/my_network_parts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "screens/loans/loans_confirm_dialog.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/shell/shell_navigator.h"

TapCard::TapCard(const QColor& background, const QColor& border, int radius, QWidget* parent)
    : QFrame(parent), _background(background), _border(border), _radius(radius) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint on enter and leave; without it the hover shade chosen from underMouse()
    // could go stale.
    setAttribute(Qt::WA_Hover);
}

void TapCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        _pressed = true;
        update();
    }
    QFrame::mousePressEvent(event);
}

void TapCard::mouseReleaseEvent(QMouseEvent* event) {
    // Must be worked out before the flag is cleared. A press that slides off the card and is
    // released outside emits nothing.
    const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    update();
    if (tap) emit tapped();
    QFrame::mouseReleaseEvent(event);
}

void TapCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit tapped();
        // Returning here keeps the key from the parent widget, whereas other keys go to the base
        // class, which lets them travel on.
        return;
    }
    QFrame::keyPressEvent(event);
}

void TapCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = hasFocus();
    const QColor ring = ThemeData::current().colors.primary;
    QPen pen(focused ? ring : _border, focused ? 2.0 : 1.0);
    // An invalid border colour means a card without outline, but the focus ring is still drawn.
    if (!focused && !_border.isValid()) pen = Qt::NoPen;
    p.setPen(pen);
    QColor fill = _background;
    // Hovered a little, held more: the press feedback of a touch card.
    const int shade = _pressed ? 112 : (underMouse() ? 104 : 100);
    // Light fills darken and dark ones lighten at three times the step: hover gives darker(104) or
    // lighter(112), a press darker(112) or lighter(136).
    if (shade != 100) fill = fill.lightness() > 128 ? fill.darker(shade) : fill.lighter(100 + (shade - 100) * 3);
    p.setBrush(fill);
    // Half the pen width, so the whole stroke stays inside the widget instead of being cut at its
    // edge.
    const qreal inset = focused ? 1.0 : 0.5;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), _radius, _radius);
}

namespace my_network_parts {

QLabel* iconLabel(const QString& icon, const QColor& color, int size, QWidget* parent) {
    QLabel* label = text_labels::icon(icon, color, size, parent);
    // Lets a click on the icon reach the widget beneath, such as a card that must see both press
    // and release.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QToolButton* iconButton(const QString& icon, const QColor& color, const QString& tooltip, QWidget* parent, int minSize) {
    auto* button = new QToolButton(parent);
    button->setIcon(material_icon::icon(icon, color, 22));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tooltip);
    // The button has no text, so the tooltip also serves screen readers.
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumSize(minSize, minSize);
    return button;
}

QWidget* sectionHeader(const QString& objectName, const QString& icon, const QString& title, const QString& hint,
                       QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* header = new QWidget(parent);
    header->setObjectName(objectName);
    header->setAccessibleName(title);
    header->setAccessibleDescription(hint);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 12, 0, 4);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(iconLabel(icon, theme.colors.primary, 20, header));
    QLabel* titleLabel = text_labels::plain(title, header, {.weight = QFont::Bold});
    row->addWidget(titleLabel, 1);
    column->addLayout(row);
    QLabel* hintLabel = text_labels::wrapped(hint, header);
    hintLabel->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(theme.colors.onSurfaceVariant.name()));
    column->addWidget(hintLabel);
    return header;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setStyleSheet(style_sheets::fill(ThemeData::current().dividerColor));
    return line;
}

QCoro::Task<bool> confirmDeletion(QWidget* owner, QString body, TranslateFn translate) {
    // The owner may be destroyed while the dialog is awaited; the guard then turns null and the
    // answer becomes false, even after a yes.
    QPointer<QWidget> guard(owner);
    loans_confirm::Question question;
    question.title = translate(QStringLiteral("delete_contact_title"));
    question.text = std::move(body);
    question.cancelLabel = translate(QStringLiteral("cancel"));
    question.confirmLabel = translate(QStringLiteral("delete_contact_btn"));
    question.destructive = true;
    const bool yes = co_await loans_confirm::ask(owner, std::move(question));
    co_return yes && guard;
}

}  // namespace my_network_parts

namespace my_network_parts {

QCoro::Task<> pushAndForget(ShellNavigator* navigator, QString location, QVariant extra) {
    // With no navigator the task simply finishes. Location and extra are held by value, so they
    // outlive the caller's own copies during the wait.
    if (navigator) co_await navigator->push(location, extra);
}

// Takes over the task, keeping it alive until it finishes, and drops its bool.
QCoro::Task<> ignoreResult(QCoro::Task<bool> task) { co_await std::move(task); }

}  // namespace my_network_parts
