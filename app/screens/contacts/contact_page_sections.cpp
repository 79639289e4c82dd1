/*
 * Builds the two blocks of a contact's page as ready widget trees. header stacks the avatar, the
 * name and a role chip; infoCards turns the list from contact_rules into captioned boxes and ends
 * with the status. Both read the current theme once and write its colours into style sheets, and
 * both hand the caller one widget that owns everything inside it through Qt's parent links.
 */
#include "screens/contacts/contact_page_sections.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "models/contact.h"
#include "screens/contacts/contact_rules.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace contact_page {

namespace {

const QColor kContactPersonBlue(0x1E88E5);
const QColor kContactPlacePurple(0x8E24AA);

// Any type other than the borrower's takes the purple, an unknown or empty one too.
QColor contactRoleColor(const QString& type) { return contact_rules::isBorrower(type) ? kContactPersonBlue : kContactPlacePurple; }

// Builds one box with a small caption over a selectable value. The name serves both as object name
// and as the style sheet's selector, so it has to be a plain identifier.
QWidget* contactInfoCard(const QString& caption, const QString& value, const QColor& valueColor, const QString& name, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    // The #name selector keeps the border on the box itself; without it the two labels inside
    // would inherit the frame.
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                           .arg(name, cssColor(theme.colors.surface), cssColor(theme.colors.outlineVariant)));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(16, 12, 16, 12);
    v->setSpacing(4);
    QLabel* label = text_labels::plain(caption.toUpper(), box);
    QFont lf = label->font();
    lf.setPixelSize(11);
    lf.setWeight(QFont::Bold);
    lf.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(lf);
    const QColor grey = accessible_colors::readableOn(theme.colors.surface, theme.colors.onSurfaceVariant, 4.5);
    label->setStyleSheet(style_sheets::inkOnClearBorderless(grey));
    v->addWidget(label);
    QLabel* text = text_labels::wrapped(value, box);
    text->setObjectName(QStringLiteral("contactInfoValue"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The caller's colour may be a fixed palette tone that ignores the theme, so it is first
    // fitted to the surface it stands on.
    text->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none; font-size: 15px;")
                            .arg(cssColor(accessible_colors::readableOn(theme.colors.surface, valueColor, 4.5))));
    v->addWidget(text);
    // Takes the caption as translated, not in the capitals shown, so a screen reader gets the
    // label and its value as ordinary text.
    box->setAccessibleName(caption + QStringLiteral(": ") + value);
    return box;
}

}  // namespace

QWidget* header(const Contact& contact, const TranslateFn& translate, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    const QColor color = contactRoleColor(contact.type());
    const QString icon = contact_rules::avatarIcon(contact.type());
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("contactHeader"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 8, 0, 8);
    v->setSpacing(10);
    auto* avatar = new QLabel(box);
    avatar->setObjectName(QStringLiteral("contactAvatar"));
    avatar->setFixedSize(96, 96);
    avatar->setAlignment(Qt::AlignCenter);
    // A radius of 48 is half the 96 pixel side, which makes the square label a circle.
    avatar->setStyleSheet(style_sheets::roundedFill(color, 48));
    // The pixel ratio is passed along so that the icon stays sharp on high-density screens.
    avatar->setPixmap(material_icon::pixmap(icon, Qt::white, 52, avatar->devicePixelRatioF()));
    v->addWidget(avatar, 0, Qt::AlignHCenter);
    QLabel* name = text_labels::wrapped(contact.fullName(), box, {.pixelSize = 24, .weight = QFont::Bold});
    name->setObjectName(QStringLiteral("contactFullName"));
    name->setAlignment(Qt::AlignCenter);
    name->setAccessibleDescription(QStringLiteral("heading"));
    name->setStyleSheet(style_sheets::inkOnClear(theme.colors.onSurface));
    v->addWidget(name);
    auto* chip = new QWidget(box);
    chip->setObjectName(QStringLiteral("contactRoleChip"));
    chip->setAttribute(Qt::WA_StyledBackground);
    // The translucent role colour is blended with the page background into one solid tint, because
    // the ink's contrast has to be measured against the colour really seen.
    const QColor tint = accessible_colors::composite(withAlpha(color, theme.colors.dark ? 0.28 : 0.12), theme.scaffoldBackground);
    // The role colour is shifted away from the background before the contrast check: the purple's
    // strongest channel, 170, rises to 255 with lighter(150) in a dark theme and falls to about
    // 131 with darker(130) in a light one.
    const QColor ink = accessible_colors::readableOn(tint, theme.colors.dark ? color.lighter(150) : color.darker(130), 4.5);
    chip->setStyleSheet(QStringLiteral("#contactRoleChip { background: %1; border-radius: 12px; }").arg(cssColor(tint)));
    // With margins of 4 above and below, 20 pixels remain for the 16 pixel icon and the text.
    chip->setFixedHeight(28);
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(10, 4, 12, 4);
    chipRow->setSpacing(6);
    auto* chipIcon = new QLabel(chip);
    chipIcon->setPixmap(material_icon::pixmap(icon, ink, 16, chip->devicePixelRatioF()));
    chipIcon->setStyleSheet(QStringLiteral("background: transparent;"));
    chipRow->addWidget(chipIcon);
    QLabel* role = text_labels::plain(translate(contact_rules::roleKey(contact.type())), chip);
    role->setObjectName(QStringLiteral("contactRole"));
    role->setStyleSheet(QStringLiteral("color: %1; background: transparent; font-weight: 600;").arg(cssColor(ink)));
    chipRow->addWidget(role);
    v->addWidget(chip, 0, Qt::AlignHCenter);
    return box;
}

QWidget* infoCards(const Contact& contact, const TranslateFn& translate, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("contactInfoCards"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    for (const contact_rules::InfoCard& info : contact_rules::infoCards(contact)) {
        // The field cards share one object name, while the status card has its own and can be
        // found apart from them.
        v->addWidget(contactInfoCard(translate(info.labelKey), info.value, theme.colors.onSurface, QStringLiteral("contactInfoCard"), box));
    }
    // The status is added outside the loop, so it closes the column even when the contact has
    // nothing but a name.
    const bool active = contact.isActive();
    v->addWidget(contactInfoCard(translate(QStringLiteral("status_label")),
                      active ? translate(QStringLiteral("status_active")) : translate(QStringLiteral("status_inactive")),
                      active ? material_palette::kGreen800 : material_palette::kGrey600, QStringLiteral("contactStatusCard"), box));
    return box;
}

}  // namespace contact_page
