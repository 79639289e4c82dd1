/*
 * Shows the memory game's setup, play and result views from the state held in MemoryGameProvider.
 * buildView makes the widgets of one view, while updateView writes the running values into those
 * of the playing view. Taps and buttons call the provider and never alter the widgets directly, so
 * what is on screen follows from the provider's state. The guarded pointers to the board and the
 * three count labels are set only by buildPlaying, and code that uses them must expect null in the
 * other views.
 */
#include "screens/games/memory_game_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include "screens/games/game_leaderboard_sheet.h"
#include "screens/games/games_look.h"
#include "screens/games/games_views.h"
#include "screens/games/memory_board.h"
#include "state/app_context.h"
#include "state/game_providers.h"
#include "theme/game_colors.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"

namespace memory_game_screen {

// Builds an icon and a value side by side over a caption. The value label starts empty and is
// handed back through `value`, which must not be null, so that the caller can fill it later.
QWidget* stat(const QString& icon, QLabel** value, const QString& label, QWidget* parent) {
    using namespace games_look;
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setSpacing(4);
    row->addWidget(iconLabel(icon, dark() ? onSurfaceVariant() : game_colors::kGreyText, 18, w));
    *value = textLabel(QString(), 16, 500, onSurface(), w);
    (*value)->setWordWrap(false);
    row->addWidget(*value);
    col->addLayout(row);
    QLabel* l = textLabel(label, 12, 400, game_colors::kGrey, w);
    l->setAlignment(Qt::AlignCenter);
    col->addWidget(l);
    return w;
}

}  // namespace memory_game_screen

using namespace games_look;

// Draws a fresh seed, so the congratulation differs between runs; the other constructor takes a
// fixed seed for a repeatable choice.
MemoryGameScreen::MemoryGameScreen(AppContext& context, QWidget* parent)
    : MemoryGameScreen(context, QRandomGenerator::global()->generate(), parent) {}

MemoryGameScreen::MemoryGameScreen(AppContext& context, std::uint32_t seed, QWidget* parent)
    : GameScreenFrame(context, context.games().memory,
                      {.path = QStringLiteral("/memory-game"), .titleKey = QStringLiteral("memory_game_title"),
                       .trophyKey = QStringLiteral("memory_leaderboard_title"), .loadTopScoresAtStart = true},
                      parent),
      _provider(context.games().memory), _random(seed) {
    setObjectName(QStringLiteral("memoryGameScreen"));
    // Called from this constructor's body, when the members are initialised and virtual calls
    // reach this class's overrides. During the base constructor they would not.
    start();
}

// The order of the tests matters: a game without errors gets the perfect text even on master or
// expert. With other scores, or none yet, the drawn index decides, so index 4 gives
// memory_congrats_4.
QString MemoryGameScreen::congratsKey(const std::optional<GameScore>& score, int messageIndex) {
    if (score && score->errors == 0) return QStringLiteral("memory_congrats_perfect");
    if (score && score->difficulty == QLatin1String("master")) return QStringLiteral("memory_congrats_master");
    if (score && score->difficulty == QLatin1String("expert")) return QStringLiteral("memory_congrats_expert");
    return QStringLiteral("memory_congrats_") + QString::number(messageIndex);
}

// No errors gives gold, 1 to 3 give the trophy colour, and 4 or more share the soft amber with a
// score that has not arrived.
QColor MemoryGameScreen::trophyColor(const std::optional<GameScore>& score) {
    if (!score) return game_colors::kAmberSoft;
    if (score->errors == 0) return game_colors::kGold;
    if (score->errors <= 3) return game_colors::kTrophy;
    return game_colors::kAmberSoft;
}

