/*
 * Builds the upper part of a library's page as plain widget trees: a centred header and, when
 * there is something to put in it, a card with connection and contact details. The public
 * functions read the relation, the hub profile and the contact card once, while building, so a
 * later change in that data shows only after the widgets are built anew. They assemble rows from
 * the small helpers of the anonymous namespace, and the parent passed in owns the result. Clicks
 * leave through the node id callback or through the shared open and copy helpers, which act on a
 * separate context widget held by a guarded pointer.
 */
#include "screens/network/peer_detail_sections.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "screens/contacts/contact_actions_sheet.h"
#include "screens/contacts/contact_links.h"
#include "screens/network/network_screen_rules.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/library_avatar.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/open_or_copy.h"
#include "widgets/controls/text_labels.h"

namespace {

// The card behind the connection details.
class PeerInfoCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills first and strokes second, so that the translucent outline lies over the card's edge
    // instead of under it.
    void paintEvent(QPaintEvent*) override {
        const ThemeData& theme = ThemeData::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half pixel inset puts the centre of the 1 px pen on pixel centres: for a width of
        // 200 the shape runs from 0.5 to 199.5, so the line stays sharp and is not clipped at the
        // widget's edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        // A theme may leave its card colour unset; an invalid QColor is then replaced by the
        // surface colour.
        p.fillPath(shape, theme.card.color.isValid() ? theme.card.color : theme.colors.surface);
        p.setPen(QPen(withAlpha(theme.colors.outline, 0.4), 1));
        p.drawPath(shape);
    }
};

// Renders the named icon into a fixed box 4 px larger than the mark, so a 16 px icon takes 20 px
// and stays centred. The parent must not be null, as its device pixel ratio decides the resolution
// of the pixmap.
QLabel* peerIcon(const QString& icon, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(material_icon::pixmap(icon, color, size, parent->devicePixelRatioF()));
    label->setFixedSize(size + 4, size + 4);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The colour comes from a style sheet while size and weight go through the label options, so
// callers can still adjust the font afterwards, as the header does for the italic caption.
QLabel* peerText(const QString& text, int px, bool bold, const QColor& color, QWidget* parent) {
    QLabel* label = text_labels::wrapped(text, parent, {.pixelSize = px, .weight = bold ? QFont::Bold : QFont::Normal});
    label->setStyleSheet(style_sheets::labelInk(color));
    return label;
}

// Builds a pill from one colour in three strengths: full for icon and text, 0.12 alpha for the
// fill, 0.5 alpha for the border. The name is both the object name and the style sheet selector,
// so it has to be a plain identifier.
QWidget* peerChip(const QString& icon, const QString& text, const QColor& kindColor, const QString& name, QWidget* parent) {
    // The kind's colour, lighter where the page is dark so that the label stays readable.
    const QColor color = ThemeData::current().colors.dark ? kindColor.lighter(160) : kindColor;
    auto* chip = new QWidget(parent);
    chip->setObjectName(name);
    chip->setAttribute(Qt::WA_StyledBackground);
    // Selecting by object name keeps the border and fill on the chip itself; a bare QWidget rule
    // would also reach the icon and the label inside it.
    chip->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }")
                            .arg(name, cssColor(withAlpha(color, 0.12)), cssColor(withAlpha(color, 0.5))));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(6);
    row->addWidget(peerIcon(icon, color, 16, chip));
    QLabel* label = peerText(text, 12, true, color, chip);
    // Undoes the wrapping that peerText sets up, so a chip stays on one line.
    label->setWordWrap(false);
    row->addWidget(label);
    chip->setAccessibleName(text);
    return chip;
}

