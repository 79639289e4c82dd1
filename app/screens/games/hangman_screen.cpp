/*
 * Builds the hangman screen's views from the provider's state and sends the player's input back to
 * that provider. buildView() creates one widget tree per view; the playing view also leaves its
 * changing parts in members, which updateView() then fills. shapeKey() sums up the state that is
 * fixed into a tree when it is built, while errors and guesses reach the existing widgets through
 * updateView(). Letters from the on-screen keys and from the physical keyboard end in the same
 * guessChar() call.
 */
#include "screens/games/hangman_screen.h"

#include <QGraphicsBlurEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "screens/games/game_leaderboard_sheet.h"
#include "screens/games/games_look.h"
#include "screens/games/games_views.h"
#include "screens/games/hangman_board.h"
#include "state/app_context.h"
#include "state/game_providers.h"
#include "theme/game_colors.h"
#include "theme/theme_data.h"
#include "theme/style_sheets.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"

namespace hangman_screen {

// Makes a cover of a fixed size with rounded corners. The playing view asks for a blurred one as a
// hint, the result for a sharp one.
QWidget* cover(const QString& url, int w, int h, bool blurred, QWidget* parent) {
    auto* c = new CachedBookCover(parent);
    c->setCoverUrl(url);
    c->setCoverSize(w, h);
    c->setFixedSize(w, h);
    c->setBorderRadius(8);
    // Fills the whole box whatever the picture's proportions, at the cost of cropping its edges.
    c->setFit(Qt::KeepAspectRatioByExpanding);
    c->setAccessibleName(QString());
    if (blurred) {
        auto* blur = new QGraphicsBlurEffect(c);
        blur->setBlurRadius(30);  // about sigma 15
        // The widget takes ownership of the effect and deletes it along with itself.
        c->setGraphicsEffect(blur);
    }
    return c;
}

}  // namespace hangman_screen

using namespace games_look;

// The same hangman provider goes to the base as the game to follow and into _provider for the
// calls specific to this game.
HangmanScreen::HangmanScreen(AppContext& context, QWidget* parent)
    : GameScreenFrame(context, context.games().hangman,
                      {.path = QStringLiteral("/hangman"), .titleKey = QStringLiteral("hangman_title"),
                       .trophyKey = QStringLiteral("hangman_leaderboard"), .clockInBar = true},
                      parent),
      _provider(context.games().hangman) {
    setObjectName(QStringLiteral("hangmanScreen"));
    // Lets the screen itself hold the focus, by Tab or by click, so that typed letters arrive in
    // keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    // Called here and not from the base constructor: while that one runs, _provider isn't set yet
    // and virtual calls don't reach this class.
    start();
}

// Two equal keys mean the built widgets still fit the state. With difficulties a and b, b selected
// and a visual mode of value 1, the key begins "a,b|b|1". Whatever a build method reads once and
// updateView() doesn't refresh belongs in here, or the screen can go on showing an old value.
QString HangmanScreen::shapeKey() const {
    QString key = _provider.difficulties().join(u',') + u'|' + _provider.selectedDifficulty().value_or(QString()) + u'|' +
                  QString::number(int(_provider.visualMode()));
    // The hint text and the hint cover are extra widgets that buildPlaying() adds, so showing one
    // changes the key. Guesses and errors stay out, as updateView() handles them without new
    // widgets.
    if (view() == View::playing || _provider.phase() == GamePhase::playing)
        key += QStringLiteral("|%1%2").arg(_provider.textHintShown()).arg(_provider.coverHintShown());
    // The result's score card and rank chip depend on these two, so a score or rank set after the
    // view was built changes the key. No rank counts as 0.
    key += QStringLiteral("|%1|%2").arg(_provider.lastScore().has_value()).arg(_provider.rank().value_or(0));
    return key;
}

QWidget* HangmanScreen::buildView(View view) {
    // Forget the playing view's parts before anything new is built. updateView() skips the null
    // ones, so it does nothing in the other views.
    _drawing.clear();
    _word.clear();
    _keyboard.clear();
    _dots.clear();
    _hint.clear();
    switch (view) {
    case View::loading: return games_views::busy(this);
    // The error is dereferenced unchecked: this view may only be asked for while the provider has
    // one. With no button text, the message has no button.
    case View::error: return games_views::message(QString(), *_provider.error(), QString(), {}, this);
    case View::setup: return buildSetup();
    case View::playing: return buildPlaying();
    case View::complete: return buildComplete();
    }
    // Reached only by a value outside the enum; the caller still gets a widget.
    return new QWidget(this);
}

