#include "screens/peer_catalogue/peer_catalogue_sections.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/avatar_config.h"
#include "platform/url_opener.h"
#include "state/peer_catalogue_engine.h"
#include "screens/contacts/contact_actions_sheet.h"
#include "screens/peer_catalogue/peer_catalogue_rules.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/hub_location_label.h"
#include "widgets/controls/library_avatar.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/sheet_parts.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/shimmer_loading.h"

namespace {

QLabel* peerSmallText(const QString& text, QWidget* parent, qreal scale = 0.86) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    // A font set in points reports a pixel size of -1, in which case 12 is used. Otherwise 14 px
    // at the default scale gives 12, and 10 px gives 8, raised to the floor of 9.
    f.setPixelSize(qMax(9, int(f.pixelSize() > 0 ? f.pixelSize() * scale : 12)));
    label->setFont(f);
    return label;
}

}  // namespace

// ---- PeerDirectoryHeader

PeerDirectoryHeader::PeerDirectoryHeader(HubProfile profile, std::optional<ContactCard> card, QString peerName,
                                         int64_t totalBooks, TranslateFn translate, const ThemeProvider* theme,
                                         QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("peerDirectoryHeader"));
    const ThemeData& t = ThemeData::current();
    // A theme without a container colour gets a lightened primary. The alpha lets the page behind
    // show through, a little more in dark themes.
    QColor panel = t.colors.primaryContainer.value_or(t.colors.primary.lighter(180));
    panel.setAlphaF(t.colors.dark ? 0.35f : 0.45f);
    // The selector names this object so that the labels and frames inside do not inherit the
    // background and rounded corners; it must match the object name set above. HexArgb is needed
    // because the plain colour name would drop the alpha.
    setStyleSheet(QStringLiteral("#peerDirectoryHeader { background: %1; border-radius: 12px; }").arg(panel.name(QColor::HexArgb)));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 10);
    outer->setSpacing(6);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new LibraryAvatar(AvatarConfig::tryParse(profile.avatarConfig), profile.displayName, 22,
                                     t.colors.primary, t.colors.onPrimary, this));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = new QLabel(profile.displayName, this);
    name->setObjectName(QStringLiteral("peerDirectoryName"));
    QFont nf = name->font();
    nf.setWeight(QFont::DemiBold);
    name->setFont(nf);
    names->addWidget(name);
    // A city without a country shows no location at all.
    if (profile.locationCountry && !profile.locationCountry->isEmpty()) {
        auto* place = new HubLocationLabel(profile.locationCountry, profile.locationCityId, this);
        place->setObjectName(QStringLiteral("peerDirectoryLocation"));
        names->addWidget(place);
    }
    // The names take all the spare width, which pushes the count to the right edge.
    row->addLayout(names, 1);
    auto* countBox = new QVBoxLayout;
    countBox->setSpacing(0);
    _count = new QLabel(QString::number(peer_catalogue_rules::headerBookCount(totalBooks, profile.bookCount)), this);
    _count->setObjectName(QStringLiteral("peerDirectoryCount"));
    QFont cf = _count->font();
    cf.setWeight(QFont::Bold);
    cf.setPixelSize(18);
    _count->setFont(cf);
    _count->setAlignment(Qt::AlignCenter);
    countBox->addWidget(_count);
    QLabel* booksWord = peerSmallText(translate(QStringLiteral("directory_books")), this);
    booksWord->setAlignment(Qt::AlignCenter);
    countBox->addWidget(booksWord);
    row->addLayout(countBox);
    outer->addLayout(row);

    const std::optional<QUrl> site = profile.website ? peer_catalogue_rules::websiteUri(*profile.website) : std::nullopt;
    // One way of contact is enough for the button. A note gets its own row only when there is
    // neither email nor phone, so button and note never appear together.
    const bool reachable = card && (!card->email().isEmpty() || !card->phone().isEmpty());
    const bool noteOnly = card && !reachable && !card->note().isEmpty();
    const bool hasWebsiteText = profile.website && !profile.website->trimmed().isEmpty();
    // Without website text or contact details the header ends here, so no divider hangs below the
    // row with nothing to separate. From here on, each of the member pointers for website, contact
    // and note is set only when its row is built.
    if (!hasWebsiteText && !reachable && !noteOnly) return;
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(style_sheets::ink(t.dividerColor));
    outer->addWidget(divider);
    // The link is made from the parsed address, not from the profile's raw text.
    if (site) {
        QPushButton* link = sheet_parts::websiteLink(*site, QStringLiteral("peerWebsite"), this);
        _website = link;
        outer->addWidget(link);
    }
    if (reachable) {
        auto* button = new ContactHeaderButton(*card, false, peerName, ContactMessageContext{translate, theme}, this);
        button->setObjectName(QStringLiteral("peerContact"));
        _contact = button;
        outer->addWidget(button, 0, Qt::AlignLeft);
    } else if (noteOnly) {
        auto* noteRow = new QWidget(this);
        _note = noteRow;
        noteRow->setObjectName(QStringLiteral("peerContactNote"));
        auto* nl = new QHBoxLayout(noteRow);
        nl->setContentsMargins(0, 0, 0, 0);
        nl->addWidget(text_labels::icon(QStringLiteral("lock"), t.colors.onSurfaceVariant, 16, noteRow));
        auto* text = new QLabel(card->note(), noteRow);
        text->setWordWrap(true);
        nl->addWidget(text, 1);
        outer->addWidget(noteRow);
    }
}

