/*
 * Turns the puzzle provider's state into one widget page per View of the game frame: busy, error,
 * setup, playing and result. The page builders read the provider once while building, and button
 * clicks go back to it as calls that select, start, replay or reset. Only the playing page has
 * parts that change in place: buildPlaying leaves its time and move labels in _time and _moves,
 * and updateView rewrites their texts. shapeKey condenses the state that decides which widgets a
 * page has, and _wide chooses between the two playing layouts.
 */
#include "screens/games/sliding_puzzle_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "screens/games/game_leaderboard_sheet.h"
#include "screens/games/games_look.h"
#include "screens/games/games_views.h"
#include "screens/games/puzzle_board.h"
#include "state/app_context.h"
#include "state/game_providers.h"
#include "theme/game_colors.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/cached_book_cover.h"

namespace sliding_puzzle_screen {

// Builds an icon and number above a small caption. The number's label is handed back through
// value, which must not be null since it is written without a check. That label starts blank and
// belongs to the returned widget, so the pointer is good only as long as that widget lives.
QWidget* counter(const QString& icon, QLabel** value, const QString& label, QWidget* parent) {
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

// A plain frame filled by its style sheet; the fixed height of 1 is what makes it a line, whatever
// height the layout has to give.
QWidget* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(style_sheets::fill(games_look::faded(games_look::outline(), 0.3)));
    return line;
}

}  // namespace sliding_puzzle_screen

using namespace games_look;

// Draws the seed from Qt's global generator, so the congratulations differ from one screen to the
// next.
SlidingPuzzleScreen::SlidingPuzzleScreen(AppContext& context, QWidget* parent)
    : SlidingPuzzleScreen(context, QRandomGenerator::global()->generate(), parent) {}

// Takes the seed from the caller, which makes the sequence of congratulation numbers repeatable.
// The provider is held by reference and has to outlive the screen.
SlidingPuzzleScreen::SlidingPuzzleScreen(AppContext& context, std::uint32_t seed, QWidget* parent)
    : GameScreenFrame(context, context.games().puzzle,
                      {.path = QStringLiteral("/sliding-puzzle"), .titleKey = QStringLiteral("sliding_puzzle_title"),
                       .trophyKey = QStringLiteral("sliding_puzzle_scores_title")},
                      parent),
      _provider(context.games().puzzle), _random(seed) {
    setObjectName(QStringLiteral("slidingPuzzleScreen"));
    // Called here and not left to the base constructor: virtual calls made from the base would not
    // reach this class's overrides, and _provider and _random would not be set yet.
    start();
}

// Joins everything that changes a page's structure into one string. With ids a and b, b selected,
// no score, no rank, no new best and the narrow layout it gives "a,b|b|0|0|0|0". A missing rank
// counts as 0. Time and moves are left out because updateView can change them without new widgets.
// A new condition in a page builder that depends on other provider state belongs in this key too.
QString SlidingPuzzleScreen::shapeKey() const {
    return _provider.difficulties().join(u',') + u'|' + _provider.selectedDifficulty().value_or(QString()) +
           QStringLiteral("|%1|%2|%3|%4").arg(_provider.lastScore().has_value()).arg(_provider.rank().value_or(0)).arg(_provider.isNewBest()).arg(_wide);
}

void SlidingPuzzleScreen::resizeEvent(QResizeEvent* event) {
    GameScreenFrame::resizeEvent(event);
    // Strictly more than 600: a width of 600 is still narrow, 601 is wide.
    const bool wide = event->size().width() > 600;
    if (wide != _wide) {
        // Stored before the rebuild, because buildPlaying reads it. The other page builders don't
        // look at it, so outside the game the flag is just kept for the next playing page, and
        // dragging the window within one range rebuilds nothing.
        _wide = wide;
        if (view() == View::playing) rebuild();
    }
}

QWidget* SlidingPuzzleScreen::buildView(View view) {
    // A QPointer turns null by itself only once its widget is deleted, and the previous page may
    // still exist at this point. Clearing all three first keeps updateView and focusTarget off the
    // old page; buildPlaying then sets them again.
    _board.clear();
    _time.clear();
    _moves.clear();
    switch (view) {
    case View::loading: return games_views::busy(this);
    // Expects the provider to hold an error text whenever this view is shown, as it is
    // dereferenced directly. The button tries the loading of the difficulties again.
    case View::error:
        return games_views::message(QStringLiteral("error_outline"), *_provider.error(), words("button_retry"),
                                    [this] { zone::spawn(_provider.loadDifficulties()); }, this);
    case View::setup: return buildSetup();
    case View::playing: return buildPlaying();
    case View::complete: return buildComplete();
    }
    // Reached only by a value outside the cases above; the caller then gets an empty widget and
    // not a null pointer.
    return new QWidget(this);
}