// Joins the state that the setup and result views are built from: tiers, selection, best times,
// whether a score is there, rank and card count. Time, pairs and errors are left out because
// updateView writes them in place. Tiers a and b with b selected, a best time of 1:05 for a, and
// no score, rank or cards give "a,b|b|1:05,,|0|0|0".
QString MemoryGameScreen::shapeKey() const {
    QString best;
    // A tier without a best time still adds its comma, so a time cannot be taken for that of
    // another tier.
    for (const QString& d : _provider.difficulties()) best += _provider.bestTimeFor(d).value_or(QString()) + u',';
    return _provider.difficulties().join(u',') + u'|' + _provider.selectedDifficulty().value_or(QString()) + u'|' + best +
           QStringLiteral("|%1|%2|%3").arg(_provider.lastScore().has_value()).arg(_provider.rank().value_or(0)).arg(_provider.cards().size());
}

// Offers the first card once the board has been given its cards; before that, and in the other
// views, there is no target.
QWidget* MemoryGameScreen::focusTarget() const {
    if (_board && _board->count() > 0) return _board->card(0);
    return nullptr;
}

QWidget* MemoryGameScreen::buildView(View view) {
    // The old view's widgets may still exist at this point, so the pointers are dropped before
    // building. Otherwise updateView could go on writing to a view that is being replaced. Only
    // buildPlaying sets them again.
    _board.clear();
    _time.clear();
    _pairs.clear();
    _errors.clear();
    switch (view) {
    case View::loading: return games_views::busy(this);
    case View::error:
        // The error is dereferenced without a check, so this view may be asked for only while the
        // provider holds one.
        return games_views::message(QStringLiteral("error_outline"), *_provider.error(), words("button_retry"),
                                    [this] { zone::spawn(_provider.loadDifficulties()); }, this);
    case View::setup: return buildSetup();
    case View::playing: return buildPlaying();
    case View::complete: return buildComplete();
    }
    // Reached only for a value outside the cases above; the caller still gets a widget and not
    // null.
    return new QWidget(this);
}