// Read back from the label, so it is the text on screen rather than a number kept beside it.
QString PeerDirectoryHeader::countText() const { return _count->text(); }

// ---- PeerStalenessBar

PeerStalenessBar::PeerStalenessBar(TranslateFn translate, QWidget* parent) : QWidget(parent), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("peerStalenessBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 16, 4);
    row->setSpacing(6);
    _icon = new QLabel(this);
    _icon->setFixedSize(14, 14);
    row->addWidget(_icon);
    _source = peerSmallText({}, this);
    _source->setObjectName(QStringLiteral("peerSource"));
    row->addWidget(_source);
    row->addWidget(peerSmallText(QStringLiteral("·"), this));
    _age = peerSmallText({}, this);
    _age->setObjectName(QStringLiteral("peerAge"));
    row->addWidget(_age);
    _progress = peerSmallText({}, this);
    _progress->setObjectName(QStringLiteral("peerRefreshing"));
    row->addWidget(_progress);
    row->addStretch(1);
}

// Unlike the QWidget function of the same name, this takes new data and sets it on the child
// labels, which repaint themselves. The age is worked out from the given time and no timer runs
// here, so it grows only when this is called again.
void PeerStalenessBar::update(const PeerCatalogueState& s, const QString& reachedAt, const QDateTime& now) {
    const ThemeData& t = ThemeData::current();
    const peer_catalogue_rules::SourceLook look = peer_catalogue_rules::sourceOf(s, reachedAt, _translate);
    // The name is kept because the label holds only a pixmap, from which it could not be read
    // back.
    _iconName = look.icon;
    // Rendered for the screen's pixel ratio so that the 14 px icon stays sharp on scaled displays.
    _icon->setPixmap(material_icon::pixmap(look.icon, t.colors.onSurfaceVariant, 14, devicePixelRatioF()));
    _source->setText(look.label);
    _age->setText(peer_catalogue_rules::formatStaleness(s.lastSynced, now, _translate));
    QString progress;
    // A refresh takes precedence over the relay's count. The count, such as "40/120", appears only
    // once the total is known; before that the progress is empty and its label is hidden, which
    // frees its place in the row.
    if (s.isRefreshing) progress = _translate(QStringLiteral("refreshing_library"));
    else if (s.isRelayLoading && s.relayTotalBooks > 0)
        progress = QStringLiteral("%1/%2").arg(s.relayLoadedCount).arg(s.relayTotalBooks);
    _progress->setText(progress);
    _progress->setVisible(!progress.isEmpty());
    const QString tone = t.colors.onSurfaceVariant.name();
    // Set on every update, so the labels take on the colours of a changed theme at the next one.
    for (QLabel* l : {_source, _age, _progress}) l->setStyleSheet(style_sheets::ink(tone));
}

QString PeerStalenessBar::sourceLabel() const { return _source->text(); }
QString PeerStalenessBar::ageText() const { return _age->text(); }
QString PeerStalenessBar::progressText() const { return _progress->text(); }

// ---- Empty, offline and relay views

