/*
 * Builds the two banners as finished widgets: each constructor lays out its row, styles it and
 * connects its buttons to callbacks handed in by the caller. Colours and translated texts are read
 * once, during construction, so a change of theme, language or count needs a new banner. Neither
 * banner hides itself; a click only runs the callback, and the caller decides what is shown next.
 */
#include "screens/network/my_network/network_banners.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/app_design.h"
#include "screens/network/my_network/my_network_rules.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/text_labels.h"


namespace {

// A square with a gradient of the primary colour behind the person-add mark.
class InviteGradientBadge final : public QLabel {
public:
    // The id selector keeps the gradient on the badge alone. The icon inside is a label too, and a
    // rule without the id would paint a second gradient behind it.
    explicit InviteGradientBadge(QWidget* parent) : QLabel(parent) {
        const QColor primary = ThemeData::current().colors.primary;
        setFixedSize(40, 40);
        setAlignment(Qt::AlignCenter);
        setObjectName(QStringLiteral("inviteBannerBadge"));
        // darker(130) divides the brightness by 1.3, so a primary colour with value 200 ends at
        // about 154 in the lower right corner.
        setStyleSheet(QStringLiteral("QLabel#inviteBannerBadge { border-radius: 10px; background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                                     "stop:0 %1, stop:1 %2); }")
                          .arg(primary.name(), primary.darker(130).name()));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(my_network_parts::iconLabel(QStringLiteral("person_add"), Qt::white, 22, this), 0, Qt::AlignCenter);
    }
};

}  // namespace

// The translate function is used only while the constructor runs and is not kept. The two
// callbacks are copied into the connections, so the caller's own objects may go away earlier.
InviteBanner::InviteBanner(const TranslateFn& translate, std::function<void()> onShare, std::function<void()> onDismiss,
                           QWidget* parent)
    : TapCard(ThemeData::current().card.color, withAlpha(ThemeData::current().colors.primary, 0.3), 14, parent) {
    const ThemeData& theme = ThemeData::current();
    setObjectName(QStringLiteral("inviteBanner"));
    const QString title = translate(QStringLiteral("invite_card_title"));
    const QString subtitle = translate(QStringLiteral("invite_card_subtitle"));
    // The visible texts belong to child labels, so the card needs its own name and description for
    // screen readers.
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 8, 12);
    row->setSpacing(12);
    row->addWidget(new InviteGradientBadge(this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* titleLabel = text_labels::wrapped(title, this);
    titleLabel->setStyleSheet(QStringLiteral("font-weight: bold; background: transparent;"));
    texts->addWidget(titleLabel);
    QLabel* subtitleLabel = text_labels::wrapped(subtitle, this);
    subtitleLabel->setStyleSheet(
        QStringLiteral("font-size: 12px; background: transparent; color: %1;").arg(theme.colors.onSurfaceVariant.name()));
    texts->addWidget(subtitleLabel);
    // The stretch of 1 gives the texts all the spare width and keeps the arrow and the close
    // button at the right edge.
    row->addLayout(texts, 1);
    auto* arrow = my_network_parts::iconLabel(QStringLiteral("arrow_forward"), theme.colors.primary, 18, this);
    arrow->setFixedSize(30, 30);
    arrow->setAlignment(Qt::AlignCenter);
    // HexArgb is needed for the tint: plain name() drops the alpha and would give a solid disc.
    // The radius is half of the fixed 30 pixels, which makes the circle.
    arrow->setStyleSheet(
        QStringLiteral("border-radius: 15px; background: %1;").arg(withAlpha(theme.colors.primary, 0.12).name(QColor::HexArgb)));
    row->addWidget(arrow);
    _close = my_network_parts::iconButton(QStringLiteral("close"), theme.colors.onSurfaceVariant, translate(QStringLiteral("close")),
                                          this, 28);
    _close->setObjectName(QStringLiteral("inviteBannerClose"));
    // Aligned to the top, the button stays in the corner when the texts wrap and the card grows.
    row->addWidget(_close, 0, Qt::AlignTop);
    // Calling an empty std::function throws, so a banner built without a callback ignores the
    // click instead.
    connect(_close, &QToolButton::clicked, this, [onDismiss] {
        if (onDismiss) onDismiss();
    });
    connect(this, &TapCard::tapped, this, [onShare] {
        if (onShare) onShare();
    });
}

// The count is not checked here: 0 would still give a banner with a badge of 0, so leaving it out
// is up to the caller.
PendingBanner::PendingBanner(int count, const TranslateFn& translate, std::function<void()> onReview, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("pendingBanner"));
    const QColor amber(0xFFC107);
    const bool dark = ThemeData::current().colors.dark;
    // Labels are frames as well, so without the id each child would get this border and
    // background.
    setStyleSheet(QStringLiteral("QFrame#pendingBanner { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(withAlpha(amber, dark ? 0.16 : 0.12).name(QColor::HexArgb), withAlpha(amber, 0.6).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(this);
    // No margin at the left, top or bottom lets the accent strip run along the whole edge of the
    // card.
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(12);
    auto* accent = new QFrame(this);
    accent->setFixedWidth(4);
    accent->setStyleSheet(QStringLiteral("background: %1; border-top-left-radius: 12px; border-bottom-left-radius: 12px;")
                              .arg(amber.name()));
    row->addWidget(accent);
    auto* badge = new QLabel(QString::number(count), this);
    badge->setObjectName(QStringLiteral("pendingBannerCount"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(28, 28);
    badge->setStyleSheet(QStringLiteral("QLabel#pendingBannerCount { border-radius: 14px; background: %1; color: white; font-weight: bold; }")
                             .arg(amber.darker(115).name()));
    row->addWidget(badge);
    QLabel* text = text_labels::wrapped(my_network::pendingBannerText(count, translate), this);
    text->setObjectName(QStringLiteral("pendingBannerText"));
    text->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    row->addWidget(text, 1);
    _review = new QPushButton(translate(QStringLiteral("review_connections")), this);
    _review->setObjectName(QStringLiteral("reviewConnectionsBtn"));
    // Style sheets can select on this dynamic property. It is set before the button is first
    // shown; a later change would need the style applied again.
    _review->setProperty("variant", QStringLiteral("text"));
    _review->setCursor(Qt::PointingHandCursor);
    row->addWidget(_review);
    // A minimum and not a fixed height, so a long wrapped text can still make the banner taller.
    setMinimumHeight(52);
    connect(_review, &QPushButton::clicked, this, [onReview] {
        if (onReview) onReview();
    });
}