// Without difficulties the page is only a message, with no button text and no action. Otherwise it
// has a scrolling column of cards and, outside the scroll area, the play button, which stays in
// view however long the column gets.
QWidget* SlidingPuzzleScreen::buildSetup() {
    if (_provider.difficulties().isEmpty())
        return games_views::message(QStringLiteral("photo_library_outlined"), words("sliding_puzzle_not_enough_books"), QString(), {}, this);
    auto* w = new QWidget(this);
    auto* outer = new QVBoxLayout(w);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* col = nullptr;
    // scrollPage returns the widget to place and hands out the column to fill through its second
    // argument. The column's parent widget is the scrolled content, so the labels and cards below
    // take that as their parent, not w.
    outer->addWidget(games_views::scrollPage(900, &col, w), 1);
    QWidget* content = col->parentWidget();
    col->addWidget(textLabel(words("sliding_puzzle_intro"), 16, 400, faded(onSurface(), 0.7), content));
    col->addSpacing(8);
    col->addWidget(textLabel(words("sliding_puzzle_choose_difficulty"), 20, 700, onSurface(), content));
    for (const QString& id : _provider.difficulties()) {
        QString subtitle;
        // Also fills subtitle through the pointer, so it has to run before the look is put
        // together.
        const Tier t = puzzleTier(id, &subtitle);
        games_views::CardLook look{.icon = t.icon,
                                   .title = translate()(QStringLiteral("sliding_puzzle_") + id),
                                   .subtitle = subtitle,
                                   .color = t.color,
                                   .gradientTo = t.lightColor,
                                   .selected = _provider.selectedDifficulty() == id,
                                   .gradient = true};
        QPushButton* card = games_views::difficultyCard(look, content);
        // Keeps the id on the card itself, so a card can be told from the others without reading
        // its translated title.
        card->setProperty("difficulty", id);
        // The id is captured by copy, as the handler outlives the loop variable.
        connect(card, &QPushButton::clicked, this, [this, id] { _provider.selectDifficulty(id); });
        col->addWidget(card);
    }
    QPushButton* banner = leaderboardBanner(words("puzzle_leaderboard_title"), content);
    connect(banner, &QPushButton::clicked, this, &GameScreenFrame::showLeaderboard);
    col->addWidget(banner);
    col->addStretch();
    QPushButton* play = filledButton(QStringLiteral("play_arrow"), words("sliding_puzzle_play"), w);
    play->setObjectName(QStringLiteral("startGame"));
    play->setMinimumHeight(52);
    play->setMaximumWidth(360);
    play->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Evaluated once per build. Selecting a card doesn't touch this button directly; it becomes
    // enabled when the page is built again, and the selection is part of shapeKey.
    play->setEnabled(_provider.selectedDifficulty().has_value());
    connect(play, &QPushButton::clicked, this, [this] { zone::spawn(_provider.startGame()); });
    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(20, 8, 20, 24);
    // The stretches share the row 1 to 10 to 1. In a page 340 wide the margins leave 300, roughly
    // 25, 250 and 25; in a wide page the button stops at its maximum of 360 and the two stretches
    // take the rest, which keeps it centred.
    bottom->addStretch(1);
    bottom->addWidget(play, 10);
    bottom->addStretch(1);
    outer->addLayout(bottom);
    return w;
}