// Has two forms: without difficulties a notice with two ways to add books, otherwise the style
// switch, the difficulty cards and the start button. Clicks only change the provider; the new look
// comes with the next build, since both the style and the selection are in shapeKey().
QWidget* HangmanScreen::buildSetup() {
    // An empty list is taken to mean too few books to play, so there is nothing to select or start
    // and the method returns early.
    if (_provider.difficulties().isEmpty()) {
        auto* w = new QWidget(this);
        auto* col = new QVBoxLayout(w);
        col->setContentsMargins(32, 32, 32, 32);
        col->addStretch();
        auto* tile = new QLabel(w);
        tile->setFixedSize(88, 88);
        tile->setAlignment(Qt::AlignCenter);
        tile->setPixmap(material_icon::pixmap(QStringLiteral("menu_book_outlined"), onPrimaryContainer(), 44, devicePixelRatioF()));
        tile->setStyleSheet(style_sheets::roundedFill(primaryContainer(), 22));
        col->addWidget(tile, 0, Qt::AlignHCenter);
        col->addSpacing(16);
        QLabel* title = textLabel(words("hangman_not_enough_books_title"), 20, 700, onSurface(), w);
        title->setAlignment(Qt::AlignCenter);
        col->addWidget(title);
        QLabel* text = textLabel(words("hangman_not_enough_books"), 15, 400, onSurfaceVariant(), w);
        text->setAlignment(Qt::AlignCenter);
        col->addWidget(text);
        col->addSpacing(16);
        QPushButton* scan = filledButton(QStringLiteral("qr_code_scanner"), words("action_scan_barcode"), w);
        scan->setObjectName(QStringLiteral("scanBarcode"));
        connect(scan, &QPushButton::clicked, this, [this] { context().shellNavigator().go(QStringLiteral("/scan")); });
        col->addWidget(scan, 0, Qt::AlignHCenter);
        QPushButton* add = outlinedButton(QStringLiteral("edit"), words("action_add_book"), w);
        add->setObjectName(QStringLiteral("addBook"));
        connect(add, &QPushButton::clicked, this, [this] { context().shellNavigator().go(QStringLiteral("/books/add")); });
        col->addWidget(add, 0, Qt::AlignHCenter);
        col->addStretch();
        return w;
    }
    QVBoxLayout* col = nullptr;
    QWidget* page = games_views::scrollPage(900, &col, this);
    // The items need the column's own widget as parent, so that they scroll and are deleted with
    // the page.
    QWidget* content = col->parentWidget();
    auto* preview = new HangmanPainterWidget(content);
    preview->setFixedHeight(120);
    // No errors: an empty gallows or a full shelf, as a sample of the chosen style. It isn't kept
    // in _drawing, so updateView() doesn't touch it.
    preview->setState(0, _provider.visualMode());
    col->addWidget(preview);

    auto* modes = new QHBoxLayout();
    // Without a gap, and with only the outer corners rounded, the two buttons look like one
    // switch.
    modes->setSpacing(0);
    modes->addStretch();
    const struct { HangmanVisualMode mode; const char* icon; const char* key; const char* name; } segments[] = {
        {HangmanVisualMode::classic, "person_outline", "hangman_style_classic", "styleClassic"},
        {HangmanVisualMode::books, "menu_book_outlined", "hangman_style_books", "styleBooks"}};
    for (int i = 0; i < 2; ++i) {
        const auto& s = segments[i];
        const bool on = _provider.visualMode() == s.mode;
        auto* b = new QPushButton(words(s.key), content);
        b->setObjectName(QString::fromLatin1(s.name));
        b->setCheckable(true);
        b->setChecked(on);
        b->setIcon(material_icon::icon(QString::fromLatin1(s.icon), on ? onPrimaryContainer() : onSurface(), 18));
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(40);
        // The five strings go in with a single arg() call, so %4 can bring in a whole piece of
        // style for the corners without disturbing the other places.
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; padding: 6px 18px; %4 }"
                                        " QPushButton:focus { border: 2px solid %5; }")
                             .arg(style_sheets::Color(on ? primaryContainer() : surface()).text(),
                                  style_sheets::Color(on ? onPrimaryContainer() : onSurface()).text(),
                                  style_sheets::Color(outline()).text(),
                                  i == 0 ? QStringLiteral("border-top-left-radius: 20px; border-bottom-left-radius: 20px;")
                                         : QStringLiteral("border-top-right-radius: 20px; border-bottom-right-radius: 20px;"),
                                  style_sheets::Color(primary()).text()));
        // Copied for the lambda, because s refers to the local array, which is gone by the time of
        // a click.
        const HangmanVisualMode mode = s.mode;
        connect(b, &QPushButton::clicked, this, [this, mode] { _provider.setVisualMode(mode); });
        modes->addWidget(b);
    }
    modes->addStretch();
    col->addLayout(modes);
    col->addSpacing(8);
    col->addWidget(textLabel(words("hangman_select_difficulty"), 20, 700, onSurface(), content));
    for (const QString& name : _provider.difficulties()) {
        const Tier t = hangmanTier(name);
        // The texts are looked up by keys made from the name: "easy" would give
        // hangman_difficulty_easy and hangman_difficulty_easy_desc, so a new difficulty needs both
        // translations. The gradient stays off, which leaves a plain tint.
        games_views::CardLook look{.icon = t.icon,
                                   .title = translate()(QStringLiteral("hangman_difficulty_") + name),
                                   .subtitle = translate()(QStringLiteral("hangman_difficulty_") + name + QStringLiteral("_desc")),
                                   .color = t.color,
                                   .gradientTo = t.color,
                                   .selected = _provider.selectedDifficulty() == name};
        QPushButton* card = games_views::difficultyCard(look, content);
        // Tells the cards apart without relying on their translated titles, as they get no object
        // name here.
        card->setProperty("difficulty", name);
        connect(card, &QPushButton::clicked, this, [this, name] { _provider.selectDifficulty(name); });
        col->addWidget(card);
    }
    QPushButton* startButton = filledButton(QStringLiteral("play_arrow"), words("hangman_start"), content);
    startButton->setObjectName(QStringLiteral("startGame"));
    // Read once at build time; a selection enables the button through the rebuilt page.
    startButton->setEnabled(_provider.selectedDifficulty().has_value());
    connect(startButton, &QPushButton::clicked, this, [this] { zone::spawn(_provider.startGame()); });
    col->addWidget(startButton);
    QPushButton* banner = leaderboardBanner(words("hangman_leaderboard"), content);
    connect(banner, &QPushButton::clicked, this, &GameScreenFrame::showLeaderboard);
    col->addWidget(banner);
    col->addStretch();
    return page;
}

