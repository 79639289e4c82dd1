/*
 * Builds two rounded, tinted cards from shared helpers for the card painting and the text labels.
 * Neither card decides whether it is shown: DiscoverView creates them and sets their visibility
 * from the provider's state. The onboarding card only reports its dismissal to the provider. The
 * publishing card runs a coroutine that locks its buttons, sends the library's name and country,
 * and on success switches on two caching settings before it shows a message. Since the widget can
 * be destroyed while that coroutine waits, a QPointer is checked before members are touched again.
 */
#include "screens/network/discover_banners.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// The surface with a light wash of the tint, opaque.
QColor bannerTinted(const QColor& surface, const QColor& tint) {
    // Weighted mean per channel: the tint gets a, the surface 1 - a, so the result stays between
    // the two colours. In the light theme a surface channel of 1.0 and a tint channel of 0.5 give
    // 1.0 * 0.92 + 0.5 * 0.08 = 0.96. Dark surfaces take a larger share of tint.
    const qreal a = ThemeData::current().colors.dark ? 0.18 : 0.08;
    return QColor::fromRgbF(surface.redF() * (1 - a) + tint.redF() * a, surface.greenF() * (1 - a) + tint.greenF() * a,
                            surface.blueF() * (1 - a) + tint.blueF() * a);
}

// Opens a QPainter on the widget itself, so it may be called only from that widget's paintEvent.
// The theme is read on each paint.
void paintBannerCard(QWidget* w, const QColor& tint) {
    const ThemeData& theme = ThemeData::current();
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A 1 px pen is centred on its path, so the half-pixel inset keeps the border inside the
    // widget. At a width of 200 the path runs from 0.5 to 199.5 and the stroke covers 0 to 1 and
    // 199 to 200; without the inset half of it would be clipped.
    shape.addRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // Fill first, then stroke: the border is only 35% opaque and has to blend over the filled
    // card.
    p.fillPath(shape, bannerTinted(theme.colors.surface, tint));
    p.setPen(QPen(withAlpha(tint, 0.35), 1));
    p.drawPath(shape);
}

// The label belongs to the parent passed in, so callers only place it in a layout. Word wrap lets
// long translations grow downwards instead of forcing the banner wider.
QLabel* bannerText(const QString& text, QWidget* parent, int px, bool bold, const QColor& color) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(px);
    f.setBold(bold);
    label->setFont(f);
    label->setStyleSheet(style_sheets::labelInk(color));
    return label;
}

// The location is taken by value because the coroutine can outlive the caller's temporary string.
// The navigator is not checked for null here; that is up to the caller.
QCoro::Task<> bannerPushRoute(ShellNavigator* navigator, QString location) {
    // A named local lives in the coroutine frame until push() has finished, so even a reference to
    // it stays valid across the wait.
    const QVariant none;
    co_await navigator->push(location, none);
}

}  // namespace

// ---- DirectoryOnboardingBanner

DirectoryOnboardingBanner::DirectoryOnboardingBanner(HubDirectoryProvider& hub, const TranslateFn& translate, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("directoryOnboardingBanner"));
    const ThemeData& theme = ThemeData::current();
    const QString title = translate(QStringLiteral("discover_onboard_title"));
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("info"), theme.colors.primary, 24, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(bannerText(title, this, 14, true, theme.colors.onSurface));
    texts->addWidget(bannerText(translate(QStringLiteral("discover_onboard_desc")), this, 13, false, theme.colors.onSurfaceVariant));
    // With stretch 1 the texts take the spare width, while the icon and the button keep their own.
    row->addLayout(texts, 1);
    _dismiss = new QPushButton(translate(QStringLiteral("discover_onboard_dismiss")), this);
    _dismiss->setObjectName(QStringLiteral("directoryOnboardingDismiss"));
    _dismiss->setFlat(true);
    _dismiss->setCursor(Qt::PointingHandCursor);
    // arg() replaces each occurrence of %1, so one colour serves both the text and the focus
    // border.
    _dismiss->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; font-weight: 600; border: none; padding: 6px 10px; }"
                                           "QPushButton:focus { border: 2px solid %1; border-radius: 8px; }")
                                .arg(cssColor(theme.colors.primary)));
    row->addWidget(_dismiss, 0, Qt::AlignBottom);
    HubDirectoryProvider* provider = &hub;
    // The click changes only the provider's state and does not hide the banner;
    // DiscoverView::rebuild() does that from onboardingSeen(). The provider is held as a plain
    // pointer and must outlive the banner.
    connect(_dismiss, &QPushButton::clicked, this, [provider] { provider->registration().markDirectoryOnboardingSeen(); });
}

void DirectoryOnboardingBanner::paintEvent(QPaintEvent*) { paintBannerCard(this, ThemeData::current().colors.primary); }

// ---- PublishToDirectoryBanner