namespace peer_catalogue_views {

namespace {

// Starts a column with one stretch above the content and hands its layout back through the
// pointer. The caller adds its widgets and must close with a stretch of its own: with the 2 used
// below, a third of the spare height lies above and two thirds beneath, so the content sits a
// little over the middle.
QWidget* peerCentredColumn(QWidget* parent, QVBoxLayout** layout) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    *layout = column;
    return page;
}

QLabel* peerCentredText(const QString& text, QWidget* parent, bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    // The translated sentences vary in length; wrapping keeps a long one from forcing the page
    // wider.
    label->setWordWrap(true);
    if (bold) {
        QFont f = label->font();
        f.setWeight(QFont::DemiBold);
        f.setPixelSize(18);
        label->setFont(f);
    }
    return label;
}

QPushButton* peerIconButton(const QString& icon, const QString& text, QWidget* parent) {
    // Drawn on the primary fill of a default button.
    auto* b = new QPushButton(material_icon::icon(icon, ThemeData::current().colors.onPrimary, 18), text, parent);
    // The default state brings the primary fill that the icon's colour is chosen for; without it
    // the icon could vanish against the button.
    b->setDefault(true);
    return b;
}

}  // namespace

// Shown when there are no books: a sync button, then hints on why. The offline line and the
// directory's reason are tested apart, so both can appear.
QWidget* emptyView(const PeerCatalogueState& s, const TranslateFn& translate, std::function<void()> sync, QWidget* parent) {
    QVBoxLayout* column = nullptr;
    QWidget* page = peerCentredColumn(parent, &column);
    page->setObjectName(QStringLiteral("peerEmptyView"));
    const ThemeData& t = ThemeData::current();
    QLabel* icon = text_labels::icon(QStringLiteral("library_books"), t.colors.onSurfaceVariant, 64, page);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(peerCentredText(translate(QStringLiteral("no_books_found")), page, true));
    QPushButton* button = peerIconButton(QStringLiteral("sync"), translate(QStringLiteral("sync_library")), page);
    button->setObjectName(QStringLiteral("peerEmptySync"));
    // The callback is copied into the connection and so outlives this call. It must not be empty,
    // since calling an empty std::function throws. With the page as context, the connection ends
    // when the page is destroyed.
    QObject::connect(button, &QPushButton::clicked, page, [sync] { sync(); });
    column->addWidget(button, 0, Qt::AlignHCenter);
    if (!s.isOnline) column->addWidget(peerCentredText(translate(QStringLiteral("peer_offline")), page));
    // The state holds a code, not a sentence. Just these two codes have a text; any other value
    // adds no line.
    if (s.hubCatalogError == QLatin1String("follow_required"))
        column->addWidget(peerCentredText(translate(QStringLiteral("hub_catalog_follow_required")), page));
    else if (s.hubCatalogError == QLatin1String("catalog_unavailable"))
        column->addWidget(peerCentredText(translate(QStringLiteral("hub_catalog_unavailable")), page));
    column->addStretch(2);
    return page;
}

// Shown when the peer cannot be reached and no books are at hand. It takes the same kind of
// callback as the empty view, under the same conditions.
QWidget* offlineView(const PeerCatalogueState& s, const TranslateFn& translate, std::function<void()> retry, QWidget* parent) {
    QVBoxLayout* column = nullptr;
    QWidget* page = peerCentredColumn(parent, &column);
    page->setObjectName(QStringLiteral("peerOfflineView"));
    const ThemeData& t = ThemeData::current();
    column->addWidget(text_labels::icon(QStringLiteral("cloud_off"), t.colors.onSurfaceVariant, 80, page), 0, Qt::AlignHCenter);
    column->addWidget(peerCentredText(translate(QStringLiteral("peer_offline")), page, true));
    column->addWidget(peerCentredText(translate(QStringLiteral("peer_offline_library_unavailable")), page));
    // While the relay is still loading an attempt is already under way, so no retry is offered.
    // The button does not come back by itself: the view must be built anew once loading ends.
    if (!s.isRelayLoading) {
        QPushButton* button = peerIconButton(QStringLiteral("refresh"), translate(QStringLiteral("retry")), page);
        button->setObjectName(QStringLiteral("peerRetry"));
        QObject::connect(button, &QPushButton::clicked, page, [retry] { retry(); });
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    column->addStretch(2);
    return page;
}

QWidget* relaySkeleton(const TranslateFn& translate, QWidget* parent) {
    // The text is looked up here once and the translate function is not kept, so a skeleton
    // already built does not look it up again after a change of language.
    auto* skeleton = new BookshelfSkeleton(12, translate(QStringLiteral("connecting_via_relay")), parent);
    skeleton->setObjectName(QStringLiteral("peerRelaySkeleton"));
    return skeleton;
}

}  // namespace peer_catalogue_views