// Creates the parts but leaves most of them blank: the drawing has no errors, the word no
// characters and the dots no colour. updateView() has to run afterwards to fill them from the
// provider.
QWidget* HangmanScreen::buildPlaying() {
    auto* w = new QWidget(this);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(16, 12, 16, 16);
    col->setSpacing(10);
    _drawing = new HangmanPainterWidget(w);
    // Puts the gallows' base at y 150, clear of the figure's legs, which end at 122.
    _drawing->setFixedHeight(160);
    col->addWidget(_drawing);
    auto* row = new QHBoxLayout();
    _dots = new QWidget(w);
    auto* dots = new QHBoxLayout(_dots);
    dots->setContentsMargins(0, 0, 0, 0);
    dots->setSpacing(6);
    // One dot per allowed error, coloured later by updateView(). The number is fixed for the life
    // of this view.
    for (int i = 0; i < _provider.maxErrors(); ++i) {
        auto* dot = new QLabel(_dots);
        dot->setFixedSize(10, 10);
        dots->addWidget(dot);
    }
    row->addStretch();
    row->addWidget(_dots);
    row->addStretch();
    // A round without hints gets no button; _hint then stays null and updateView() passes over it.
    if (_provider.maxHints() > 0) {
        _hint = new QToolButton(w);
        _hint->setObjectName(QStringLiteral("useHint"));
        _hint->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        _hint->setAutoRaise(true);
        _hint->setCursor(Qt::PointingHandCursor);
        connect(_hint, &QToolButton::clicked, this, [this] {
            // Asked again at the click, since the button's enabled state is only as fresh as the
            // last updateView().
            if (_provider.hintAvailable()) _provider.useHint();
        });
        row->addWidget(_hint);
    }
    col->addLayout(row);
    if (_provider.textHintShown()) {
        QLabel* hint = textLabel(_provider.hint(), 15, 400, ThemeData::current().colors.secondary, w);
        hint->setObjectName(QStringLiteral("hintText"));
        QFont f = hint->font();
        f.setItalic(true);
        hint->setFont(f);
        hint->setAlignment(Qt::AlignCenter);
        col->addWidget(hint);
    }
    // The hint can be shown for a book that has no cover, so the address is tested before it is
    // dereferenced.
    if (_provider.coverHintShown() && _provider.coverUrl())
        col->addWidget(hangman_screen::cover(*_provider.coverUrl(), 60, 80, true, w), 0, Qt::AlignHCenter);
    col->addStretch();
    _word = new HangmanWordDisplay(w);
    col->addWidget(_word);
    col->addStretch();
    // The lambda may keep this: the keyboard is a descendant of the screen and is deleted no later
    // than it.
    _keyboard = new HangmanKeyboard([this](const QString& c) { _provider.guessChar(c); }, w);
    col->addWidget(_keyboard);
    return w;
}