// Builds counters, board, cover and caption once and then arranges the last three for the wide or
// the narrow layout. Time and moves stay blank until updateView runs; par is written here, since
// updateView doesn't touch it.
QWidget* SlidingPuzzleScreen::buildPlaying() {
    using sliding_puzzle_screen::counter;
    auto* w = new QWidget(this);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* counters = new QHBoxLayout();
    counters->setContentsMargins(16, 8, 16, 8);
    // Plain pointers, because counter writes through a QLabel**, which a QPointer member can't
    // provide. They are copied to the members below.
    QLabel* time = nullptr;
    QLabel* moves = nullptr;
    QLabel* par = nullptr;
    counters->addStretch();
    counters->addWidget(counter(QStringLiteral("timer_outlined"), &time, words("sliding_puzzle_time"), w));
    counters->addStretch();
    counters->addWidget(counter(QStringLiteral("swipe"), &moves, words("sliding_puzzle_moves"), w));
    counters->addStretch();
    counters->addWidget(counter(QStringLiteral("flag_outlined"), &par, words("sliding_puzzle_par"), w));
    counters->addStretch();
    _time = time;
    _moves = moves;
    time->setObjectName(QStringLiteral("puzzleTime"));
    moves->setObjectName(QStringLiteral("puzzleMoves"));
    par->setText(QString::number(_provider.parMoves()));
    col->addLayout(counters);
    col->addWidget(sliding_puzzle_screen::divider(w));

    _board = new PuzzleBoardWidget(_provider, w);
    // The provider may have no board; the cover then gets an empty address and title, and the
    // caption stays empty.
    const QString coverUrl = _provider.board() ? _provider.board()->coverUrl : QString();
    const QString title = _provider.board() ? _provider.board()->title : QString();
    const int coverSide = _wide ? 120 : 40;
    auto* cover = new CachedBookCover(w);
    cover->setCoverUrl(coverUrl);
    cover->setTitle(title);
    cover->setCoverSize(coverSide, coverSide);
    cover->setFixedSize(coverSide, coverSide);
    cover->setBorderRadius(_wide ? 8 : 6);
    QLabel* caption = textLabel(title, 12, 400, onSurfaceVariant(), w);
    caption->setObjectName(QStringLiteral("puzzleBookTitle"));
    if (_wide) {
        auto* row = new QHBoxLayout();
        row->setContentsMargins(16, 16, 16, 16);
        // Stretch 3 against 1 for the reference column: of 800 to share, the board gets about 600
        // and the cover's column about 200.
        row->addWidget(_board, 3);
        auto* reference = new QVBoxLayout();
        reference->setContentsMargins(16, 16, 16, 16);
        reference->addStretch();
        QLabel* ref = textLabel(words("sliding_puzzle_reference"), 11, 500, onSurfaceVariant(), w);
        ref->setAlignment(Qt::AlignCenter);
        reference->addWidget(ref);
        reference->addSpacing(8);
        reference->addWidget(cover, 0, Qt::AlignHCenter);
        reference->addSpacing(4);
        caption->setAlignment(Qt::AlignCenter);
        // Caps the height a long title can take, so it can't push the cover out of its place in
        // the column.
        caption->setMaximumHeight(40);
        reference->addWidget(caption);
        reference->addStretch();
        row->addLayout(reference, 1);
        col->addLayout(row, 1);
    } else {
        auto* boardBox = new QHBoxLayout();
        boardBox->setContentsMargins(16, 16, 16, 16);
        boardBox->addWidget(_board);
        col->addLayout(boardBox, 1);
        auto* compact = new QHBoxLayout();
        compact->setContentsMargins(16, 0, 16, 12);
        compact->addStretch();
        compact->addWidget(cover);
        compact->addSpacing(10);
        // A wrapped title would take height away from the board here, so it stays on one line
        // beside the small cover.
        caption->setWordWrap(false);
        compact->addWidget(caption);
        compact->addStretch();
        col->addLayout(compact);
    }
    return w;
}