// Builds the tier cards with a detail row under the selected one, and a start button below the
// scrolling part. All of it reflects the selection at the time of building, so a new selection
// needs a new build.
QWidget* MemoryGameScreen::buildSetup() {
    // With no tier on offer there is nothing to choose, so a plain message replaces the whole
    // page, with no button text and an empty action.
    if (_provider.difficulties().isEmpty())
        return games_views::message(QStringLiteral("photo_library_outlined"), words("memory_game_not_enough_books"), QString(), {}, this);
    auto* w = new QWidget(this);
    auto* outer = new QVBoxLayout(w);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* col = nullptr;
    outer->addWidget(games_views::scrollPage(900, &col, w), 1);
    // The page's widgets need the widget that holds the column as their parent, not `w`, so that
    // they scroll with it.
    QWidget* content = col->parentWidget();
    col->addWidget(textLabel(words("memory_game_intro"), 16, 400, faded(onSurface(), 0.7), content));
    col->addSpacing(8);
    auto* heading = new QHBoxLayout();
    auto* bar = new QWidget(content);
    bar->setFixedSize(5, 26);
    bar->setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2); border-radius: 2px;")
                           .arg(style_sheets::Color(primary()).text(), style_sheets::Color(ThemeData::current().colors.secondary).text()));
    heading->addWidget(bar);
    QLabel* title = textLabel(words("memory_game_choose_difficulty"), 20, 700, onSurface(), content);
    title->setAccessibleDescription(QStringLiteral("heading"));
    heading->addWidget(title, 1);
    col->addLayout(heading);
    // An empty string means no selection. It matches no tier name, so no card is marked and no
    // detail row appears.
    const QString selected = _provider.selectedDifficulty().value_or(QString());
    for (const QString& name : _provider.difficulties()) {
        const Tier t = memoryTier(name);
        QString subtitle = words("memory_game_tier_subtitle");
        // The translated text carries the placeholders {pairs} and {grid}, so each language can
        // put them where it needs them.
        subtitle.replace(QStringLiteral("{pairs}"), QString::number(t.pairs)).replace(QStringLiteral("{grid}"), t.grid);
        games_views::CardLook look{.icon = t.icon,
                                   .title = translate()(QStringLiteral("memory_game_") + name),
                                   .subtitle = subtitle,
                                   .color = t.color,
                                   .gradientTo = t.lightColor,
                                   .selected = name == selected};
        QPushButton* card = games_views::difficultyCard(look, content);
        card->setProperty("difficulty", name);
        // The name is captured by value because `name` is a reference into the loop's list, and
        // the click comes long after the loop.
        connect(card, &QPushButton::clicked, this, [this, name] { _provider.selectDifficulty(name); });
        col->addWidget(card);
        if (name == selected) {
            auto* detail = new QWidget(content);
            detail->setObjectName(QStringLiteral("tierDetail"));
            detail->setAttribute(Qt::WA_StyledBackground);
            // The object name in the selector keeps the background and the rounding on this row,
            // and off the labels inside it.
            detail->setStyleSheet(QStringLiteral("QWidget#tierDetail { background: %1; border-radius: 14px; }")
                                      .arg(style_sheets::Color(dark() ? surfaceContainerHigh() : surface()).text()));
            auto* row = new QHBoxLayout(detail);
            row->setContentsMargins(16, 10, 16, 10);
            row->addWidget(iconLabel(QStringLiteral("grid_view"), t.color, 26, detail));
            // Each pair is two cards, so 8 pairs show as 16. A tier that has no best time shows a
            // dash.
            const struct { QString value; const char* label; const char* name; } stats[] = {
                {QString::number(2 * t.pairs), "memory_game_cards_label", "tierCards"},
                {_provider.bestTimeFor(name).value_or(QStringLiteral("—")), "memory_game_best_label", "tierBest"}};
            for (const auto& s : stats) {
                // The divider is added before each figure, which also separates the first figure
                // from the icon.
                auto* line = new QFrame(detail);
                line->setFixedSize(1, 34);
                line->setStyleSheet(style_sheets::fill(faded(ThemeData::current().colors.outlineVariant, 0.5)));
                row->addWidget(line);
                auto* sc = new QVBoxLayout();
                QLabel* v = textLabel(s.value, 16, 700, onSurface(), detail);
                v->setObjectName(QString::fromLatin1(s.name));
                v->setAlignment(Qt::AlignCenter);
                sc->addWidget(v);
                QLabel* l = textLabel(words(s.label), 12, 400, onSurfaceVariant(), detail);
                l->setAlignment(Qt::AlignCenter);
                sc->addWidget(l);
                row->addLayout(sc, 1);
            }
            col->addWidget(detail);
        }
    }
    QPushButton* banner = leaderboardBanner(words("memory_leaderboard_title"), content);
    connect(banner, &QPushButton::clicked, this, &GameScreenFrame::showLeaderboard);
    col->addWidget(banner);
    col->addStretch();

    // Looked up even when nothing is selected, but its colours are used only with a selection; the
    // grey takes over below.
    const Tier t = memoryTier(selected);
    QString label = words("memory_game_play");
    if (!selected.isEmpty()) label += QStringLiteral(" · ") + translate()(QStringLiteral("memory_game_") + selected);
    auto* play = new QPushButton(w);
    // The label is shortened before the style sheet applies, so it is measured with a font built
    // to match. Size and weight must stay equal to the 17px bold in that sheet, or the cut comes
    // at the wrong place. The limit of 300 fits the widest button: 360 less 20 padding on either
    // side leaves 320.
    QFont playFont = play->font();
    playFont.setPixelSize(17);
    playFont.setBold(true);
    play->setText(QFontMetrics(playFont).elidedText(label, Qt::ElideRight, 300));
    // Screen readers get the whole label, even when the visible text is cut.
    play->setAccessibleName(label);
    play->setObjectName(QStringLiteral("startGame"));
    play->setMinimumHeight(56);
    play->setMaximumWidth(360);
    play->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    play->setEnabled(!selected.isEmpty());
    play->setCursor(Qt::PointingHandCursor);
    const QColor from = selected.isEmpty() ? game_colors::kGreyIcon : t.color;
    const QColor to = selected.isEmpty() ? game_colors::kGreyIcon : t.lightColor;
    play->setStyleSheet(QStringLiteral("QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2);"
                                       " color: white; border: none; border-radius: 28px; font-size: 17px; font-weight: bold; padding: 0 20px; }"
                                       " QPushButton:disabled { color: %3; } QPushButton:focus { border: 2px solid %4; }")
                            .arg(style_sheets::Color(from).text(), style_sheets::Color(to).text(),
                                 style_sheets::Color(faded(Qt::white, 0.6)).text(), style_sheets::Color(onSurface()).text()));
    connect(play, &QPushButton::clicked, this, [this] { zone::spawn(_provider.startGame()); });
    auto* bottom = new QHBoxLayout();
    // The stretches centre the button. On a page 600 wide the margins leave 560, of which the
    // button's share would be over 460; its maximum of 360 stops it there and the rest goes to
    // both sides.
    bottom->setContentsMargins(20, 8, 20, 24);
    bottom->addStretch(1);
    bottom->addWidget(play, 10);
    bottom->addStretch(1);
    outer->addLayout(bottom);
    return w;
}