// Copies the provider's current values into whatever parts exist. It creates nothing, so it can
// run after every change and repeated calls give the same result.
void HangmanScreen::updateView() {
    if (_drawing) _drawing->setState(_provider.errors(), _provider.visualMode());
    if (_word) _word->setChars(_provider.chars());
    if (_keyboard) _keyboard->setState(_provider.guessedLetters(), _provider.chars());
    if (_dots) {
        // The labels come back in the order buildPlaying() created them, which is left to right:
        // with 2 errors, dots 0 and 1 take the error colour.
        const auto dots = _dots->findChildren<QLabel*>();
        for (int i = 0; i < dots.size(); ++i) {
            const bool used = i < _provider.errors();
            dots[i]->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; border-radius: 5px;")
                                       .arg(style_sheets::Color(used ? errorColor() : surfaceContainerHighest()).text(),
                                            style_sheets::Color(used ? errorColor() : faded(outline(), 0.3)).text()));
        }
    }
    if (_hint) {
        const bool available = _provider.hintAvailable();
        _hint->setIcon(material_icon::icon(QStringLiteral("lightbulb_outline"), available ? primary() : outline(), 22));
        // Hints left, not hints used: 3 allowed and 1 used shows 2. The number stays visible while
        // the button is disabled.
        _hint->setText(QString::number(_provider.maxHints() - _provider.hintsUsed()));
        _hint->setEnabled(available);
    }
}

