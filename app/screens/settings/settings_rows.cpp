/*
 * Builds the small widgets that settings sections are made of, and asks before a destructive
 * action. Notes, dividers and cards get their colours written into a style sheet from the theme
 * current at that moment, so a later theme change reaches them only when they are built again.
 * SettingsSwitchRow joins a heading and a note to a toggle and passes the toggle's clicks on as
 * its own signal. SettingsTapRow has no child widgets: it draws itself and reads the theme on each
 * paint.
 */
#include "screens/settings/settings_rows.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/controls/toggle_switch.h"

namespace settings_rows {

QLabel* heading(const QString& text, QWidget* parent, int pixelSize, bool semiBold) {
    QLabel* label = text_labels::wrapped(text, parent, {.pixelSize = pixelSize, .weight = semiBold ? QFont::DemiBold : QFont::Bold});
    label->setAccessibleName(text);
    label->setProperty("accessibleHeading", true);
    return label;
}

QLabel* note(const QString& text, QWidget* parent, int pixelSize) {
    QLabel* label = text_labels::wrapped(text, parent, {.pixelSize = pixelSize});
    label->setStyleSheet(style_sheets::ink(ThemeData::current().colors.onSurfaceVariant));
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(style_sheets::flatFill(withAlpha(ThemeData::current().colors.onSurface, 0.12)));
    return line;
}

QFrame* card(QWidget* parent, QVBoxLayout** rows, bool lowSurface) {
    const ThemeData& theme = ThemeData::current();
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("settingsRowsCard"));
    // A low surface is a thin tint of the primary colour, at alpha 0.10 on a dark theme and 0.05
    // on a light one. Otherwise the theme's card colour is used, or the surface colour when the
    // card colour is not set.
    const QColor fill = lowSurface ? withAlpha(theme.colors.primary, theme.colors.dark ? 0.10 : 0.05)
                                   : (theme.card.color.isValid() ? theme.card.color : theme.colors.surface);
    // The rule selects by object name to stay on this frame: a bare QFrame rule would also match
    // the labels inside, because QLabel derives from QFrame.
    frame->setStyleSheet(QStringLiteral("QFrame#settingsRowsCard { background: %1; border-radius: 12px; }").arg(cssColor(fill)));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(4);
    if (rows) *rows = layout;
    return frame;
}

// Builds a modal dialog and suspends until awaitAcceptance gives the answer. The keys and the
// translator are taken by value because a coroutine keeps its parameters in its own frame, while
// references to a caller's strings could dangle after the suspension.
QCoro::Task<bool> confirmDestructiveAction(QWidget* context, TranslateFn translate, QString actionKey, QString bodyKey,
                                           QString titleKey) {
    const ThemeData& theme = ThemeData::current();
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("settingsConfirmDialog"));
    dialog->setWindowTitle(translate(titleKey));
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(heading(translate(titleKey), dialog, 18));
    QLabel* body = note(translate(bodyKey), dialog, 14);
    body->setMinimumWidth(280);
    layout->addWidget(body);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(translate(QStringLiteral("cancel")), dialog);
    cancel->setObjectName(QStringLiteral("settingsConfirmCancel"));
    cancel->setFlat(true);
    auto* confirm = new QPushButton(translate(actionKey), dialog);
    confirm->setObjectName(QStringLiteral("settingsConfirmAction"));
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 18px; padding: 8px 18px;"
                                          " font-weight: 600; } QPushButton:focus { border: 2px solid %2; }")
                               .arg(cssColor(theme.colors.error), cssColor(theme.colors.onError)));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    // Cancel takes the initial focus, so Enter or Space pressed straight away does not land on the
    // destructive button.
    cancel->setFocus();
    const bool accepted = co_await awaitAcceptance(context, dialog);
    if (accepted) dialog->deleteLater();
    co_return accepted;
}

}  // namespace settings_rows

namespace {

}  // namespace

SettingsSwitchRow::SettingsSwitchRow(const QString& icon, const QString& title, const QString& subtitle, bool value,
                                     QWidget* parent)
    : QWidget(parent) {
    const ThemeData& theme = ThemeData::current();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 6, 0, 6);
    row->setSpacing(16);
    _icon = text_labels::icon(icon, theme.colors.onSurfaceVariant, 24, this);
    // A hidden widget takes no room in the layout, so without an icon the texts start at the row's
    // left margin.
    _icon->setVisible(!icon.isEmpty());
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* titleLabel = settings_rows::heading(title, this, 15, true);
    // Setting a dynamic property to an invalid QVariant removes it: the title keeps the semi-bold
    // look from heading but is no longer marked as one.
    titleLabel->setProperty("accessibleHeading", QVariant());
    texts->addWidget(titleLabel);
    _subtitle = settings_rows::note(subtitle, this, 12);
    _subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    _toggle = new ToggleSwitch(this);
    _toggle->setChecked(value);
    _toggle->setAccessibleName(title);
    _toggle->setAccessibleDescription(subtitle);
    // clicked is sent for user clicks and click(), not for setChecked, so the initial value and
    // later changes made in code through toggle() do not come back as toggled.
    connect(_toggle, &QCheckBox::clicked, this, &SettingsSwitchRow::toggled);
    row->addWidget(_toggle, 0, Qt::AlignVCenter);
}

