/*
 * Builds a page of clickable cards, each playing one celebration with sample data, and a button
 * that plays three celebrations in turn. The constructor lays out a coloured top bar above a
 * scrolling column; its local helper add gets a styled button from card(), connects the action and
 * places the button in the column. Texts pass through the member tr(), which reads _deps, so _deps
 * has to be filled before the first label is made. The actions read _deps again when clicked, and
 * the screen itself is handed to the celebrations as their widget.
 */
#include "screens/dev_screens/animations_test_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QKeySequence>
#include <QVBoxLayout>

#include "widgets/shell/page_navigation.h"

#include "theme/app_design.h"
#include "theme/font_scale.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/celebration_overlays.h"
#include "widgets/controls/material_icon.h"

namespace {

using material_palette::kAmber;
using material_palette::kGreen;
using material_palette::kPurple;
using material_palette::kBlue;
using material_palette::kTeal;
using material_palette::kOrange;
using material_palette::kRed;
using material_palette::kDeepPurple;

}  // namespace

// The theme is read once here, and the colours are written into style sheets and icons as fixed
// values. The initialiser list moves deps into _deps before the body runs, which the tr() calls
// below depend on.
AnimationsTestScreen::AnimationsTestScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("animationsTestScreen"));
    const ThemeData theme = ThemeData::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("animationsTestBar"));
    // Lets the bar draw its style sheet background. The rule selects by object name, so the name
    // and the selector must stay equal, and the fill does not spread to the button and label
    // inside.
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#animationsTestBar { background: %1; }").arg(theme.colors.primary.name()));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 8, 0);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("animationsTestBack"));
    back->setIcon(material_icon::icon(QStringLiteral("arrow_back"), theme.colors.onPrimary, 24));
    back->setAutoRaise(true);
    back->setToolTip(tr(QStringLiteral("back")));
    // The button shows only an icon, so the tooltip text also serves as the name a screen reader
    // announces. It has to be set after the tooltip it copies.
    back->setAccessibleName(back->toolTip());
    back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    // The dependencies of this screen hold no navigator, so null is passed.
    connect(back, &QToolButton::clicked, this, [this] { page_nav::back(this, nullptr); });
    barRow->addWidget(back);
    QLabel* header = text_labels::plain(tr(QStringLiteral("help_animation_tests")), bar, {.scale = 1.2, .weight = QFont::Bold});
    header->setObjectName(QStringLiteral("animationsTestHeader"));
    header->setMinimumHeight(56);
    header->setStyleSheet(QStringLiteral("color: %1; padding: 0 8px;").arg(theme.colors.onPrimary.name()));
    barRow->addWidget(header, 1);
    outer->addWidget(bar);
    auto* scroll = new QScrollArea(this);
    // The content follows the width of the viewport, so the wrapped labels break to fit and the
    // horizontal bar can stay off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll, 1);
    // Made without a parent; setWidget at the end of the constructor hands it to the scroll area,
    // which then owns it.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);
    auto* heading = new QLabel(tr(QStringLiteral("anim_gamification_title")), content);
    QFont big = heading->font();
    scaleFont(big, 1.5);
    big.setBold(true);
    heading->setFont(big);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto* hint = new QLabel(tr(QStringLiteral("anim_tap_to_test")), content);
    hint->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
    hint->setWordWrap(true);
    column->addWidget(hint);

    // Captures the constructor's locals by reference, which holds because add is called only while
    // the constructor runs. What outlives it is run, moved into the connection; the actions passed
    // in capture just this. With this as the context object, the connection ends with the screen.
    auto add = [&](const QString& title, const QString& description, const QColor& color, std::function<void()> run) {
        QPushButton* button = card(title, description, color);
        // card() returns a button with no parent, so it is given one here before it joins the
        // column.
        button->setParent(content);
        connect(button, &QPushButton::clicked, this, std::move(run));
        column->addWidget(button);
    };
    add(QStringLiteral("🏆 ") + tr(QStringLiteral("anim_achievement_pop")), tr(QStringLiteral("anim_achievement_pop_desc")),
        kAmber, [this] {
            celebrations::showAchievementPop(this, tr(QStringLiteral("achievement_first_book")), _deps.translate,
                                             QStringLiteral("menu_book"), kAmber);
        });
    add(QStringLiteral("🎯 ") + tr(QStringLiteral("anim_goal_reached")), tr(QStringLiteral("anim_goal_reached_desc")),
        kGreen, [this] { celebrations::showGoalReached(this, 25, tr(QStringLiteral("yearly_goal_reached")), _deps.translate); });
    // The badge's picture, colour and name key all come from one lookup, so they belong together;
    // the name is translated only when the card is clicked.
    add(QStringLiteral("🏅 ") + tr(QStringLiteral("anim_badge_unlock")), tr(QStringLiteral("anim_badge_unlock_desc")),
        kPurple, [this] {
            const celebrations::BadgeInfo badge = celebrations::getBadgeInfo(2);
            celebrations::showBadgeUnlock(this, badge.assetPath, badge.color, tr(badge.nameKey),
                                          tr(QStringLiteral("new_badge_unlocked")));
        });
    add(QStringLiteral("⬆️ ") + tr(QStringLiteral("anim_level_up")), tr(QStringLiteral("anim_level_up_desc")), kBlue,
        [this] {
            // The label is built for level 3 and the same 3 is passed to showLevelUp below. Change
            // both together, or the text and the number will disagree. The tier names are fetched
            // on each click through the current translate function.
            const QString label = celebrations::trackLevelLabel(3, celebrations::trackTierNames(_deps.translate));
            // This QColor constructor ignores the alpha byte, so the six hex digits give an opaque
            // colour.
            celebrations::showLevelUp(this, label, 3, QColor(0xC17A3F), QStringLiteral("menu_book"),
                                      tr(QStringLiteral("track_reader")), _deps.translate);
        });
    add(QStringLiteral("📚 ") + tr(QStringLiteral("anim_book_complete")), tr(QStringLiteral("anim_book_complete_desc")),
        kTeal, [this] { celebrations::showBookComplete(this, QStringLiteral("The Great Gatsby"), 50); });
    add(tr(QStringLiteral("anim_plus_one")), tr(QStringLiteral("anim_plus_one_desc")), kOrange,
        [this] { celebrations::showPlusOne(this); });

    // Made directly rather than through card(), so it does not appear in cards() and is reached
    // through sequenceButton().
    _sequence = new QPushButton(material_icon::icon(QStringLiteral("play_arrow"), Qt::white, 22),
                                tr(QStringLiteral("anim_play_sequence")), content);
    _sequence->setObjectName(QStringLiteral("animationsPlaySequence"));
    _sequence->setMinimumHeight(48);
    _sequence->setCursor(Qt::PointingHandCursor);
    _sequence->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
                                            " font-weight: 600; }"
                                            "QPushButton:focus { border: 3px solid %2; }")
                                 .arg(kDeepPurple.name(), theme.colors.onSurface.name()));
    connect(_sequence, &QPushButton::clicked, this, &AnimationsTestScreen::playSequence);
    column->addWidget(_sequence);
    // Takes up spare height below the button, so on a tall window the cards stay packed at the
    // top.
    column->addStretch();
    scroll->setWidget(content);
}

