/*
 * Keeps one settings card's header, body and open state in step. A click on the header and the
 * Enter key both end in setExpanded, which calls the stored builder when a body is first wanted,
 * shows or hides it, repaints the header and then emits expandedChanged. The constructor lays out
 * the header row alone, so a card that stays closed costs no body.
 */
#include "screens/settings/settings_section_card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

// The card starts closed and stores buildBody without calling it. The style sheets take their
// colours from the theme current at this moment and are not set again, so another theme needs a
// new card.
SettingsSectionCard::SettingsSectionCard(const QString& idPrefix, const QString& icon, const QString& title,
                                         QWidget* helpButton, std::function<QWidget*(QWidget* parent)> buildBody,
                                         QWidget* parent)
    : QFrame(parent), _buildBody(std::move(buildBody)) {
    const ThemeData& theme = ThemeData::current();
    setObjectName(idPrefix + QStringLiteral("section"));
    // The class name in the selector keeps the border and background to the card itself; a bare
    // rule would also reach the widgets inside it.
    setStyleSheet(QStringLiteral("SettingsSectionCard { background: %1; border-radius: 12px; border: 1px solid %2; }")
                      .arg(cssColor(theme.colors.surface), cssColor(withAlpha(theme.colors.outline, 0.25))));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);

    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 8, 0);
    headerRow->setSpacing(0);
    _header = new QToolButton(this);
    _header->setObjectName(idPrefix + QStringLiteral("header"));
    _header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _header->setAutoRaise(true);
    _header->setCheckable(false);
    _header->setFocusPolicy(Qt::StrongFocus);
    _header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _header->setMinimumHeight(56);
    // Long titles give way on narrow windows rather than widening the page.
    _header->setMinimumWidth(120);
    _header->setIconSize(QSize(24, 24));
    _header->setIcon(material_icon::icon(icon, theme.colors.primary, 24));
    // The button draws its icon against the text: a blank keeps them apart.
    _header->setText(QStringLiteral(" ") + title);
    // Set apart from the text so that the leading blank is not part of the accessible name.
    _header->setAccessibleName(title);
    QFont font = _header->font();
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    _header->setFont(font);
    _header->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 8px 16px; border: none; color: %1;"
                                          " background: transparent; }"
                                          " QToolButton:focus { background: %2; border-radius: 12px; }")
                               .arg(cssColor(theme.colors.onSurface), cssColor(withAlpha(theme.colors.primary, 0.10))));
    connect(_header, &QToolButton::clicked, this, [this] { setExpanded(!_expanded); });
    _header->installEventFilter(this);
    headerRow->addWidget(_header, 1);
    if (helpButton) {
        // The card becomes the help button's parent and so deletes it; null leaves the row without
        // one.
        helpButton->setParent(this);
        headerRow->addWidget(helpButton);
    }
    _chevron = new QLabel(this);
    _chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerRow->addWidget(_chevron);
    _layout->addLayout(headerRow);
    paintHeader();
}

void SettingsSectionCard::setExpanded(bool expanded) {
    // A builder that returns null leaves _body null, so it is asked again at the next opening.
    if (expanded && !_body && _buildBody) {
        _body = _buildBody(this);
        if (_body) {
            // With the prefix "theme_" the card is "theme_section" and its body
            // "theme_sectionBody".
            _body->setObjectName(objectName() + QStringLiteral("Body"));
            _layout->addWidget(_body);
        }
    }
    // Visibility is set even when the state stays the same; the repaint and the signal wait for a
    // real change.
    if (_body) _body->setVisible(expanded);
    if (_expanded == expanded) return;
    _expanded = expanded;
    paintHeader();
    emit expandedChanged(expanded);
}

bool SettingsSectionCard::eventFilter(QObject* watched, QEvent* event) {
    // Enter opens and closes the section as Space does.
    if (watched == _header && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            setExpanded(!_expanded);
            // Consumed, so the button does not handle the same key press as well.
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void SettingsSectionCard::paintHeader() {
    const ThemeData& theme = ThemeData::current();
    const QString name = _expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more");
    _chevron->setPixmap(material_icon::pixmap(name, theme.colors.onSurfaceVariant, 24, devicePixelRatioF()));
    // Announced as a header that is open or closed.
    _header->setAccessibleDescription(_expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
}
