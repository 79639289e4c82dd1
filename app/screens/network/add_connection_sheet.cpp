/*
 * Offers the ways to connect to another library and turns each choice into a call of the matching
 * function in Handlers; an entry whose function is unset does nothing. Pasted or typed text goes
 * through submitLink, which tries it as an invitation, a short link and an address in that order.
 * The local section is polled: refreshLocalPeers runs at construction and on a timer, and rebuilds
 * its rows only when the list has changed. ConnectionActionTile draws both the fixed entries and
 * those rows. _shownPeers and _peerButtons describe the same rows and must change together.
 */
#include "screens/network/add_connection_sheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "screens/network/local_sharing_notice.h"
#include "screens/network/network_screen_rules.h"
#include "services/invite_payload.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace {

const QColor kSheetTeal(0x00, 0x96, 0x88);
const QColor kSheetBlue(0x21, 0x96, 0xF3);
const QColor kSheetOrange(0xFB, 0x8C, 0x00);
const QColor kSheetGreen(0x43, 0xA0, 0x47);

}  // namespace

// ---- ConnectionActionTile

ConnectionActionTile::ConnectionActionTile(QString icon, QColor accent, QString title, QString subtitle, bool highlighted, QWidget* parent)
    : QAbstractButton(parent), _icon(std::move(icon)), _accent(accent), _subtitle(std::move(subtitle)), _highlighted(highlighted) {
    // The title is kept as the button's own text, which paintEvent reads back through text(). The
    // accessible name is set as well, because the subtitle is only painted and a screen reader
    // would not find it.
    setText(title);
    setAccessibleName(title + QStringLiteral(". ") + _subtitle);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ConnectionActionTile::sizeHint() const { return {320, 72}; }

// Paints the whole tile by hand, from left to right: icon square, two lines of text, chevron. At
// the hinted 320 by 72 the box runs from 1 to 319, the square from 15 to 55, the text from 69 to
// 279 and the chevron from 285 to 309. A wider tile gives the extra width to the text.
void ConnectionActionTile::paintEvent(QPaintEvent*) {
    const ThemeData& theme = ThemeData::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is drawn centred on its path, so without this inset half of the outline would fall
    // outside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(box, 16, 16);
    if (_highlighted) {
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, withAlpha(_accent, theme.colors.dark ? 0.32 : 0.20));
        g.setColorAt(1, withAlpha(_accent, theme.colors.dark ? 0.16 : 0.08));
        p.fillPath(shape, g);
    } else {
        // Pressed is tested before hover, since the pointer is normally over a pressed tile too. A
        // highlighted tile keeps its gradient in either state.
        p.fillPath(shape, withAlpha(_accent, isDown() ? 0.16 : (underMouse() ? 0.10 : 0.06)));
    }
    p.setPen(QPen(withAlpha(_accent, hasFocus() ? 1.0 : 0.35), hasFocus() ? 2.5 : 1));
    p.drawPath(shape);

    const QRectF square(box.left() + 14, box.center().y() - 20, 40, 40);
    QLinearGradient sg(square.topLeft(), square.bottomRight());
    sg.setColorAt(0, _accent.lighter(115));
    sg.setColorAt(1, _accent.darker(115));
    QPainterPath sp;
    sp.addRoundedRect(square, 12, 12);
    p.fillPath(sp, sg);
    // Taking 8 from each side of the 40 pixel square leaves 24, the size the icon is rendered at,
    // so it is not rescaled.
    p.drawPixmap(square.toRect().adjusted(8, 8, -8, -8), material_icon::pixmap(_icon, Qt::white, 24, devicePixelRatioF()));

    const qreal textLeft = square.right() + 14;
    const QRectF textBox(textLeft, box.top() + 10, box.right() - 40 - textLeft, box.height() - 20);
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPixelSize(15);
    QFont subFont = font();
    subFont.setPixelSize(12);
    const QFontMetricsF tm(titleFont), sm(subFont);
    // Centres the two lines as one block with a gap of 2. With line heights of 18 and 14 the block
    // is 34 high; around a centre of 36 the title starts at 19 and the subtitle at 39.
    const qreal total = tm.height() + 2 + sm.height();
    qreal y = textBox.center().y() - total / 2;
    p.setFont(titleFont);
    p.setPen(theme.colors.onSurface);
    p.drawText(QRectF(textBox.left(), y, textBox.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(text(), Qt::ElideRight, textBox.width()));
    y += tm.height() + 2;
    p.setFont(subFont);
    p.setPen(theme.colors.onSurfaceVariant);
    p.drawText(QRectF(textBox.left(), y, textBox.width(), sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               sm.elidedText(_subtitle, Qt::ElideRight, textBox.width()));
    p.drawPixmap(QRect(int(box.right()) - 34, int(box.center().y()) - 12, 24, 24),
                 material_icon::pixmap(QStringLiteral("chevron_right"), _accent, 24, devicePixelRatioF()));
}

// ---- AddConnectionSheet

AddConnectionSheet::AddConnectionSheet(Handlers handlers, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _handlers(std::move(handlers)), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("addConnectionSheet"));
    const ThemeData& theme = ThemeData::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* badge = new QLabel(this);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(material_icon::pixmap(QStringLiteral("people"), kSheetTeal, 24, devicePixelRatioF()));
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 12px; }").arg(cssColor(withAlpha(kSheetTeal, 0.15))));
    header->addWidget(badge);
    auto* title = new QLabel(tr_("add_connection_title"), this);
    title->setObjectName(QStringLiteral("addConnectionTitle"));
    title->setAccessibleDescription(QStringLiteral("heading"));
    QFont tf = title->font();
    tf.setPixelSize(18);
    tf.setBold(true);
    title->setFont(tf);
    title->setWordWrap(true);
    header->addWidget(title, 1);
    column->addLayout(header);
    auto* intro = new QLabel(tr_("add_connection_intro"), this);
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 13px; }").arg(cssColor(theme.colors.onSurfaceVariant)));
    column->addWidget(intro);

    column->addWidget(sectionHeader(tr_("add_connection_section")));
    addTile(column, "actionScanQr", QStringLiteral("qr_code_scanner"), kSheetBlue, "add_connection_scan", "add_connection_scan_hint", false,
            _handlers.onScan);
    addTile(column, "actionInvite", QStringLiteral("qr_code"), theme.colors.primary, "add_connection_invite", "add_connection_invite_hint",
            true, _handlers.onInvite);

    // A pasted invitation link or a typed address.
    column->addWidget(sectionHeader(tr_("add_connection_link_section")));
    _link = new QLineEdit(this);
    _link->setObjectName(QStringLiteral("addConnectionLink"));
    _link->setPlaceholderText(tr_("add_connection_link_hint"));
    _link->setAccessibleName(tr_("add_connection_link_section"));
    _link->setClearButtonEnabled(true);
    _link->setMinimumHeight(40);
    column->addWidget(_link);
    _linkError = new QLabel(this);
    _linkError->setObjectName(QStringLiteral("addConnectionLinkError"));
    _linkError->setWordWrap(true);
    _linkError->setStyleSheet(style_sheets::labelSmallInk(theme.colors.error));
    _linkError->hide();
    column->addWidget(_linkError);
    auto* connectRow = new QHBoxLayout;
    connectRow->setSpacing(8);
    _name = new QLineEdit(this);
    _name->setObjectName(QStringLiteral("addConnectionName"));
    _name->setPlaceholderText(tr_("add_connection_name_hint"));
    _name->setAccessibleName(tr_("add_connection_name_hint"));
    _name->setMinimumHeight(40);
    connectRow->addWidget(_name, 1);
    _connect = new QPushButton(material_icon::icon(QStringLiteral("link"), theme.colors.onPrimary, 18), tr_("add_connection_connect"), this);
    _connect->setObjectName(QStringLiteral("addConnectionConnect"));
    _connect->setMinimumHeight(40);
    _connect->setStyleSheet(style_sheets::filledButton(theme.colors.primary, theme.colors.onPrimary, {.radius = 20, .paddingV = 6, .paddingH = 18, .weight = 600})
                          + style_sheets::focusRing(theme.colors.onSurface));
    connectRow->addWidget(_connect);
    column->addLayout(connectRow);
    connect(_connect, &QPushButton::clicked, this, &AddConnectionSheet::submitLink);
    connect(_link, &QLineEdit::returnPressed, this, &AddConnectionSheet::submitLink);
    connect(_name, &QLineEdit::returnPressed, this, &AddConnectionSheet::submitLink);
    // textChanged also fires when code sets the text, so an error never stays beside a link it was
    // not raised for.
    connect(_link, &QLineEdit::textChanged, this, [this] { _linkError->hide(); });

    // The libraries announcing themselves on this network.
    column->addWidget(sectionHeader(tr_("add_connection_lan_section")));
    _localList = new QVBoxLayout;
    _localList->setSpacing(6);
    column->addLayout(_localList);
    _localEmpty = new QLabel(tr_("add_connection_lan_empty"), this);
    _localEmpty->setObjectName(QStringLiteral("addConnectionLanEmpty"));
    _localEmpty->setWordWrap(true);
    _localEmpty->setStyleSheet(style_sheets::labelSmallInk(theme.colors.onSurfaceVariant));
    column->addWidget(_localEmpty);
    // The notice gets the function itself and not tr_, so the fallback to the key is repeated here
    // for an empty _translate.
    _localOff = new LocalSharingNotice(
        _translate ? _translate : TranslateFn([](const QString& key) { return key; }),
        [this] {
            // Reading again at once lets the section follow the switch without waiting for the
            // next timer tick.
            if (_handlers.turnOnLocalSharing) _handlers.turnOnLocalSharing();
            refreshLocalPeers();
        },
        this);
    column->addWidget(_localOff);

    column->addWidget(sectionHeader(tr_("add_connection_contact_section")));
    addTile(column, "actionEnterManually", QStringLiteral("person_add"), kSheetOrange, "add_connection_contact", "add_connection_contact_hint",
            false, _handlers.onEnterManually);

    // The first read needs the list layout, the empty label and the notice, so it comes after all
    // three are built. Without it the section would stay unfilled until the first tick, three
    // seconds later. The timer is a child of the sheet and ends with it.
    refreshLocalPeers();
    _localTimer = new QTimer(this);
    _localTimer->setInterval(3000);
    connect(_localTimer, &QTimer::timeout, this, &AddConnectionSheet::refreshLocalPeers);
    _localTimer->start();
}

