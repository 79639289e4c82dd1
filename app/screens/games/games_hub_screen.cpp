/*
 * Shows a scrolling column of game cards taken from a fixed table and filtered by the settings.
 * The constructor builds the bar, the heading and an empty card layout once; rebuild() fills that
 * layout and runs again on each settings change, so a game switched on or off appears or goes
 * while the page is open. A click on a card hands its route to the shell navigator. The list of
 * routes is refilled in the same pass as the cards, which keeps both in the same order.
 */
#include "screens/games/games_hub_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screens/games/games_look.h"
#include "services/translation_service.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "theme/style_sheets.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace games_hub_screen {

// The title and subtitle hold translation keys, not display text. The switch is a pointer to a
// ThemeProvider member function, so the table can be constant while rebuild() calls it on the live
// settings.
struct Card {
    bool (ThemeProvider::*enabled)() const;
    const char* icon;
    const char* title;
    const char* subtitle;
    const char* route;
};
// Table order is card order. Routes and switches must agree with those in games_module::install(),
// or a visible card would lead to a page whose guard turns the user away.
constexpr Card kCards[] = {
    {&ThemeProvider::memoryGameEnabled, "menu_book", "memory_game_title", "memory_game_dashboard_subtitle", "/memory-game"},
    {&ThemeProvider::slidingPuzzleEnabled, "grid_view", "sliding_puzzle_title", "sliding_puzzle_dashboard_subtitle", "/sliding-puzzle"},
    {&ThemeProvider::hangmanEnabled, "text_fields", "hangman_title", "hangman_dashboard_subtitle", "/hangman"},
};

}  // namespace games_hub_screen

GamesHubScreen::GamesHubScreen(AppContext& context, QWidget* parent) : QWidget(parent), _context(context) {
    setObjectName(QStringLiteral("gamesHubScreen"));
    ThemeProvider* settings = &context.settings();
    _tr = TranslationService::lookupFor([settings] { return settings->locale(); });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _appBar = new ShellAppBarSlot(this, outer, [this, settings](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = _tr(QStringLiteral("games_hub_title"));
        options.leading = buildDrawerLeading(this, *settings, _tr);
        return options;
    });
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(style_sheets::clearScrollArea());
    // Has no parent yet: centredColumn() adopts it below, and the scroll area then owns the
    // wrapper around it.
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    QLabel* subtitle = games_look::textLabel(_tr(QStringLiteral("games_hub_subtitle")), 15, 400, games_look::onSurfaceVariant(), content);
    subtitle->setObjectName(QStringLiteral("gamesHubSubtitle"));
    column->addWidget(subtitle);
    // A layout of its own lets rebuild() empty the cards without touching the subtitle above or
    // the stretch below.
    _cards = new QVBoxLayout();
    _cards->setSpacing(12);
    column->addLayout(_cards);
    column->addStretch(1);
    scroll->setWidget(games_look::centredColumn(content, 900, nullptr));
    outer->addWidget(scroll, 1);
    // Any settings change renews all the cards, and with them their texts and colours, not only a
    // change of a game switch.
    connect(settings, &ThemeProvider::changed, this, &GamesHubScreen::rebuild);
    rebuild();
}

void GamesHubScreen::rebuild() {
    using namespace games_look;
    // takeAt() hands over the layout item, and deleting that item does not delete its widget, so
    // each is released separately. The old card is hidden at once because deleteLater() leaves it
    // alive until control returns to the event loop, and it would otherwise show among the new
    // ones.
    while (QLayoutItem* item = _cards->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    _routes.clear();
    const ThemeProvider& settings = _context.settings();
    for (const games_hub_screen::Card& c : games_hub_screen::kCards) {
        if (!(settings.*c.enabled)()) continue;
        const QString route = QString::fromLatin1(c.route);
        _routes.append(route);
        auto* card = new QPushButton();
        card->setObjectName(QStringLiteral("gameCard"));
        card->setProperty("route", route);
        card->setAccessibleName(_tr(QString::fromLatin1(c.title)));
        card->setCursor(Qt::PointingHandCursor);
        // A push button's size hint ignores the layout inside it, so the height is set by hand:
        // the 52 px tile and two 14 px margins need 80.
        card->setMinimumHeight(84);
        card->setStyleSheet(QStringLiteral("QPushButton#gameCard { background: %1; border: 1px solid %2; border-radius: 16px; text-align: left; }"
                                           " QPushButton#gameCard:hover { background: %3; }"
                                           " QPushButton#gameCard:focus { border: 2px solid %4; }")
                                .arg(style_sheets::Color(surface()).text(), style_sheets::Color(faded(primary(), 0.2)).text(),
                                     style_sheets::Color(blend(primary(), 0.05, surface())).text(),
                                     style_sheets::Color(primary()).text()));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(16);
        auto* tile = new QLabel(card);
        tile->setFixedSize(52, 52);
        tile->setAlignment(Qt::AlignCenter);
        tile->setPixmap(material_icon::pixmap(QString::fromLatin1(c.icon), primary(), 28, devicePixelRatioF()));
        tile->setStyleSheet(style_sheets::roundedFill(faded(primary(), 0.1), 14));
        // Mouse events pass through the tile and the texts to the button, so the card reacts as
        // one surface.
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(tile);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        QLabel* title = textLabel(_tr(QString::fromLatin1(c.title)), 17, 700, onSurface(), card);
        QLabel* sub = textLabel(_tr(QString::fromLatin1(c.subtitle)), 13, 400, onSurfaceVariant(), card);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        sub->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(title);
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        row->addWidget(iconLabel(QStringLiteral("chevron_right"), onSurfaceVariant(), 24, card));
        // The route is captured by copy, as the loop's variable is gone by the time of the click.
        connect(card, &QPushButton::clicked, this, [this, route] { _context.shellNavigator().go(route); });
        _cards->addWidget(card);
    }
}