// Creates the labels and the board without any values. They stay empty until updateView runs, so
// it has to follow this build.
QWidget* MemoryGameScreen::buildPlaying() {
    using memory_game_screen::stat;
    auto* w = new QWidget(this);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* stats = new QHBoxLayout();
    stats->setContentsMargins(16, 8, 16, 8);
    // stat() writes through a plain QLabel pointer, which a QPointer member cannot offer, so
    // locals receive the labels first and the members take them over below.
    QLabel *time = nullptr, *pairs = nullptr, *errors = nullptr;
    stats->addStretch();
    stats->addWidget(stat(QStringLiteral("timer"), &time, words("memory_game_time"), w));
    stats->addStretch();
    stats->addWidget(stat(QStringLiteral("check_circle_outline"), &pairs, words("memory_game_pairs"), w));
    stats->addStretch();
    stats->addWidget(stat(QStringLiteral("close"), &errors, words("memory_game_errors"), w));
    stats->addStretch();
    time->setObjectName(QStringLiteral("memoryTime"));
    pairs->setObjectName(QStringLiteral("memoryPairs"));
    errors->setObjectName(QStringLiteral("memoryErrors"));
    _time = time;
    _pairs = pairs;
    _errors = errors;
    col->addLayout(stats);
    auto* line = new QFrame(w);
    line->setFixedHeight(1);
    line->setStyleSheet(style_sheets::fill(faded(outline(), 0.3)));
    col->addWidget(line);
    // The index is the card's position in the provider's list, as setCards fills the board in that
    // same order. The board holds no rules; flipCard decides what a tap does.
    _board = new MemoryGameBoard([this](int i) { _provider.flipCard(i); }, w);
    col->addWidget(_board, 1);
    return w;
}

// Writes the running values into the playing view and does nothing in the others, where the
// pointers are null. Pairs read as found out of total, for example 3/8. The board gets the whole
// list each time and works out itself which cards have to turn.
void MemoryGameScreen::updateView() {
    if (_time) _time->setText(_provider.formattedTime());
    if (_pairs) _pairs->setText(QStringLiteral("%1/%2").arg(_provider.matchedPairs()).arg(_provider.totalPairs()));
    if (_errors) _errors->setText(QString::number(_provider.errors()));
    if (_board) _board->setCards(_provider.cards());
}

