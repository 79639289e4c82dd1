/*
 * Turns the current theme into the colours, difficulty tables and small widgets that the game
 * screens are put together from. The colour functions ask the theme again on each call, while the
 * widget factories write the values they get into style sheets and pixmaps. A widget therefore
 * keeps the colours of the moment it was made and has to be made again to follow a theme change.
 * Widgets belong to the parent passed in; with a null parent the caller must place them in a
 * layout or another widget.
 */
#include "screens/games/games_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "theme/game_colors.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace games_look {

namespace {
const ColorSchemeSpec& scheme() { return ThemeData::current().colors; }
QString css(const QColor& c) { return style_sheets::Color(c).text(); }
}  // namespace

bool dark() { return scheme().dark; }
QColor primary() { return scheme().primary; }
QColor onSurface() { return scheme().onSurface; }
QColor onSurfaceVariant() { return scheme().onSurfaceVariant; }
QColor surface() { return scheme().surface; }
QColor outline() { return scheme().outline; }
QColor errorColor() { return scheme().error; }

// Sets the alpha and does not multiply it: a colour already at 0.5, faded to 0.3, ends at 0.3. The
// opacity must lie between 0 and 1.
QColor faded(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

// Lays one colour over another and returns an opaque result; the alpha of the lower colour is not
// considered. The upper colour's own alpha scales the strength, so 0.5 with an alpha of 0.5 counts
// as 0.25. Black over white at 0.08 gives 1 - 0.08 = 0.92 in each channel.
QColor blend(const QColor& top, double a, const QColor& under) {
    const double t = a * top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * t + under.redF() * (1 - t)),
                            static_cast<float>(top.greenF() * t + under.greenF() * (1 - t)),
                            static_cast<float>(top.blueF() * t + under.blueF() * (1 - t)));
}

QColor surfaceContainerHigh() { return blend(onSurface(), 0.08, surface()); }
QColor surfaceContainerHighest() { return blend(onSurface(), 0.13, surface()); }
// The fallback mixes a quarter of the primary colour into the surface; errorContainer() does the
// same with the error colour. The two matching ink colours fall back to the plain text colour.
QColor primaryContainer() { return scheme().primaryContainer.value_or(blend(primary(), 0.25, surface())); }
QColor onPrimaryContainer() { return scheme().onPrimaryContainer.value_or(onSurface()); }
QColor errorContainer() { return scheme().errorContainer.value_or(blend(errorColor(), 0.25, surface())); }
QColor onErrorContainer() { return scheme().onErrorContainer.value_or(onSurface()); }

// Names are compared exactly, case included. The pair count is half the cells of the grid, as 3×4
// has 12 cells and 6 pairs, so the two values must change together.
Tier memoryTier(const QString& n) {
    using namespace game_colors;
    if (n == QLatin1String("easy")) return {"sentiment_satisfied", kEasy, kEasyLight, kEasyDark, 3, QStringLiteral("3×2"), 1};
    if (n == QLatin1String("medium")) return {"sentiment_neutral", kMedium, kMediumLight, kMediumDark, 6, QStringLiteral("3×4"), 2};
    if (n == QLatin1String("hard"))
        return {"sentiment_dissatisfied", kHardOrange, kHardOrangeLight, kHardOrangeDark, 8, QStringLiteral("4×4"), 3};
    if (n == QLatin1String("expert")) return {"psychology", kRed, kRedLight, kRedDark, 10, QStringLiteral("5×4"), 4};
    if (n == QLatin1String("master"))
        return {"local_fire_department", kPurple, kPurpleLight, kPurpleDark, 15, QStringLiteral("5×6"), 5};
    return {"help_outline", kGrey, kGrey, kGreyDark, 0, QString(), 0};
}

// All three colours of a tier are the same here, so a gradient made from them is flat. Pairs, grid
// and level keep their defaults of zero and empty.
Tier hangmanTier(const QString& n) {
    using namespace game_colors;
    if (n == QLatin1String("easy")) return {"sentiment_satisfied", kEasy, kEasy, kEasy};
    if (n == QLatin1String("medium")) return {"sentiment_neutral", kMedium, kMedium, kMedium};
    if (n == QLatin1String("hard")) return {"local_fire_department", kRed, kRed, kRed};
    return {"help_outline", kGrey, kGrey, kGrey};
}

// The tile count is one less than the cells, since a sliding puzzle needs a gap: 4x4 has 16 cells
// and 15 tiles. An unknown name gives the grey tier and an empty subtitle.
Tier puzzleTier(const QString& n, QString* subtitle) {
    using namespace game_colors;
    Tier t{"help_outline", kGrey, kGrey, kGrey};
    QString sub;
    if (n == QLatin1String("easy")) {
        t = {"grid_3x3", kEasy, kEasyLight, kEasyDark};
        sub = QStringLiteral("3x3 - 8 tiles");
    } else if (n == QLatin1String("medium")) {
        t = {"grid_4x4", kMedium, kMediumLight, kMediumDark};
        sub = QStringLiteral("4x4 - 15 tiles");
    } else if (n == QLatin1String("hard")) {
        t = {"grid_on", kHardOrange, kHardOrangeLight, kHardOrangeDark};
        sub = QStringLiteral("5x5 - 24 tiles");
    }
    // The pointer may be null when only the tier is wanted; otherwise the string is overwritten
    // even for an unknown name.
    if (subtitle) *subtitle = sub;
    return t;
}

