/*
 * Builds three kinds of list row out of the same pieces: a coloured disc on the left, a stretching
 * column of texts and one icon button on the right. The constructors read the current theme and
 * the model once, so a changed theme or model needs a new tile. Afterwards a tile keeps just the
 * pointer to its button. A press on the button leaves as the tile's own signal, apart from a tap
 * on the card, and the owner decides what either one does.
 */
#include "screens/network/my_network/my_network_tiles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "screens/network/my_network/my_network_rules.h"
#include "theme/material_palette.h"
#include "theme/theme_data.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/text_labels.h"

namespace {

// A round disc of a colour with a white mark.
QLabel* tileDisc(const QString& icon, const QColor& color, QWidget* parent) {
    // The radius of 18 is half the side of 36, which makes the square label a circle. The style is
    // bound to the object name so that it does not spread to the icon label inside.
    auto* label = new QLabel(parent);
    label->setFixedSize(36, 36);
    label->setObjectName(QStringLiteral("tileDisc"));
    label->setStyleSheet(QStringLiteral("QLabel#tileDisc { border-radius: 18px; background: %1; }").arg(color.name()));
    auto* layout = new QHBoxLayout(label);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(my_network_parts::iconLabel(icon, Qt::white, 20, label), 0, Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The stretch of 1 gives the texts the width that the disc and the button leave over. The row owns
// the returned layout.
QVBoxLayout* tileTexts(QHBoxLayout* row) {
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    row->addLayout(column, 1);
    return column;
}

// The label lets the mouse through, so a press on the title lands on the card beneath it.
ElidedLabel* tileTitle(const QString& text, QWidget* parent) {
    auto* label = new ElidedLabel(text, parent);
    label->setObjectName(QStringLiteral("tileTitle"));
    label->setStyleSheet(QStringLiteral("font-weight: 600; background: transparent;"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* tileSmallLabel(const QString& text, const QColor& color, QWidget* parent) {
    QLabel* label = text_labels::plain(text, parent);
    label->setStyleSheet(QStringLiteral("font-size: 11px; background: transparent; color: %1;").arg(color.name()));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Installs the layout on the tile itself. A widget takes one layout, so call this once for a tile.
QHBoxLayout* tileRow(QWidget* tile) {
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 8, 4, 8);
    row->setSpacing(12);
    tile->setMinimumHeight(56);
    return row;
}

}  // namespace

// Host and port together make the object name: host "shelf" with port 8000 gives
// "localPeerTile_shelf_8000". Two libraries on one host stay apart this way, and MyNetworkView
// finds the tile again by this name when it restores the focus.
LocalPeerTile::LocalPeerTile(const DiscoveredPeer& peer, const TranslateFn& translate, QWidget* parent)
    : TapCard(ThemeData::current().card.color, ThemeData::current().card.border, 12, parent) {
    const ThemeData& theme = ThemeData::current();
    setObjectName(QStringLiteral("localPeerTile_%1_%2").arg(peer.host).arg(peer.port));
    const QString name = my_network::localPeerName(peer);
    setAccessibleName(name);
    QHBoxLayout* row = tileRow(this);
    row->addWidget(tileDisc(QStringLiteral("menu_book"), material_palette::kGreen, this));
    QVBoxLayout* column = tileTexts(row);
    column->addWidget(tileTitle(name, this));
    if (const std::optional<QString> device = my_network::localPeerSubtitle(peer)) {
        QLabel* sub = tileSmallLabel(*device, theme.colors.onSurfaceVariant, this);
        sub->setObjectName(QStringLiteral("localPeerDevice"));
        column->addWidget(sub);
    }
    // A lighter green on dark themes and a darker one on light themes keep the small text
    // readable.
    const QColor green = theme.colors.dark ? QColor(0x81C784) : material_palette::kGreen800;
    column->addWidget(tileSmallLabel(translate(QStringLiteral("status_active")), green, this));
    _connect = my_network_parts::iconButton(QStringLiteral("person_add"), theme.colors.primary, translate(QStringLiteral("connect")), this, 44);
    _connect->setObjectName(QStringLiteral("localPeerConnect"));
    row->addWidget(_connect);
    connect(_connect, &QToolButton::clicked, this, &LocalPeerTile::connectRequested);
}

KnownLibraryTile::KnownLibraryTile(const Contact& contact, const TranslateFn& translate, QWidget* parent)
    : TapCard(ThemeData::current().card.color, ThemeData::current().card.border, 12, parent) {
    const ThemeData& theme = ThemeData::current();
    setObjectName(QStringLiteral("knownLibraryTile_") + contact.id().value_or(QString()));
    const QString notPaired = translate(QStringLiteral("known_library_not_paired"));
    // The missing pairing is part of the spoken name, because the small label that shows it is
    // separate from the card's own accessible text.
    setAccessibleName(contact.name() + QStringLiteral(", ") + notPaired);
    QHBoxLayout* row = tileRow(this);
    row->addWidget(tileDisc(QStringLiteral("link_off"), theme.colors.onSurfaceVariant, this));
    QVBoxLayout* column = tileTexts(row);
    column->addWidget(tileTitle(contact.name(), this));
    column->addWidget(tileSmallLabel(notPaired, theme.colors.onSurfaceVariant, this));
    _delete = my_network_parts::iconButton(QStringLiteral("delete_outline"), theme.colors.error, translate(QStringLiteral("delete")), this, 44);
    _delete->setObjectName(QStringLiteral("knownLibraryDelete"));
    row->addWidget(_delete);
    connect(_delete, &QToolButton::clicked, this, &KnownLibraryTile::deleteRequested);
}

BorrowerTile::BorrowerTile(const NetworkMember& member, const TranslateFn& translate, QWidget* parent)
    : TapCard(ThemeData::current().card.color, ThemeData::current().card.border, 12, parent) {
    const ThemeData& theme = ThemeData::current();
    const std::optional<QString>& contactId = member.fields().contactId;
    // The contact id is preferred for the name; without one the member's number is used, as in
    // "memberTile_7".
    setObjectName(QStringLiteral("memberTile_") + (contactId ? *contactId : QString::number(member.id())));
    setAccessibleName(member.displayName());
    QHBoxLayout* row = tileRow(this);
    QLabel* avatar = tileDisc(QStringLiteral("person"), material_palette::kOrange, this);
    avatar->setToolTip(translate(QStringLiteral("contact_type_borrower")));
    // Undoes what tileDisc set: a widget transparent for the mouse gets no hover, and its tooltip
    // would not show. QLabel ignores presses on a label without interactive text, so they still
    // pass on to the card.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    row->addWidget(avatar);
    QVBoxLayout* column = tileTexts(row);
    column->addWidget(tileTitle(member.displayName(), this));
    _delete = my_network_parts::iconButton(QStringLiteral("delete_outline"), theme.colors.error, translate(QStringLiteral("delete")), this, 44);
    _delete->setObjectName(QStringLiteral("memberDelete"));
    row->addWidget(_delete);
    connect(_delete, &QToolButton::clicked, this, &BorrowerTile::deleteRequested);
}
