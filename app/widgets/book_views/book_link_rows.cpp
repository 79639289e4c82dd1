/*
 * Builds the small widgets that the book links views stack in their layouts, and takes them away
 * again. The colours are worked out from the current theme at the moment a widget is built and
 * baked into its style sheet or icon, so nothing here recolours an existing widget after a theme
 * change. Each builder returns a widget owned by the given parent, which the caller still has to
 * place in a layout. discard() is the counterpart for a layout item that a rebuild has taken out.
 */
#include "widgets/book_views/book_link_rows.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/font_scale.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/toggle_switch.h"

namespace {

// Flattens the bottom sheet colour onto the scaffold colour, so the inks below are chosen against
// one solid colour. BookLinksConfigSheet paints itself with the same composite; change both
// together, or the inks are matched to a background that is not there.
QColor background() {
    const ThemeData& theme = ThemeData::current();
    return accessible_colors::composite(theme.bottomSheet.background, theme.scaffoldBackground);
}

QColor ink() { return accessible_colors::readableOn(background(), ThemeData::current().colors.onSurface, 4.5); }

QColor softInk() {
    return accessible_colors::readableOn(background(), ThemeData::current().colors.onSurfaceVariant, 4.5);
}

QColor accent() { return accessible_colors::readableOn(background(), ThemeData::current().colors.primary, 4.5); }

QLabel* coloredLabel(const QString& text, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // QLabel guesses the format by default; as plain text, a name that contains markup is shown
    // literally.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style_sheets::inkOnClear(color));
    return label;
}

}  // namespace

namespace book_link_rows {

// `onRemove` must hold a callable, since the click invokes it unchecked and an empty std::function
// throws.
QWidget* row(const QString& icon, const QString& name, const QString& removeTooltip, std::function<void()> onRemove,
             QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("bookLinkRow"));
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->setSpacing(12);
    auto* mark = new QLabel(holder);
    mark->setPixmap(material_icon::pixmap(icon, softInk(), 20, holder->devicePixelRatioF()));
    auto* label = coloredLabel(name, ink(), holder);
    label->setObjectName(QStringLiteral("rowName"));
    auto* remove = new QToolButton(holder);
    remove->setObjectName(QStringLiteral("removeButton"));
    remove->setAutoRaise(true);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setToolTip(removeTooltip);
    // Names the row as well as the action, for example "Remove: City Library", so that a screen
    // reader can tell the otherwise identical buttons apart.
    remove->setAccessibleName(removeTooltip + QStringLiteral(": ") + name);
    remove->setIcon(material_icon::icon(QStringLiteral("close"), softInk(), 18));
    remove->setIconSize(QSize(18, 18));
    remove->setFixedSize(32, 32);
    // With the holder as context, the connection and the callback it owns end with the row.
    QObject::connect(remove, &QToolButton::clicked, holder, [onRemove = std::move(onRemove)] { onRemove(); });
    layout->addWidget(mark);
    layout->addWidget(label, 1);
    layout->addWidget(remove);
    return holder;
}

QLabel* note(const QString& text, QWidget* parent) {
    QLabel* label = coloredLabel(text, softInk(), parent);
    label->setWordWrap(true);
    QFont font = label->font();
    scaleFont(font, 0.86);
    label->setFont(font);
    return label;
}

QLabel* heading(const QString& text, QWidget* parent) {
    QLabel* label = coloredLabel(text, ink(), parent);
    QFont font = label->font();
    scaleFont(font, 1.15);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setAccessibleName(text);
    label->setAccessibleDescription(QStringLiteral("heading"));
    return label;
}

QPushButton* textButton(const QString& icon, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(material_icon::icon(icon, accent(), 18), text, parent);
    button->setCursor(Qt::PointingHandCursor);
    // Inside a QDialog a push button is auto-default and could be pressed by Enter in another
    // field. In the style below the border is there but transparent, so focus changes only its
    // colour and the text does not shift.
    button->setAutoDefault(false);
    // A text button: no fill of the application's button rule.
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 2px solid transparent; "
                                         "border-radius: 8px; padding: 6px 10px; text-align: left; }"
                                         "QPushButton:hover { background: %2; }"
                                         "QPushButton:focus { border-color: %1; }")
                              .arg(cssColor(accent()), cssColor(withAlpha(accent(), 0.08))));
    return button;
}

// The item must already be out of its layout, for example through takeAt(), because it is deleted
// here. Deleting a widget item leaves its widget alone, so the widget can wait for the event loop;
// an item without a widget, such as a stretch, is simply deleted.
void discard(QLayoutItem* item) {
    if (QWidget* widget = item->widget()) {
        widget->hide();
        widget->setObjectName(QString());
        widget->deleteLater();
    }
    delete item;
}

// Writes the new switch to `*box` without a check, so `box` must not be null. The holder owns the
// switch, and the pointer is good only as long as the holder lives.
QWidget* switchRow(const QString& title, const QString& subtitle, QCheckBox** box, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QGridLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(2);
    QLabel* name = coloredLabel(title, ink(), holder);
    name->setWordWrap(true);
    layout->addWidget(name, 0, 0);
    layout->addWidget(note(subtitle, holder), 1, 0);
    auto* toggle = new ToggleSwitch(holder);
    toggle->setAccessibleName(title);
    toggle->setAccessibleDescription(subtitle);
    // Spans the title row and the subtitle row, which centres the switch against both however far
    // they wrap.
    layout->addWidget(toggle, 0, 1, 2, 1, Qt::AlignVCenter);
    layout->setColumnStretch(0, 1);
    *box = toggle;
    return holder;
}

}  // namespace book_link_rows