// Hides the static QObject::tr, so an unqualified tr(key) in this class looks the key up in the
// supplied function. Without a function the key itself is returned, and the labels show key names
// instead of failing.
QString AnimationsTestScreen::tr(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

// Builds the button as an empty QPushButton with its own row layout: play tile, title over
// description, touch icon. The caller must give it a parent. It is also recorded in _cards, so the
// order of the calls is the order cards() reports.
QPushButton* AnimationsTestScreen::card(const QString& title, const QString& description, const QColor& color) {
    const ThemeData theme = ThemeData::current();
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("animationCard"));
    // The button has no text of its own, since the title sits in a child label, so the accessible
    // name is set by hand.
    button->setAccessibleName(title);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(72);
    // An invalid QColor would be named as black, so a theme without a card colour falls back to
    // the surface colour. The border uses HexArgb because the plain name() drops the alpha and
    // would turn the faint outline solid.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 12px;"
                                         " text-align: left; }"
                                         "QPushButton:focus { border: 2px solid %3; }")
                              .arg(theme.card.color.isValid() ? theme.card.color.name() : theme.colors.surface.name(),
                                   withAlpha(color, 0.35).name(QColor::HexArgb), color.name()));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto* play = new QLabel(button);
    play->setFixedSize(44, 44);
    play->setAlignment(Qt::AlignCenter);
    play->setPixmap(material_icon::pixmap(QStringLiteral("play_arrow"), Qt::white, 26, devicePixelRatioF()));
    play->setStyleSheet(style_sheets::roundedFill(color.name(), 10));
    row->addWidget(play);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, button);
    titleLabel->setObjectName(QStringLiteral("animationCardTitle"));
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    // Shifts the accent for contrast with the card: lighter(130) multiplies its HSV value by 1.3
    // on dark themes, darker(150) divides it by 1.5 on light ones, so a value of 255 becomes 170.
    titleLabel->setStyleSheet(style_sheets::inkOnClear((theme.colors.dark ? color.lighter(130) : color.darker(150)).name()));
    auto* descriptionLabel = new QLabel(description, button);
    descriptionLabel->setWordWrap(true);
    descriptionLabel->setStyleSheet(style_sheets::inkOnClear(theme.colors.onSurfaceVariant.name()));
    texts->addWidget(titleLabel);
    texts->addWidget(descriptionLabel);
    // The stretch of 1 gives the texts the spare width, which keeps the play tile at the left edge
    // and the touch icon at the right.
    row->addLayout(texts, 1);
    auto* touch = new QLabel(button);
    touch->setPixmap(material_icon::pixmap(QStringLiteral("touch_app"), theme.colors.onSurfaceVariant, 22, devicePixelRatioF()));
    row->addWidget(touch);
    // The labels cover much of the button. Letting mouse events through makes a press on a label
    // act as a press on the button beneath.
    for (QLabel* label : {play, titleLabel, descriptionLabel, touch}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    _cards.append(button);
    return button;
}

// Runs the first step at once and starts both timers in the same call, so the delays count from
// the click: 0, 1500 and 3000 ms, a step every 1.5 seconds. To insert a step, adjust the later
// delays as well.
void AnimationsTestScreen::playSequence() {
    // Worked out now and copied into the last timer's lambda, since this local is gone when the
    // timer fires.
    const QString levelTwo = celebrations::trackLevelLabel(2, celebrations::trackTierNames(_deps.translate));
    celebrations::showAchievementPop(this, tr(QStringLiteral("achievement_streak_7")), _deps.translate,
                                     QStringLiteral("local_fire_department"), kRed);
    // The later steps belong to the screen: closing it ends the sequence.
    QTimer::singleShot(1500, this, [this] { celebrations::showPlusOne(this); });
    QTimer::singleShot(3000, this, [this, levelTwo] {
        celebrations::showLevelUp(this, levelTwo, 2, material_palette::kBlue400, QStringLiteral("collections_bookmark"),
                                  tr(QStringLiteral("track_collector")), _deps.translate);
    });
}