// A row of the card: a mark, a label and, under it, a value.
QWidget* labelledRow(const QString& icon, const QColor& iconColor, const QString& label, const std::optional<QString>& value,
                     QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(peerIcon(icon, iconColor, 20, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    // With a value, the label is a 12 px muted caption above it; without one, as in the relay row,
    // the label is itself the statement and takes the 14 px size and the ink of a value.
    texts->addWidget(peerText(label, value ? 12 : 14, false, value ? theme.colors.onSurfaceVariant : theme.colors.onSurface, row));
    if (value) texts->addWidget(peerText(*value, 14, false, theme.colors.onSurface, row));
    h->addLayout(texts, 1);
    return row;
}

// A contact row: its mark and value (in the primary colour and a button when tappable), and a
// copy button unless told otherwise.
QWidget* contactRow(const QString& icon, const QString& value, std::optional<QUrl> link, bool copyable, const QString& name,
                    const TranslateFn& translate, QWidget* context, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    // The presence of a link decides the whole form of the row: a flat button in the primary
    // colour with one, a muted icon and ordinary text without.
    const QColor color = link ? theme.colors.primary : theme.colors.onSurfaceVariant;
    if (link) {
        auto* b = new QPushButton(material_icon::icon(icon, color, 18), value, row);
        b->setObjectName(name + QStringLiteral("Open"));
        b->setCursor(Qt::PointingHandCursor);
        b->setAccessibleName(value);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; text-align: left; padding: 4px 2px; }"
                                        "QPushButton:focus { border: 2px solid %1; border-radius: 6px; }")
                             .arg(cssColor(color)));
        // The handler runs long after this function has returned, so it keeps its own copy of the
        // address.
        const QUrl url = *link;
        QPointer<QWidget> where(context);
        // The row is the receiver, so the connection ends with it. The context widget has a
        // lifetime of its own, hence the guarded pointer, which turns null once that widget is
        // destroyed and makes the click do nothing.
        QObject::connect(b, &QPushButton::clicked, row, [where, url, translate] {
            if (where) contact_actions_sheet::launchContactUri(where, url, translate);
        });
        h->addWidget(b, 1);
    } else {
        h->addWidget(peerIcon(icon, color, 18, row));
        h->addWidget(peerText(value, 14, false, theme.colors.onSurface, row), 1);
    }
    if (copyable) {
        auto* copy = new QToolButton(row);
        copy->setObjectName(name + QStringLiteral("Copy"));
        copy->setIcon(material_icon::icon(QStringLiteral("content_copy"), theme.colors.onSurfaceVariant, 18));
        copy->setToolTip(translate(QStringLiteral("contact_action_copy")));
        // The value is part of the spoken name because several rows carry the same copy button and
        // the tooltip alone would not tell them apart.
        copy->setAccessibleName(copy->toolTip() + QStringLiteral(": ") + value);
        copy->setFocusPolicy(Qt::StrongFocus);
        copy->setAutoRaise(true);
        QPointer<QWidget> where(context);
        // The value and the translator arrive as references; capturing them by copy keeps them
        // valid for a click that comes after the caller's objects are gone.
        QObject::connect(copy, &QToolButton::clicked, row, [where, value, translate] {
            if (where) contact_actions_sheet::copyContactValue(where, value, translate);
        });
        h->addWidget(copy);
    }
    return row;
}

}  // namespace

