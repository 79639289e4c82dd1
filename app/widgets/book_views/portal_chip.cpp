/*
 * Builds a push button that looks like a chip and sends its stored address to UrlOpener when
 * clicked. The constructor does nearly all the work: it derives readable colours from the current
 * theme, writes them into a style sheet limited to this object name, and lays out three child
 * labels inside the button. The theme is read only there, so an existing chip keeps the colours it
 * was made with.
 */
#include "widgets/book_views/portal_chip.h"

#include <QHBoxLayout>
#include <QLabel>

#include "platform/url_opener.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

PortalChip::PortalChip(const QString& icon, const QString& label, const QUrl& uri, const QString& tooltip,
                       QWidget* parent)
    : QPushButton(parent), _uri(uri), _label(label) {
    setObjectName(QStringLiteral("portalChip"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(tooltip);
    // The button's own text stays empty because the label is a child widget, so assistive tools
    // need the name set here.
    setAccessibleName(label);
    setAccessibleDescription(tooltip);
    setAutoDefault(false);
    const ThemeData& theme = ThemeData::current();
    // A translucent chip colour is first flattened onto the page colour, since the contrast steps
    // below need the colour actually seen. Text is held to a stricter figure (4.5) than the icon
    // and focus ring (3.0).
    const QColor background = accessible_colors::composite(theme.chip.background, theme.scaffoldBackground);
    const QColor text = accessible_colors::readableOn(background, theme.colors.onSurface, 4.5);
    const QColor accent = accessible_colors::readableOn(background, theme.colors.primary, 3.0);
    const QColor border = theme.chip.border.alpha() > 0 ? theme.chip.border : theme.colors.outlineVariant;
    // A chip, not a filled button: the application's button rule must not reach it.
    setStyleSheet(QStringLiteral("QPushButton#portalChip { background: %1; border: 1px solid %2; border-radius: %3px; "
                                 "padding: 0; min-height: 32px; }"
                                 "QPushButton#portalChip:hover { background: %4; }"
                                 "QPushButton#portalChip:focus { border: 2px solid %5; }")
                      .arg(cssColor(background), cssColor(border), QString::number(theme.chip.radius),
                           cssColor(accessible_colors::composite(withAlpha(theme.colors.onSurface, 0.08), background)),
                           cssColor(accent)));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(6);
    const qreal dpr = devicePixelRatioF();
    auto* lead = new QLabel(this);
    lead->setObjectName(QStringLiteral("chipIcon"));
    lead->setPixmap(material_icon::pixmap(icon, accent, 16, dpr));
    // The child labels cover the button, so mouse events must pass through them for clicks and
    // hover to reach it.
    lead->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* name = new QLabel(label, this);
    name->setObjectName(QStringLiteral("chipLabel"));
    // Stops a label containing markup from being shown as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(style_sheets::inkOnClear(text));
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* external = new QLabel(this);
    external->setObjectName(QStringLiteral("chipExternal"));
    external->setPixmap(material_icon::pixmap(QStringLiteral("open_in_new"), text, 12, dpr));
    external->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(lead);
    layout->addWidget(name);
    layout->addWidget(external);
    connect(this, &QPushButton::clicked, this, [this] { UrlOpener::current().open(_uri); });
}

// The inherited hint would measure the button's own text and icon, both empty, so the layout's is
// used; 120 by 26 becomes 120 by 32.
QSize PortalChip::sizeHint() const { return layout()->sizeHint().expandedTo(QSize(0, 32)); }