PublishToDirectoryBanner::PublishToDirectoryBanner(HubDirectoryProvider& hub, ThemeProvider& settings, ShellNavigator* navigator,
                                                   TranslateFn translate, QWidget* parent)
    : QWidget(parent), _hub(hub), _settings(settings), _navigator(navigator), _translate(std::move(translate)) {
    // The provider and the settings are kept as references and must outlive this widget. The
    // navigator may be null, in which case the preview button does nothing.
    setObjectName(QStringLiteral("publishToDirectoryBanner"));
    const ThemeData& theme = ThemeData::current();
    const QString title = _translate(QStringLiteral("directory_publish_banner_title"));
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* globe = new QLabel(this);
    // The fixed 36 px square and the 18 px radius in the style sheet below together make a circle.
    globe->setFixedSize(36, 36);
    globe->setAlignment(Qt::AlignCenter);
    globe->setPixmap(material_icon::pixmap(QStringLiteral("public"), theme.colors.primary, 22, devicePixelRatioF()));
    globe->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 18px; }").arg(cssColor(withAlpha(theme.colors.primary, 0.15))));
    head->addWidget(globe);
    QLabel* heading = bannerText(title, this, 15, true, theme.colors.onSurface);
    heading->setAccessibleDescription(QStringLiteral("heading"));
    head->addWidget(heading, 1);
    column->addLayout(head);
    column->addWidget(bannerText(_translate(QStringLiteral("directory_publish_banner_desc")), this, 13, false, theme.colors.onSurfaceVariant));

    auto* buttons = new QWidget(this);
    auto* flow = new QHBoxLayout(buttons);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setSpacing(8);
    // The stretch ahead of the buttons pushes them to the right edge.
    flow->addStretch(1);
    _preview = new QPushButton(material_icon::icon(QStringLiteral("preview"), theme.colors.primary, 18),
                               _translate(QStringLiteral("peer_view_before_publishing")), buttons);
    _preview->setObjectName(QStringLiteral("directoryPreviewBeforePublish"));
    _preview->setCursor(Qt::PointingHandCursor);
    _preview->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2; border-radius: 18px;"
                                           " padding: 6px 14px; font-weight: 600; } QPushButton:focus { border: 2px solid %1; }"
                                           "QPushButton:disabled { color: %2; }")
                                .arg(cssColor(theme.colors.primary), cssColor(theme.colors.outline)));
    flow->addWidget(_preview);
    _publish = new QPushButton(material_icon::icon(QStringLiteral("public"), theme.colors.onPrimary, 18),
                               _translate(QStringLiteral("directory_publish_banner_cta")), buttons);
    _publish->setObjectName(QStringLiteral("directoryPublishCta"));
    _publish->setCursor(Qt::PointingHandCursor);
    _publish->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 18px; padding: 6px 16px;"
                                           " font-weight: 600; } QPushButton:focus { border: 2px solid %3; }"
                                           "QPushButton:disabled { background: %4; }")
                                .arg(cssColor(theme.colors.onPrimary), cssColor(theme.colors.primary), cssColor(theme.colors.onSurface),
                                     cssColor(withAlpha(theme.colors.primary, 0.5))));
    flow->addWidget(_publish);
    column->addWidget(buttons);
    connect(_preview, &QPushButton::clicked, this, [this] {
        if (_navigator) zone::spawn(bannerPushRoute(_navigator, QStringLiteral("/peer-view")));
    });
    // The task is spawned, so the click handler returns at once; publish() itself rejects a second
    // run.
    connect(_publish, &QPushButton::clicked, this, [this] { zone::spawn(publish()); });
}

void PublishToDirectoryBanner::paintEvent(QPaintEvent*) { paintBannerCard(this, ThemeData::current().colors.primary); }

// Keeps the flag, both buttons and the icon in step, so publish() should change the state only
// through here. The preview is locked as well while publishing runs.
void PublishToDirectoryBanner::setPublishing(bool publishing) {
    _publishing = publishing;
    _publish->setEnabled(!publishing);
    _preview->setEnabled(!publishing);
    const ThemeData& theme = ThemeData::current();
    _publish->setIcon(material_icon::icon(publishing ? QStringLiteral("hourglass_top") : QStringLiteral("public"), theme.colors.onPrimary, 18));
}

QCoro::Task<> PublishToDirectoryBanner::publish() {
    // The disabled button alone is not enough, because publish() is public and can be called
    // directly. The flag is set before the first suspension, so a second call on the same thread
    // sees it.
    if (_publishing) co_return;
    QPointer<PublishToDirectoryBanner> self(this);
    setPublishing(true);
    // Name and country are read before the wait, so later edits in the settings don't affect this
    // request.
    const QString name = _settings.libraryName();
    const QString countryText = _settings.country();
    // An empty country setting is sent as no country at all, not as an empty string.
    const std::optional<QString> country = countryText.isEmpty() ? std::nullopt : std::optional<QString>(countryText);
    const bool ok = co_await _hub.publishing().enableAndPublish(name, country);
    // The banner may have been destroyed during the wait; from here on members are reachable only
    // if self still holds.
    if (!self) co_return;
    // Unlocks the buttons before the outcome is handled, so a failed attempt can be repeated.
    setPublishing(false);
    if (ok) {
        // Each setting is written only if it is still off. A setter can run connected code, so
        // self is checked again before the next use of a member.
        if (!_settings.peerOfflineCachingEnabled()) _settings.setPeerOfflineCachingEnabled(true);
        if (!self) co_return;
        if (!_settings.allowLibraryCaching()) _settings.setAllowLibraryCaching(true);
        if (self) AppSnackBar::success(this, _translate(QStringLiteral("directory_publish_success")));
        co_return;
    }
    // The provider's own message wins; the general network text is used only if it has none.
    const QString text = _hub.error().value_or(_translate(QStringLiteral("error_network")));
    AppSnackBar::error(this, text);
}