// Builds the result from the top down: orb, title, answer, then hint, cover, rank chip and score
// card where the provider has them, and last the buttons. Everything is read once, and
// updateView() changes nothing here.
QWidget* HangmanScreen::buildComplete() {
    QVBoxLayout* col = nullptr;
    QWidget* page = games_views::scrollPage(560, &col, this);
    QWidget* content = col->parentWidget();
    col->setAlignment(Qt::AlignHCenter);
    const bool won = _provider.won();
    // One colour carries the outcome: gold for a win, the error colour for a loss.
    const QColor accent = won ? game_colors::kGold : errorColor();
    col->addSpacing(16);
    col->addWidget(games_views::orb(won ? QStringLiteral("emoji_events") : QStringLiteral("menu_book_outlined"), accent, 100, 52, content),
                   0, Qt::AlignHCenter);
    QLabel* title = textLabel(words(won ? "hangman_won" : "hangman_lost"), 26, 700, onSurface(), content);
    title->setObjectName(QStringLiteral("resultTitle"));
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    QLabel* answer = textLabel(u'"' + _provider.answer() + u'"', 18, 400, onSurface(), content);
    answer->setObjectName(QStringLiteral("resultAnswer"));
    QFont f = answer->font();
    f.setItalic(true);
    answer->setFont(f);
    answer->setAlignment(Qt::AlignCenter);
    col->addWidget(answer);
    // The hint appears here whether or not it was used in play, since the answer is out by now.
    if (!_provider.hint().isEmpty()) {
        QLabel* hint = textLabel(_provider.hint(), 14, 400, onSurfaceVariant(), content);
        hint->setAlignment(Qt::AlignCenter);
        col->addWidget(hint);
    }
    if (_provider.coverUrl()) col->addWidget(hangman_screen::cover(*_provider.coverUrl(), 70, 100, false, content), 0, Qt::AlignHCenter);
    if (_provider.rank()) {
        // A new best takes the place of the rank number. Otherwise a rank of 3 reads "#3", and
        // without a rank there is no chip at all.
        QWidget* chip = _provider.isNewBest()
                            ? games_views::chip(QStringLiteral("star"), game_colors::kGold, words("hangman_new_best"), onSurface(),
                                                faded(game_colors::kGold, 0.15), faded(game_colors::kGold, 0.4), content)
                            : games_views::chip(QStringLiteral("leaderboard"), primary(), u'#' + QString::number(*_provider.rank()),
                                                primary(), faded(primaryContainer(), 0.5), faded(primary(), 0.3), content);
        col->addWidget(chip, 0, Qt::AlignHCenter);
    }
    // The reference lives as long as this if block, and the rows copy what they need as text.
    // Without a score the card is left out.
    if (const auto& s = _provider.lastScore()) {
        QVBoxLayout* rows = nullptr;
        QWidget* card = games_views::scoreCard(faded(outline(), 0.3), &rows, content);
        rows->addWidget(games_views::statRow(QStringLiteral("stars"), game_colors::kAmber, words("hangman_score"), s->formattedScore(), card));
        rows->addWidget(games_views::statRow(QStringLiteral("timer"), primary(), words("hangman_time"), s->formattedTime(), card));
        // Errors are shown against the limit, such as 2/6, while the hints row gives the plain
        // number used.
        rows->addWidget(games_views::statRow(QStringLiteral("close"), errorColor(), words("hangman_errors"),
                                             QStringLiteral("%1/%2").arg(s->errors).arg(_provider.maxErrors()), card));
        rows->addWidget(games_views::statRow(QStringLiteral("lightbulb_outline"), game_colors::kAmber, words("hangman_hints"),
                                             QString::number(s->hintsUsed), card));
        col->addWidget(card, 0, Qt::AlignHCenter);
    }
    col->addSpacing(8);
    QPushButton* again = filledButton(QStringLiteral("replay"), words("hangman_play_again"), content);
    again->setObjectName(QStringLiteral("playAgain"));
    again->setMinimumWidth(260);
    connect(again, &QPushButton::clicked, this, [this] { zone::spawn(_provider.playAgain()); });
    col->addWidget(again, 0, Qt::AlignHCenter);
    QPushButton* menu = outlinedButton(QStringLiteral("arrow_back"), words("hangman_back_to_menu"), content);
    menu->setObjectName(QStringLiteral("backToMenu"));
    menu->setMinimumWidth(260);
    connect(menu, &QPushButton::clicked, this, [this] {
        // The phase goes back to setup first, then the difficulties are loaded again; buildSetup()
        // depends on that list, down to its notice when it is empty.
        _provider.resetToSetup();
        zone::spawn(_provider.loadDifficulties());
    });
    col->addWidget(menu, 0, Qt::AlignHCenter);
    QPushButton* board = outlinedButton(QStringLiteral("leaderboard"), words("hangman_leaderboard"), content);
    board->setMinimumWidth(260);
    connect(board, &QPushButton::clicked, this, &GameScreenFrame::showLeaderboard);
    col->addWidget(board, 0, Qt::AlignHCenter);
    col->addStretch();
    return page;
}

// No parent is passed to the sheet, so the caller has to place it or delete it.
QWidget* HangmanScreen::buildLeaderboardSheet() {
    return new GameLeaderboardSheet(_provider, GameLeaderboardSheet::Game::hangman, translate());
}

// The order of the tests matters: Escape comes first so that it also works on the result, then
// keys outside play are passed on, and only then is the text read as a guess. Whatever isn't used
// goes to the base class.
void HangmanScreen::keyPressEvent(QKeyEvent* event) {
    // Escape is the desktop's back: outside the setup it returns there instead of leaving.
    if (event->key() == Qt::Key_Escape && _provider.phase() != GamePhase::setup) {
        onBackPressed();
        event->accept();
        return;
    }
    // A held key sends repeats; dropping them makes one press one guess. Escape during setup also
    // passes through here to the base.
    if (event->isAutoRepeat() || _provider.phase() != GamePhase::playing) {
        GameScreenFrame::keyPressEvent(event);
        return;
    }
    // Uses the text the key produced and not its key code, so the player's own keyboard layout
    // decides the letter. Keys that give no guess fall through to the base.
    if (const std::optional<QString> c = game_rules::typedGuess(event->text())) {
        _provider.guessChar(*c);
        event->accept();
        return;
    }
    GameScreenFrame::keyPressEvent(event);
}