namespace peer_detail_parts {

// Stacks avatar, name, optional caption, node id button and status chips in one centred column.
// The caption is added only when the relation has one, and the node id callback may be empty.
QWidget* header(const LibraryRelation& relation, const TranslateFn& translate, std::function<void()> onCopyNodeId, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("peerHeader"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    const QColor colour = network_rules::relationColor(relation);
    const QString name = relation.name();

    // The avatar of the paired member wins over the one from the hub. If neither exists, or the
    // chosen one is of the tomekin kind, initials made from the name take its place, so config
    // holds a value from here on.
    std::optional<AvatarConfig> config = relation.member() ? relation.member()->avatarConfig() : std::nullopt;
    if (!config) config = relation.hubAvatarConfig();
    if (!config || config->isTomekin()) {
        AvatarConfig initials(QStringLiteral("initials"), name);
        config = initials;
    }
    auto* avatar = new LibraryAvatar(config, name, 48, colour, Qt::white, box);
    avatar->setObjectName(QStringLiteral("peerAvatar"));
    avatar->setAccessibleName(name);
    v->addWidget(avatar, 0, Qt::AlignHCenter);

    QLabel* title = peerText(name, 22, true, theme.colors.onSurface, box);
    title->setObjectName(QStringLiteral("peerName"));
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    if (relation.hasCaption()) {
        QLabel* caption = peerText(relation.caption().value_or(QString()), 14, false, theme.colors.onSurfaceVariant, box);
        caption->setObjectName(QStringLiteral("peerCaption"));
        // Starts from the label's present font, so that turning on italics does not lose the 14 px
        // size given above.
        QFont f = caption->font();
        f.setItalic(true);
        caption->setFont(f);
        caption->setAlignment(Qt::AlignCenter);
        v->addWidget(caption);
    }

    const QString nodeId = relation.nodeId();
    auto* idButton = new QPushButton(box);
    idButton->setObjectName(QStringLiteral("peerNodeId"));
    // The button shows only the shortened id; the full one remains available through the tooltip
    // and the accessible name.
    idButton->setText(network_rules::shortNodeId(nodeId));
    idButton->setIcon(material_icon::icon(QStringLiteral("fingerprint"), theme.colors.onSurfaceVariant, 16));
    idButton->setAccessibleName(translate(QStringLiteral("peer_node_id")) + QStringLiteral(": ") + nodeId);
    idButton->setToolTip(nodeId);
    idButton->setCursor(Qt::PointingHandCursor);
    QFont mono(QStringLiteral("monospace"));
    // The style hint lets Qt pick another fixed-width font where no family called "monospace" is
    // installed.
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    idButton->setFont(mono);
    // Keeps the icon to the left of the id even when the application runs in a right-to-left
    // language.
    idButton->setLayoutDirection(Qt::LeftToRight);
    idButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 12px; padding: 4px 12px; }"
                                           "QPushButton:focus { border: 2px solid %3; }")
                                .arg(cssColor(theme.colors.onSurfaceVariant), cssColor(withAlpha(theme.colors.onSurface, 0.06)),
                                     cssColor(theme.colors.primary)));
    // Calling an empty std::function throws, so a header built without a callback gets a button
    // that does nothing.
    QObject::connect(idButton, &QPushButton::clicked, box, [onCopyNodeId] {
        if (onCopyNodeId) onCopyNodeId();
    });
    v->addWidget(idButton, 0, Qt::AlignHCenter);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // Together with the stretch after the chips, this centres whatever stands between them, be it
    // one chip or two.
    chips->addStretch(1);
    // Pairing and following are independent: a relation with both shows both chips, and one with
    // neither leaves the row empty.
    if (relation.member()) {
        chips->addWidget(peerChip(QStringLiteral("wifi"), translate(QStringLiteral("lib_connection_peer")), material_palette::kBlue,
                                  QStringLiteral("peerChipConnected"), box));
    }
    if (relation.follow()) {
        // A follow still pending and an active one differ in icon, text, colour and object name,
        // so the four choices below have to change together.
        const bool pending = relation.followPending();
        chips->addWidget(peerChip(pending ? QStringLiteral("hourglass_empty") : QStringLiteral("bookmark"),
                                  translate(pending ? QStringLiteral("lib_follow_pending") : QStringLiteral("lib_follow_active")),
                                  pending ? material_palette::kOrange600 : material_palette::kDeepPurple,
                                  pending ? QStringLiteral("peerChipFollowPending") : QStringLiteral("peerChipFollowActive"), box));
    }
    chips->addStretch(1);
    v->addLayout(chips);
    return box;
}

// One reason is enough: a website that is not just blanks, a contact card with content, or a
// paired member with a finished key exchange, a last contact or relay credentials. A new kind of
// row in infoCard needs its condition here too, or it stays hidden when it is the only one.
bool showsInfoCard(const LibraryRelation& relation, const std::optional<HubProfile>& profile, const ContactCard& card) {
    const bool website = profile && profile->website && !profile->website->trimmed().isEmpty();
    const auto& m = relation.member();
    return website || card.isNotEmpty() || (m && (m->keyExchangeDone() || m->fields().lastSeen || m->hasRelayCredentials()));
}