// The new best line, the score card and the rank line appear only if the provider has them; the
// title and the two buttons are there in any case.
QWidget* SlidingPuzzleScreen::buildComplete() {
    QVBoxLayout* col = nullptr;
    QWidget* page = games_views::scrollPage(560, &col, this);
    QWidget* content = col->parentWidget();
    col->setContentsMargins(24, 24, 24, 24);
    col->addStretch();
    col->addWidget(iconLabel(QStringLiteral("emoji_events"), primary(), 64, content), 0, Qt::AlignHCenter);
    col->addSpacing(8);
    // Both bounds are included, so the texts are puzzle_congrats_0 to puzzle_congrats_4. A new
    // draw is made on each build, so building the page again can change the text.
    const int n = std::uniform_int_distribution<int>(0, 4)(_random);
    QLabel* title = textLabel(translate()(QStringLiteral("puzzle_congrats_") + QString::number(n)), 24, 700, onSurface(), content);
    title->setObjectName(QStringLiteral("resultTitle"));
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    if (_provider.isNewBest()) {
        QLabel* best = textLabel(words("puzzle_new_personal_best"), 16, 600, primary(), content);
        best->setObjectName(QStringLiteral("newBest"));
        best->setAlignment(Qt::AlignCenter);
        col->addWidget(best);
    }
    col->addSpacing(16);
    if (const auto& s = _provider.lastScore()) {
        auto* card = new QWidget(content);
        card->setObjectName(QStringLiteral("scoreCard"));
        card->setAttribute(Qt::WA_StyledBackground);
        card->setMaximumWidth(420);
        // The rule is tied to the card's object name. A rule without a selector would pass on to
        // the child labels and draw a border around each of them.
        card->setStyleSheet(QStringLiteral("QWidget#scoreCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                                .arg(style_sheets::Color(surface()).text(), style_sheets::Color(ThemeData::current().colors.outlineVariant).text()));
        auto* cc = new QVBoxLayout(card);
        cc->setContentsMargins(20, 20, 20, 20);
        QLabel* score = textLabel(s->formattedScore(), 36, 700, primary(), card);
        score->setObjectName(QStringLiteral("puzzleScore"));
        score->setAlignment(Qt::AlignCenter);
        cc->addWidget(score);
        QLabel* scoreLabel = textLabel(words("sliding_puzzle_score"), 12, 400, onSurfaceVariant(), card);
        scoreLabel->setAlignment(Qt::AlignCenter);
        cc->addWidget(scoreLabel);
        cc->addSpacing(16);
        auto* details = new QHBoxLayout();
        // One entry per column of the card. Moves are shown against par, so 42 moves with a par of
        // 30 read "42/30". The difficulty is shown as the score holds it, without translation.
        const struct { const char* icon; QString value; const char* label; } items[] = {
            {"timer_outlined", s->formattedTime(), "sliding_puzzle_time"},
            {"swipe", QStringLiteral("%1/%2").arg(s->moves).arg(s->parMoves), "sliding_puzzle_moves"},
            {"speed", s->difficulty, "sliding_puzzle_difficulty_label"}};
        for (const auto& it : items) {
            auto* d = new QVBoxLayout();
            d->setSpacing(2);
            d->addWidget(iconLabel(QString::fromLatin1(it.icon), onSurfaceVariant(), 20, card), 0, Qt::AlignHCenter);
            QLabel* v = textLabel(it.value, 14, 600, onSurface(), card);
            v->setAlignment(Qt::AlignCenter);
            d->addWidget(v);
            QLabel* l = textLabel(words(it.label), 12, 400, onSurfaceVariant(), card);
            l->setAlignment(Qt::AlignCenter);
            d->addWidget(l);
            details->addLayout(d, 1);
        }
        cc->addLayout(details);
        col->addWidget(card, 0, Qt::AlignHCenter);
    }
    if (_provider.rank()) {
        QString text = words("puzzle_rank_position");
        // The translated text marks the number with %s, which QString::arg would not recognise,
        // hence the plain replacement. Rank 3 puts "3" in its place.
        text.replace(QStringLiteral("%s"), QString::number(*_provider.rank()));
        QLabel* rank = textLabel(text, 14, 400, onSurfaceVariant(), content);
        rank->setObjectName(QStringLiteral("rankLine"));
        rank->setAlignment(Qt::AlignCenter);
        col->addWidget(rank);
    }
    col->addSpacing(24);
    QPushButton* again = filledButton(QString(), words("sliding_puzzle_play_again"), content);
    again->setObjectName(QStringLiteral("playAgain"));
    again->setFixedSize(260, 48);
    connect(again, &QPushButton::clicked, this, [this] { zone::spawn(_provider.playAgain()); });
    col->addWidget(again, 0, Qt::AlignHCenter);
    QPushButton* change = new QPushButton(words("sliding_puzzle_change_difficulty"), content);
    change->setObjectName(QStringLiteral("changeDifficulty"));
    change->setFlat(true);
    change->setCursor(Qt::PointingHandCursor);
    // A single arg call fills both places of %1. With the border removed in the normal state, the
    // second rule is what shows keyboard focus.
    change->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 8px 16px; font-weight: 600; }"
                                         " QPushButton:focus { border: 2px solid %1; border-radius: 12px; }")
                              .arg(style_sheets::Color(primary()).text()));
    // The reset comes first and finishes before the loading of the difficulties is started, so the
    // load begins from the setup state and not from the finished game.
    connect(change, &QPushButton::clicked, this, [this] {
        _provider.resetToSetup();
        zone::spawn(_provider.loadDifficulties());
    });
    col->addWidget(change, 0, Qt::AlignHCenter);
    col->addStretch();
    return page;
}

// Both labels exist only on the playing page; on the others the pointers are null and nothing
// happens.
void SlidingPuzzleScreen::updateView() {
    if (_time) _time->setText(_provider.formattedTime());
    if (_moves) _moves->setText(QString::number(_provider.moves()));
}

// Null on each page but the playing one, since buildView clears the pointer. The board needs the
// focus to receive the arrow keys.
QWidget* SlidingPuzzleScreen::focusTarget() const { return _board.data(); }

// The sheet is created without a parent, so the caller has to take it over.
QWidget* SlidingPuzzleScreen::buildLeaderboardSheet() {
    return new GameLeaderboardSheet(_provider, GameLeaderboardSheet::Game::puzzle, translate());
}