AddConnectionSheet::~AddConnectionSheet() = default;

QString AddConnectionSheet::tr_(const char* key) const {
    const QString k = QLatin1String(key);
    return _translate ? _translate(k) : k;
}

// Only the visible text is put in capitals; the accessible name keeps the title as translated, and
// the description marks it as a heading.
QWidget* AddConnectionSheet::sectionHeader(const QString& title) {
    auto* label = new QLabel(title.toUpper(), this);
    label->setAccessibleName(title);
    label->setAccessibleDescription(QStringLiteral("heading"));
    QFont f = label->font();
    f.setPixelSize(12);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; padding-top: 6px; }").arg(cssColor(ThemeData::current().colors.onSurfaceVariant)));
    return label;
}

// `key` becomes the object name by which tile() finds the entry, so it must be unique in the
// sheet. `title` and `subtitle` are translation keys, while `icon` is passed on as it is. The tap
// function is copied into the connection, and an empty one leaves a tile that shows but does
// nothing.
ConnectionActionTile* AddConnectionSheet::addTile(QVBoxLayout* layout, const char* key, const QString& icon, const QColor& accent,
                                                  const char* title, const char* subtitle, bool highlighted, std::function<void()> onTap) {
    auto* tile = new ConnectionActionTile(icon, accent, tr_(title), tr_(subtitle), highlighted, this);
    tile->setObjectName(QLatin1String(key));
    connect(tile, &QAbstractButton::clicked, this, [onTap] {
        if (onTap) onTap();
    });
    layout->addWidget(tile);
    return tile;
}