// Returns null when there is nothing to show, so the caller has to test the result before adding
// it to a layout. Otherwise the rows appear in a fixed order, each under its own condition:
// encryption, last contact, relay, website, then the shared contact data.
QWidget* infoCard(const LibraryRelation& relation, const std::optional<HubProfile>& profile, const ContactCard& card,
                  const TranslateFn& translate, QWidget* context, QWidget* parent) {
    if (!showsInfoCard(relation, profile, card)) return nullptr;
    const ThemeData& theme = ThemeData::current();
    auto* box = new PeerInfoCard(parent);
    box->setObjectName(QStringLiteral("peerInfoCard"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(10);
    QLabel* heading = peerText(translate(QStringLiteral("peer_connection_info")), 15, true, theme.colors.onSurface, box);
    heading->setAccessibleDescription(QStringLiteral("heading"));
    v->addWidget(heading);
    const auto& m = relation.member();
    if (m && m->keyExchangeDone()) {
        QWidget* row = labelledRow(QStringLiteral("lock"), QColor(0x43, 0xA0, 0x47), translate(QStringLiteral("peer_e2ee_status")),
                                   translate(QStringLiteral("peer_e2ee_active")), box);
        row->setObjectName(QStringLiteral("peerE2ee"));
        v->addWidget(row);
    }
    if (m && m->fields().lastSeen) {
        QWidget* row = labelledRow(QStringLiteral("schedule"), theme.colors.onSurfaceVariant, translate(QStringLiteral("peer_last_seen")),
                                   *m->fields().lastSeen, box);
        row->setObjectName(QStringLiteral("peerLastSeen"));
        v->addWidget(row);
    }
    if (m && m->hasRelayCredentials()) {
        QWidget* row = labelledRow(QStringLiteral("cloud"), material_palette::kBlue, translate(QStringLiteral("peer_has_relay")), std::nullopt, box);
        row->setObjectName(QStringLiteral("peerRelay"));
        v->addWidget(row);
    }
    if (profile && profile->website) {
        // The row depends on the text yielding a URL, and the button shows that parsed URL, so
        // what is read is also what is opened.
        if (const std::optional<QUrl> url = network_rules::websiteUrl(*profile->website)) {
            auto* b = new QPushButton(material_icon::icon(QStringLiteral("public"), theme.colors.primary, 18), url->toString(), box);
            b->setObjectName(QStringLiteral("peerWebsite"));
            b->setCursor(Qt::PointingHandCursor);
            b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; text-align: left; padding: 4px 2px; }"
                                            "QPushButton:focus { border: 2px solid %1; border-radius: 6px; }")
                                 .arg(cssColor(theme.colors.primary)));
            const QUrl target = *url;
            QPointer<QWidget> where(context);
            QObject::connect(b, &QPushButton::clicked, box, [where, target, translate] {
                if (where) open_or_copy::open(where, target, translate);
            });
            v->addWidget(b);
        }
    }
    if (card.isNotEmpty()) {
        QLabel* contact = peerText(translate(QStringLiteral("hub_contact_info_title")), 13, true, theme.colors.onSurfaceVariant, box);
        contact->setAccessibleDescription(QStringLiteral("heading"));
        v->addWidget(contact);
        if (!card.email().isEmpty()) {
            std::optional<QUrl> link;
            // Without this link the address is still listed and can be copied; it just is not a
            // button.
            if (card.canSendEmail()) link = ContactLinks::mailto(card.email());
            v->addWidget(contactRow(QStringLiteral("alternate_email"), card.email(), link, true, QStringLiteral("peerContactEmail"), translate,
                                    context, box));
        }
        if (!card.phone().isEmpty()) {
            std::optional<QUrl> link;
            // A number that does not count as tappable follows the same path as an unlinked email:
            // plain text with a copy button. A tappable one opens a text message, not a call.
            if (network_rules::phoneIsTappable(card.phone())) link = ContactLinks::sms(card.phone());
            v->addWidget(contactRow(QStringLiteral("phone"), card.phone(), link, true, QStringLiteral("peerContactPhone"), translate, context, box));
            // Nested under the phone check, so the chat row is offered only beside a number, and
            // only if a link could be made from the card. It has no copy button because its text
            // is a translated action label, not contact data.
            if (const std::optional<QUrl> chat = ContactLinks::whatsApp(card, QString())) {
                v->addWidget(contactRow(QStringLiteral("chat"), translate(QStringLiteral("contact_action_whatsapp")), chat, false,
                                        QStringLiteral("peerContactChat"), translate, context, box));
            }
        }
        if (!card.note().isEmpty()) {
            // A note has nothing to open, so it passes no link and gets plain text with a copy
            // button.
            v->addWidget(contactRow(QStringLiteral("notes"), card.note(), std::nullopt, true, QStringLiteral("peerContactNote"), translate,
                                    context, box));
        }
    }
    return box;
}

}  // namespace peer_detail_parts