void SettingsSwitchRow::setIcon(const QString& icon) {
    _icon->setPixmap(material_icon::pixmap(icon, ThemeData::current().colors.onSurfaceVariant, 24, devicePixelRatioF()));
}

void SettingsSwitchRow::setSubtitle(const QString& subtitle) {
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
    _toggle->setAccessibleDescription(subtitle);
}

void SettingsSwitchRow::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // click() flips the switch and emits clicked, so listeners get toggled just as if the switch
    // itself had been pressed; setChecked would flip it silently.
    if (_toggle->isEnabled()) _toggle->click();
}

void SettingsSwitchRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

SettingsTapRow::SettingsTapRow(const QString& icon, const QString& title, const QString& subtitle, bool chevron,
                               QWidget* parent, const QColor& colour)
    : QAbstractButton(parent), _icon(icon), _subtitle(subtitle), _chevron(chevron), _colour(colour) {
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsTapRow::setSubtitle(const QString& subtitle) {
    _subtitle = subtitle;
    setAccessibleDescription(subtitle);
    // A subtitle that appears or disappears moves sizeHint between 44 and 58, and the vertical
    // policy is Fixed, so the layout must be told to ask again.
    updateGeometry();
    update();
}

QSize SettingsTapRow::sizeHint() const { return {240, _subtitle.isEmpty() ? 44 : 58}; }

void SettingsTapRow::keyPressEvent(QKeyEvent* event) {
    // QAbstractButton handles Space itself; Return and Enter are added here and consumed, so they
    // do not travel on to a parent.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SettingsTapRow::paintEvent(QPaintEvent*) {
    const ThemeData& theme = ThemeData::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = _colour.isValid() ? _colour : theme.colors.onSurface;
    const QColor iconInk = _colour.isValid() ? _colour : theme.colors.onSurfaceVariant;
    if (isDown() || underMouse()) painter.fillRect(rect(), withAlpha(theme.colors.onSurface, 0.05));
    if (hasFocus()) {
        // The 2 px pen is centred on the outline, so the rectangle is inset by 1 px to keep the
        // outer half of the stroke inside the widget.
        painter.setPen(QPen(withAlpha(theme.colors.primary, 0.6), 2, Qt::DashLine));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
    material_icon::paint(painter, QRectF(4, (height() - 24) / 2.0, 24, 24), _icon, iconInk, 24);
    // The icon covers x 4 to 28 and the texts start 16 px after it. With a chevron, a row 240 px
    // wide leaves 240 - 44 - 32 = 164 px for text and draws the chevron from 212 to 236.
    const int left = 44;
    const int right = _chevron ? 32 : 4;
    QFont title = font();
    title.setPixelSize(15);
    title.setWeight(QFont::DemiBold);
    painter.setPen(ink);
    painter.setFont(title);
    const QRect textArea(left, 0, width() - left - right, height());
    if (_subtitle.isEmpty()) {
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(title).elidedText(text(), Qt::ElideRight, textArea.width()));
    } else {
        // The two lines meet around the middle: at height 58 the title sits at the bottom of the
        // band from 8 to 29 and the subtitle starts at 31. Each is elided with the metrics of its
        // own font.
        painter.drawText(textArea.adjusted(0, 8, 0, -height() / 2), Qt::AlignBottom | Qt::AlignLeft,
                         QFontMetrics(title).elidedText(text(), Qt::ElideRight, textArea.width()));
        QFont small = font();
        small.setPixelSize(12);
        painter.setFont(small);
        painter.setPen(theme.colors.onSurfaceVariant);
        painter.drawText(textArea.adjusted(0, height() / 2 + 2, 0, 0), Qt::AlignTop | Qt::AlignLeft,
                         QFontMetrics(small).elidedText(_subtitle, Qt::ElideRight, textArea.width()));
    }
    if (_chevron) material_icon::paint(painter, QRectF(width() - 28, (height() - 24) / 2.0, 24, 24), QStringLiteral("chevron_right"), iconInk, 24);
}