// Null for an unknown key. The local rows all share one object name, so they are reached through
// localPeerButtons instead.
ConnectionActionTile* AddConnectionSheet::tile(const QString& key) const { return findChild<ConnectionActionTile*>(key); }

QString AddConnectionSheet::linkError() const { return _linkError->isHidden() ? QString() : _linkError->text(); }

QList<QAbstractButton*> AddConnectionSheet::localPeerButtons() const { return _peerButtons; }

LocalSharingNotice* AddConnectionSheet::localSharingNotice() const { return _localOff->isHidden() ? nullptr : _localOff; }

// Empty text is ignored without an error. The error is shown only when the text is neither an
// invitation, a short link nor an address.
void AddConnectionSheet::submitLink() {
    const QString text = _link->text().trimmed();
    if (text.isEmpty()) return;
    bool shortLink = false;
    // The callback only notes that a short link was met. A returned payload takes precedence over
    // that note, and the short link itself is passed on as typed, trimmed.
    const std::optional<QVariantMap> payload = invite_payload::parseScannedInvite(text, [&shortLink](const QString&) { shortLink = true; });
    if (payload) {
        if (_handlers.onInvitation) _handlers.onInvitation(*payload);
        return;
    }
    if (shortLink) {
        if (_handlers.onShortInvitation) _handlers.onShortInvitation(text);
        return;
    }
    const std::optional<QUrl> url = network_rules::peerAddressUrl(text);
    if (!url) {
        _linkError->setText(tr_("add_connection_link_invalid"));
        _linkError->show();
        return;
    }
    QString name = _name->text().trimmed();
    if (name.isEmpty()) name = url->host();
    if (_handlers.onAddress) _handlers.onAddress(url->toString(), name);
}