QWidget* MemoryGameScreen::buildComplete() {
    // The index is drawn only while the score is missing. If the page is built again once the
    // score is there, it keeps its number, so a general congratulation does not change under the
    // reader's eyes. Both bounds are included, giving ten texts from 0 to 9.
    if (!_provider.lastScore()) _messageIndex = std::uniform_int_distribution<int>(0, 9)(_random);
    QVBoxLayout* col = nullptr;
    QWidget* page = games_views::scrollPage(560, &col, this);
    QWidget* content = col->parentWidget();
    const std::optional<GameScore>& score = _provider.lastScore();
    const QColor trophy = trophyColor(score);
    col->addSpacing(16);
    col->addWidget(games_views::orb(QStringLiteral("emoji_events"), trophy, 120, 64, content), 0, Qt::AlignHCenter);
    QLabel* title = textLabel(translate()(congratsKey(score, _messageIndex)), 24, 700, onSurface(), content);
    title->setObjectName(QStringLiteral("resultTitle"));
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    // The chip depends on a rank being known. A new best then takes the place of the position, so
    // the two are not shown together.
    if (_provider.rank()) {
        QString position = words("memory_rank_position");
        position.replace(QStringLiteral("%s"), QString::number(*_provider.rank()));
        QWidget* chip = _provider.isNewBest()
                            ? games_views::chip(QStringLiteral("star"), game_colors::kAmber, words("memory_rank_new_best"), game_colors::kAmberDeep,
                                                faded(game_colors::kAmber, 0.15), faded(game_colors::kAmber, 0.4), content)
                            : games_views::chip(QStringLiteral("leaderboard"), primary(), position, primary(),
                                                faded(primaryContainer(), 0.5), faded(primary(), 0.3), content);
        col->addWidget(chip, 0, Qt::AlignHCenter);
    }
    // Until the score arrives the page has only the title and the buttons; the card with the
    // figures needs a page built after that.
    if (score) {
        QVBoxLayout* rows = nullptr;
        QWidget* card = games_views::scoreCard(faded(trophy, 0.3), &rows, content);
        rows->addWidget(games_views::statRow(QStringLiteral("star"), game_colors::kAmber, words("memory_game_score"), score->formattedScore(), card));
        rows->addWidget(games_views::statRow(QStringLiteral("timer"), primary(), words("memory_game_time"), score->formattedTime(), card));
        // A game without errors gets the success colour here, and a single error is enough for the
        // error colour.
        rows->addWidget(games_views::statRow(QStringLiteral("close"), score->errors > 0 ? game_colors::kErrorSoft : game_colors::kSuccess,
                                             words("memory_game_errors"), QString::number(score->errors), card));
        rows->addWidget(games_views::statRow(QStringLiteral("speed"), game_colors::kLavender, words("memory_game_difficulty_label"),
                                             translate()(QStringLiteral("memory_game_") + score->difficulty), card));
        col->addWidget(card, 0, Qt::AlignHCenter);
    }
    col->addSpacing(8);
    QPushButton* again = filledButton(QStringLiteral("replay"), words("memory_game_play_again"), content);
    again->setObjectName(QStringLiteral("playAgain"));
    again->setMinimumWidth(260);
    // Asks for another round straight from the result, while the button below goes back to the
    // setup to pick a tier.
    connect(again, &QPushButton::clicked, this, [this] { zone::spawn(_provider.playAgain()); });
    col->addWidget(again, 0, Qt::AlignHCenter);
    QPushButton* change = outlinedButton(QStringLiteral("arrow_back"), words("memory_game_change_difficulty"), content);
    change->setObjectName(QStringLiteral("changeDifficulty"));
    change->setMinimumWidth(260);
    connect(change, &QPushButton::clicked, this, [this] { _provider.resetToSetup(); });
    col->addWidget(change, 0, Qt::AlignHCenter);
    QPushButton* board = outlinedButton(QStringLiteral("leaderboard"), words("memory_leaderboard_title"), content);
    board->setMinimumWidth(260);
    connect(board, &QPushButton::clicked, this, &GameScreenFrame::showLeaderboard);
    col->addWidget(board, 0, Qt::AlignHCenter);
    col->addStretch();
    return page;
}

QWidget* MemoryGameScreen::buildLeaderboardSheet() {
    return new GameLeaderboardSheet(_provider, GameLeaderboardSheet::Game::memory, translate());
}