QLabel* iconLabel(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    // The pixmap is rendered for the parent's pixel ratio; without a parent it is drawn at 1.0,
    // which looks soft on a dense screen.
    l->setPixmap(material_icon::pixmap(name, color, size, parent ? parent->devicePixelRatioF() : 1.0));
    l->setFixedSize(size, size);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

QLabel* textLabel(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // Keeps the label from treating angle brackets in a translation or a name as markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    // Qt 6 font weights use the same scale as CSS, so 400 is normal and 700 is bold.
    f.setWeight(static_cast<QFont::Weight>(weight));
    l->setFont(f);
    l->setStyleSheet(style_sheets::inkOnClear(color));
    return l;
}

QPushButton* filledButton(const QString& icon, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    // An empty icon name gives a button with text alone, as games_views::message() asks for.
    if (!icon.isEmpty()) b->setIcon(material_icon::icon(icon, scheme().onPrimary, 20));
    b->setMinimumHeight(44);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(style_sheets::filledButton(primary(), scheme().onPrimary, {.radius = 16, .paddingV = 8, .paddingH = 20, .weight = 600}) +
                     style_sheets::disabledFill(faded(onSurface(), 0.12), faded(onSurface(), 0.38)) +
                     style_sheets::focusRing(onSurface()));
    return b;
}

QPushButton* outlinedButton(const QString& icon, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    if (!icon.isEmpty()) b->setIcon(material_icon::icon(icon, primary(), 20));
    b->setMinimumHeight(44);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 16px;"
                                    " padding: 8px 20px; font-weight: 600; } QPushButton:focus { border: 2px solid %1; }")
                         .arg(css(primary()), css(outline())));
    return b;
}

QToolButton* iconButton(const QString& icon, const QString& tooltip, const QColor& color, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setIcon(material_icon::icon(icon, color, 24));
    b->setIconSize(QSize(24, 24));
    // Tooltips can be shown as rich text, hence the escaping; the accessible name is not rendered
    // as markup and takes the text unchanged.
    b->setToolTip(tooltip.toHtmlEscaped());
    b->setAccessibleName(tooltip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    // A tool button takes the focus only by Tab unless told otherwise; this adds focus by click.
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

QLabel* rankBadge(int rank, const QString& text, int pixelSize, QWidget* parent) {
    using namespace game_colors;
    // These colours stay for any rank outside 1 to 3, zero included.
    QColor bg = surfaceContainerHigh(), ink = onSurface();
    if (rank == 1) bg = kGold, ink = faded(Qt::black, 0.87);
    else if (rank == 2) bg = kSilver, ink = faded(Qt::black, 0.87);
    else if (rank == 3) bg = kBronze, ink = Qt::white;
    auto* l = new QLabel(text, parent);
    // The 16 px corner radius in the style below is half this size, which makes the badge a
    // circle; change both together.
    l->setFixedSize(32, 32);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 16px; font-weight: bold; font-size: %3px;")
                         .arg(css(bg), css(ink))
                         .arg(pixelSize));
    return l;
}

QPushButton* leaderboardBanner(const QString& label, QWidget* parent) {
    using namespace game_colors;
    auto* b = new QPushButton(parent);
    b->setObjectName(QStringLiteral("leaderboardBanner"));
    // The button has no text of its own, since the label is a child widget, so assistive tools
    // need the name set here.
    b->setAccessibleName(label);
    b->setCursor(Qt::PointingHandCursor);
    // The 40 px tile and the two 14 px margins add up to 68; the button would not work this out
    // from its inner layout.
    b->setMinimumHeight(68);
    const QColor fill = dark() ? surfaceContainerHigh() : kBannerLight;
    b->setStyleSheet(QStringLiteral("QPushButton#leaderboardBanner { background: %1; border: 1px solid %2; border-radius: 16px; }"
                                    " QPushButton#leaderboardBanner:focus { border: 2px solid %3; }")
                         .arg(css(fill), css(faded(kAmber, dark() ? 0.30 : 0.25)), css(primary())));
    auto* row = new QHBoxLayout(b);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(14);
    auto* tile = new QLabel(b);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(material_icon::pixmap(QStringLiteral("emoji_events_rounded"), kTrophy, 22, b->devicePixelRatioF()));
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(css(faded(kAmber, 0.15))));
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(tile);
    QLabel* text = textLabel(label, 15, 600, onSurface(), b);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text, 1);
    row->addWidget(iconLabel(QStringLiteral("chevron_right_rounded"), faded(onSurface(), 0.4), 24, b));
    return b;
}

QWidget* centredColumn(QWidget* content, int maxWidth, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    content->setParent(holder);
    // Beyond this width the side stretches share the rest equally: 1200 px with a maximum of 900
    // leaves 150 on each side. Below it the factors 1, 100 and 1 give the content nearly
    // everything, about 500 of 510 px.
    content->setMaximumWidth(maxWidth);
    row->addWidget(content, 100);
    row->addStretch(1);
    return holder;
}

}  // namespace games_look