void AddConnectionSheet::refreshLocalPeers() {
    const bool sharing = !_handlers.localSharingOn || _handlers.localSharingOn();
    _localOff->setVisible(!sharing);
    // While sharing is off localPeers is not called and the list counts as empty, so rows shown
    // before are removed below.
    const QList<DiscoveredPeer> peers =
        sharing && _handlers.localPeers ? _handlers.localPeers() : QList<DiscoveredPeer>();
    // The same libraries at the same addresses keep their rows (and the focus on them).
    bool same = peers.size() == _shownPeers.size();
    // The loop runs only if the sizes match, which keeps both indexes in range, and stops at the
    // first difference. Position counts: the same libraries in another order are a change and
    // rebuild the rows.
    for (qsizetype i = 0; same && i < peers.size(); ++i) {
        same = peers[i].name == _shownPeers[i].name && peers[i].httpUrl() == _shownPeers[i].httpUrl();
    }
    // Must come before the early returns. Switching sharing on with no library in sight leaves the
    // list unchanged, empty before and after, yet this label has to appear.
    _localEmpty->setVisible(sharing && peers.isEmpty());
    // Together these two returns leave on an unchanged list, with or without rows. Rebuilding on
    // each tick would drop the keyboard focus from a row every three seconds.
    if (same && !_peerButtons.isEmpty()) return;
    if (same && peers.isEmpty()) return;
    // The old rows are deleted from the event loop, because a refresh started by a row's own click
    // would otherwise destroy the button while it is still emitting. The list is cleared at once,
    // so localPeerButtons never returns a row due for deletion.
    for (QAbstractButton* b : std::as_const(_peerButtons)) b->deleteLater();
    _peerButtons.clear();
    _shownPeers = peers;
    for (const DiscoveredPeer& peer : peers) {
        const QString where = peer.host + QLatin1Char(':') + QString::number(peer.port);
        auto* row = new ConnectionActionTile(QStringLiteral("wifi"), kSheetGreen, peer.name, where, false, this);
        row->setObjectName(QStringLiteral("addConnectionLocalPeer"));
        // Replaces the name set by the tile's constructor, so that the action is spoken first,
        // before the library and its address.
        row->setAccessibleName(tr_("add_connection_connect") + QStringLiteral(": ") + peer.name + QStringLiteral(". ") + where);
        // The peer is captured by value, so a click hands over the library this row shows even
        // after _shownPeers has been replaced.
        connect(row, &QAbstractButton::clicked, this, [this, peer] {
            if (_handlers.onLocalPeer) _handlers.onLocalPeer(peer);
        });
        _localList->addWidget(row);
        _peerButtons.append(row);
    }
}
