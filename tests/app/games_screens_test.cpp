// The games over the real core in this process: the holders' frame (deal, finish, scores stored
// and ranked in the core's order, the leaderboard push and refresh), the mended pair check, and
// each game won through its screen by keyboard and mouse input alone, with screenshots of the
// hub and each game mid-play and at its result, light and dark.

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "backends/backends.h"
#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "backends/games_backend.h"
#include "backends/peers_backend.h"
#include "catalog_backends.h"
#include "core_bridge/api/lifecycle_api.h"
#pragma push_macro("emit")
#undef emit
#include "core/db/database.h"
#include "core/db/games_store.h"
#include "core/runtime/runtime.h"
#pragma pop_macro("emit")
#include "other_library.h"
#include "models/book.h"
#include "models/peer.h"
#include "navigation/router.h"
#include "platform/preferences_store.h"
#include "root/router_navigators.h"
#include "screens/games/game_leaderboard_sheet.h"
#include "screens/games/games_hub_screen.h"
#include "screens/games/hangman_board.h"
#include "screens/games/hangman_screen.h"
#include "screens/games/memory_board.h"
#include "screens/games/memory_game_screen.h"
#include "screens/games/puzzle_board.h"
#include "screens/games/sliding_puzzle_screen.h"
#include "services/translation_service.h"
#include "shell_fakes.h"
#include "state/app_context.h"
#include "state/game_providers.h"
#include "state/theme_provider.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;
using test_support::spinUntil;

// No title contains q, w or x, so the hangman tests can guess those letters as certain misses. A
// new title has to keep to that, and it also needs an entry in the colour table in SetUp.
const char* const kTitles[] = {"Dune", "Emma", "Ulysses", "Beloved", "Rebecca", "Persuasion", "Middlemarch", "Frankenstein"};

// TEST_F builds a new fixture for each test, so every test gets its own catalogue backend, filled
// with eight books, and its own context over it. The holders and the screens under test both work
// on that context, which lets a test play through a screen and check the result on the holder.
class GamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        TranslationService::loadTranslations();
        _backend = std::make_unique<CatalogBackend>(CatalogMode::Native);
        // Indexed by the same counter as the titles, so there must be at least as many colours as
        // titles, or the lookup runs past the end of the array.
        const QColor colours[] = {0x8E24AA, 0x1E88E5, 0x43A047, 0xF4511E, 0x6D4C41, 0x00897B, 0xC0CA33, 0x3949AB};
        int i = 0;
        for (const char* title : kTitles) {
            const QString path = _covers.filePath(QStringLiteral("cover%1.png").arg(i));
            QImage cover(240, 360, QImage::Format_RGB32);
            QPainter p(&cover);
            QLinearGradient g(0, 0, 240, 360);
            g.setColorAt(0, colours[i]);
            g.setColorAt(1, QColor(colours[i]).darker(180));
            p.fillRect(cover.rect(), g);
            p.setPen(Qt::white);
            QFont f = p.font();
            f.setPixelSize(34);
            f.setBold(true);
            p.setFont(f);
            p.drawText(cover.rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, QString::fromLatin1(title));
            p.fillRect(QRect(20, 300, 200, 12), QColor(255, 255, 255, 140));
            // The painter is closed before save(), so the file is written from a finished picture.
            p.end();
            cover.save(path);
            BookChanges book;
            book.title = QString::fromLatin1(title);
            book.author = QStringLiteral("Author %1").arg(i);
            book.coverUrl = path;
            // Each creation is waited for before the next begins, so the books are created one at
            // a time in title order.
            test_support::waitFor(_backend->catalogue().createBook(book));
            ++i;
        }
        auto settings = std::make_unique<ThemeProvider>(PreferencesStore::instance());
        settings->loadSettings();
        // The shared pointer has an empty deleter because the fixture, not the context, owns the
        // backends. The context must therefore be gone before _backend is destroyed.
        _context = std::make_unique<AppContext>(AppContext::Inputs{
            .settings = std::move(settings), .backends = std::shared_ptr<Backends>(&_backend->backends(), [](Backends*) {})});
        // The tests construct the screens themselves and use the router only to see where a click
        // or a back press led, so a default-built route table is enough.
        _router = std::make_unique<Router>(RouteTable());
        _shell = std::make_unique<RouterShellNavigator>(*_router);
        _library = std::make_unique<RouterLibraryNavigator>(*_router);
        // The context gets raw pointers here. The navigators are fixture members that TearDown
        // does not reset, so they still exist while the context is being destroyed.
        _context->setNavigation({.shell = _shell.get(), .library = _library.get()});
        // The preferences store is one instance for the whole process, so a hangman style chosen
        // in an earlier test would otherwise still be set when this one starts.
        PreferencesStore::instance().remove(QStringLiteral("hangmanVisualMode"));
    }
    // The context goes before the backend because it only borrows the backends. The screens are
    // locals of the test bodies, so they are already destroyed when this runs.
    void TearDown() override {
        shell_fakes::restoreAppearance();
        _router.reset();
        _context.reset();
        _backend.reset();
    }

    // The reference points into _context, so it must not be used after TearDown has reset the
    // context.
    GameHolders& games() { return _context->games(); }

    // A failed ASSERT in a helper returns from the helper only. The test records the failure but
    // carries on with its next line.
    static void settle(GameHolder& h) {
        ASSERT_TRUE(spinUntil([&] { return !h.isLoading(); }, std::chrono::seconds(20)));
    }
    // A game reaches the complete phase before its result is back from the core, so tests check
    // the phase straight away and wait here before they read the score. Both values are awaited
    // because the callers use the rank as well as the score.
    static void waitScore(GameHolder& h) {
        ASSERT_TRUE(spinUntil([&] { return h.lastScore().has_value() && h.rank().has_value(); }, std::chrono::seconds(20)));
    }
    // All difficulty cards share one object name and differ only in their "difficulty" property.
    // Hidden cards are skipped and the result is null when none matches, so tests can poll this
    // until the setup view is ready.
    static QPushButton* card(QWidget& screen, const QString& difficulty) {
        for (QPushButton* b : screen.findChildren<QPushButton*>(QStringLiteral("difficultyCard")))
            if (b->property("difficulty").toString() == difficulty && b->isVisible()) return b;
        return nullptr;
    }
    // Returns null while no visible button has this name. Wait for the right view before using the
    // result directly.
    static QPushButton* named(QWidget& screen, const char* name) {
        for (QPushButton* b : screen.findChildren<QPushButton*>(QString::fromLatin1(name)))
            if (b->isVisible()) return b;
        return nullptr;
    }
    // The keyboard tests depend on real focus, so the window is activated as well as shown. The
    // result of the wait is dropped on purpose: a platform that never reports activation does not
    // fail the test at this point.
    static void show(QWidget& w, int width, int height) {
        w.resize(width, height);
        w.show();
        QApplication::setActiveWindow(&w);
        w.activateWindow();
        (void)QTest::qWaitForWindowActive(&w);
    }
    static void shot(QWidget& w, const QString& name) {
        // Running the event loop for 400 ms gives pending layout, painting and short animations
        // time to finish before the picture is taken.
        test_support::spinFor(std::chrono::milliseconds(400));
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(w, name)));
    }
    // The result as it first shows (with any achievement pop over it), then once the pops have gone.
    static void resultShot(QWidget& w, const QString& name) {
        test_support::spinFor(std::chrono::milliseconds(400));
        // The overlay is looked up from the top-level window, not only below the given widget. It
        // is optional: when no achievement was earned, this branch is skipped and only the plain
        // picture is saved.
        if (w.window()->findChild<QWidget*>(QStringLiteral("celebrationOverlay"))) {
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(w, name + QStringLiteral("_celebration"))));
            EXPECT_TRUE(spinUntil([&] { return !w.window()->findChild<QWidget*>(QStringLiteral("celebrationOverlay")); },
                                  std::chrono::milliseconds(8000)));
        }
        shot(w, name);
    }
    // The style is set in two places, the context's settings and the application's own theme data.
    // Tests call this before they build a screen, so the screen starts out in the right style.
    void setTheme(const char* style) {
        _context->settings().setThemeStyle(style);
        applyThemeData(*qApp, buildThemeData(style, _context->settings().bannerColor()));
    }

    // Declared first and so destroyed last: the cover files stay on disk until every other member
    // is gone.
    QTemporaryDir _covers;
    std::unique_ptr<CatalogBackend> _backend;
    std::unique_ptr<AppContext> _context;
    std::unique_ptr<Router> _router;
    std::unique_ptr<RouterShellNavigator> _shell;
    std::unique_ptr<RouterLibraryNavigator> _library;
};

// ---- The frame over the core

TEST_F(GamesTest, ScoresAreStoredAndRankedInTheCoresOrder) {
    HangmanProvider& h = games().hangman;
    test_support::waitFor(h.loadDifficulties());
    ASSERT_FALSE(h.difficulties().isEmpty());
    // startGame() must still complete when no difficulty is selected, or this wait would not end.
    // The phase then shows that no game was dealt.
    test_support::waitFor(h.startGame());  // nothing selected: nothing happens
    EXPECT_EQ(h.phase(), GamePhase::setup);
    QStringList dealt;
    for (int game = 0; game < 3; ++game) {
        // Games 0 and 1 are easy and game 2 is medium, so the top list checked below mixes
        // difficulties.
        h.selectDifficulty(game == 2 ? QStringLiteral("medium") : QStringLiteral("easy"));
        test_support::waitFor(h.startGame());
        ASSERT_EQ(h.phase(), GamePhase::playing);
        dealt.append(h.wordId());
        // Wins with fewer mistakes score higher: game 0 perfect, game 1 with wrong guesses first.
        if (game == 1)
            for (const char* miss : {"q", "w", "x"}) h.guessChar(QString::fromLatin1(miss));
        // The loop runs over a copy because guessChar() changes the holder while the letters are
        // being read. Repeated letters are guessed again: for an answer such as Ulysses the word
        // is complete at the "e", and the last "s" arrives after the win, where it must change
        // nothing.
        for (const HangmanChar& c : std::vector<HangmanChar>(h.chars()))
            if (c.isLetter) h.guessChar(c.normalized);
        EXPECT_EQ(h.phase(), GamePhase::complete);
        EXPECT_TRUE(h.won());
        // The score has to be stored before the next game starts, otherwise the three results
        // could overlap and the list of three checked below would not be certain.
        waitScore(h);
    }
    EXPECT_EQ(h.playedWordIds(), dealt);
    EXPECT_EQ(QSet<QString>(dealt.begin(), dealt.end()).size(), 3);  // the core avoided the played answers
    // The rank walk relies on the core's best-first order of the top list.
    const std::vector<GameScore>& top = h.topScores();
    ASSERT_EQ(top.size(), 3u);
    for (size_t i = 0; i + 1 < top.size(); ++i) EXPECT_GE(top[i].score, top[i + 1].score);
    for (const GameScore& s : top) EXPECT_TRUE(s.newAchievements.isEmpty());
    // The holder's rank must equal what the plain rule gives for the same score and list, so the
    // two cannot drift apart.
    EXPECT_EQ(h.rank(), game_rules::rank(h.lastScore(), top));
    const auto entries = test_support::waitFor(_backend->backends().games().getHangmanLeaderboard());
    ASSERT_FALSE(entries.empty());
    EXPECT_TRUE(entries.front().isSelf);
    // No other library is connected, so the leaderboard leads with this library's own line, and
    // that line carries its best score over all difficulties.
    EXPECT_DOUBLE_EQ(entries.front().score, top.front().score);

    // A lost game ends at the limit and is stored too.
    h.selectDifficulty(QStringLiteral("easy"));
    test_support::waitFor(h.playAgain());
    ASSERT_EQ(h.phase(), GamePhase::playing);
    // No title contains a digit, so each guess is a miss. Ten are enough as long as the easy limit
    // is no higher than ten. Guesses made after the limit must not count, which is why errors() is
    // expected to equal maxErrors() exactly.
    for (const char* c : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}) h.guessChar(QString::fromLatin1(c));
    EXPECT_EQ(h.phase(), GamePhase::complete);
    EXPECT_FALSE(h.won());
    EXPECT_EQ(h.errors(), h.maxErrors());
    waitScore(h);
    EXPECT_DOUBLE_EQ(h.lastScore()->score, 0);
    EXPECT_FALSE(h.isNewBest());

    // Reset empties both lists.
    test_support::waitFor(h.resetScores());
    EXPECT_TRUE(h.topScores().empty());
    // Reading the list again from the core shows that the stored scores are gone too, not just the
    // holder's copy.
    test_support::waitFor(h.loadTopScores());
    EXPECT_TRUE(h.topScores().empty());
}

TEST_F(GamesTest, APendingPairCheckNeverReachesANewGame) {
    MemoryGameProvider& m = games().memory;
    // Long enough for playAgain() to come in between the second flip and the check, and short
    // enough to keep the test quick.
    m.setMatchDelayMs(60);
    test_support::waitFor(m.loadDifficulties());
    m.selectDifficulty(QStringLiteral("easy"));
    test_support::waitFor(m.startGame());
    ASSERT_EQ(m.totalPairs(), 6);
    // Two different cards: a check is pending.
    int other = 1;
    while (m.cards()[static_cast<size_t>(other)].pairId == m.cards()[0].pairId) ++other;
    // The card at index "other" is 1 or 2: if card 1 is the partner of card 0, card 2 must belong
    // to another pair. The two flips are therefore a sure miss, and the phase moves to matchCheck.
    m.flipCard(0);
    m.flipCard(other);
    ASSERT_EQ(m.phase(), GamePhase::matchCheck);
    // Play again before it fires and turn the first card of the new game.
    test_support::waitFor(m.playAgain());
    ASSERT_EQ(m.phase(), GamePhase::playing);
    m.flipCard(0);
    // Card 0 always has one partner further on, so the search ends inside the deck. This time the
    // two flips form a match, the opposite of the pair left pending in the old game.
    int partner = 1;
    while (m.cards()[static_cast<size_t>(partner)].pairId != m.cards()[0].pairId) ++partner;
    m.flipCard(partner);
    // 40 ms is less than the new check's 60 ms delay, while the old check was started earlier and
    // so falls due first. This leaves time for it to do harm, if it still could, before the new
    // one acts.
    test_support::spinFor(std::chrono::milliseconds(40));
    // The old check's time has passed; only the new game's own check may act, once.
    ASSERT_TRUE(spinUntil([&] { return m.phase() == GamePhase::playing; }, std::chrono::seconds(5)));
    // The exact counts matter: a leftover check that acted on the new cards could show up as an
    // error or as a second match.
    EXPECT_EQ(m.matchedPairs(), 1);
    EXPECT_EQ(m.errors(), 0);
    m.resetToSetup();
    EXPECT_EQ(m.totalPairs(), 0);
}

TEST_F(GamesTest, ThePuzzleKeepsItsLastGridAndRefusesMovesOutsidePlay) {
    SlidingPuzzleProvider& p = games().puzzle;
    // These are the values before any difficulty is loaded or a game dealt, so a view can be laid
    // out from the start.
    EXPECT_EQ(p.gridSize(), 3);
    EXPECT_EQ(p.parMoves(), 120);
    EXPECT_FALSE(p.moveTile(0));
    test_support::waitFor(p.loadDifficulties());
    p.selectDifficulty(QStringLiteral("hard"));
    test_support::waitFor(p.startGame());
    ASSERT_EQ(p.gridSize(), 5);
    // Half of all arrangements of a sliding puzzle can never be solved, so a plain random shuffle
    // would not be good enough.
    EXPECT_TRUE(game_rules::solvable(p.tiles(), 5));
    // The par is remembered to show that a reset drops the tiles but keeps the grid size and par
    // of the last game, here the 5 by 5 one and not the initial 3 by 3.
    const int par = p.parMoves();
    p.resetToSetup();
    EXPECT_EQ(p.gridSize(), 5);
    EXPECT_EQ(p.parMoves(), par);
    EXPECT_TRUE(p.tiles().empty());
    EXPECT_FALSE(p.moveTile(0));
}

TEST_F(GamesTest, TheLeaderboardRefreshHoldsItsSpinnerAndThePushReloads) {
    SlidingPuzzleProvider& p = games().puzzle;
    // The settle time is cut to 5 ms for speed, but the spinner has to stay for 300 ms. That gap
    // lets the checks below catch the refresh while it is still busy.
    p.setTimings({.refreshSettleMs = 5, .refreshLimitMs = 15000, .refreshMinBusyMs = 300});
    qint64 fakeNow = 1000;
    // The clock reads fakeNow by reference, so adding to the variable moves the holder's time
    // forward without any waiting.
    p.setClock([&fakeNow] { return fakeNow; });
    p.subscribeToLeaderboardPush();
    auto refresh = p.refreshNetworkLeaderboard();
    // The first refresh is deliberately not awaited: the busy flag must be up as soon as the call
    // returns.
    EXPECT_TRUE(p.isRefreshingNetwork());
    test_support::waitFor(p.refreshNetworkLeaderboard());  // a second refresh returns at once
    // Still busy, so the second call neither waited for the first refresh nor ended its spinner.
    EXPECT_TRUE(p.isRefreshingNetwork());
    ASSERT_TRUE(spinUntil([&] { return !p.isRefreshingNetwork(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(p.networkRefreshTimedOut());
    EXPECT_TRUE(p.networkScores().empty());  // no scores yet
    // A finished game changes the own line: the core's push reloads the cached copy.
    test_support::waitFor(p.loadDifficulties());
    p.selectDifficulty(QStringLiteral("easy"));
    test_support::waitFor(p.startGame());
    fakeNow += 5000;
    // Solve by swapping the tiles through the rules is not possible; finish through the core directly.
    const corewire::CorePuzzleScore s = test_support::waitFor(_backend->backends().games().finishPuzzle(QStringLiteral("easy"), 3, 40, 30, 12.5));
    EXPECT_GT(s.score, 0);
    // No refresh is asked for here. The line appears only because subscribeToLeaderboardPush() was
    // called earlier.
    ASSERT_TRUE(spinUntil([&] { return !p.networkScores().empty(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(p.networkScores().front().isSelf);
}

// ---- The screens, played by keyboard and mouse

TEST_F(GamesTest, TheHubShowsTheSwitchedOnGames) {
    ThemeProvider& settings = _context->settings();
    settings.setGamesEnabled(true);
    settings.setMemoryGameEnabled(true);
    settings.setSlidingPuzzleEnabled(true);
    settings.setHangmanEnabled(true);
    for (const char* style : {"default", "dark"}) {
        setTheme(style);
        GamesHubScreen hub(*_context);
        show(hub, 720, 520);
        EXPECT_EQ(hub.cardRoutes(), (QStringList{"/memory-game", "/sliding-puzzle", "/hangman"}));
        shot(hub, QStringLiteral("games_hub_%1").arg(QString::fromLatin1(style)));
        settings.setSlidingPuzzleEnabled(false);
        // The routes are read right after the switch, with no event loop run in between, so an
        // open hub must follow the setting at once.
        EXPECT_EQ(hub.cardRoutes(), (QStringList{"/memory-game", "/hangman"}));
        settings.setSlidingPuzzleEnabled(true);
        // The card is looked up after the switches, since a pointer taken earlier might belong to
        // a card that has been replaced. Hangman comes last in the card order checked above, hence
        // last().
        QPushButton* hangman = hub.findChildren<QPushButton*>(QStringLiteral("gameCard")).last();
        QTest::mouseClick(hangman, Qt::LeftButton);
        EXPECT_EQ(_shell->location(), "/hangman");
    }
}

TEST_F(GamesTest, HangmanIsWonByTypingTheLetters) {
    for (const char* style : {"default", "dark"}) {
        setTheme(style);
        const QString s = QString::fromLatin1(style);
        HangmanScreen screen(*_context);
        show(screen, 720, 860);
        HangmanProvider& h = screen.provider();
        ASSERT_TRUE(spinUntil([&] { return !h.isLoading() && screen.view() == GameScreenFrame::View::setup && card(screen, "easy"); }));
        // The holder lives for the run: the first visit has no difficulty chosen yet.
        EXPECT_EQ(named(screen, "startGame")->isEnabled(), s == "dark");
        // Each pass picks a different word style, so the pictures cover both: classic in the
        // default theme and books in the dark one.
        QTest::mouseClick(named(screen, s == "dark" ? "styleBooks" : "styleClassic"), Qt::LeftButton);
        QTest::mouseClick(card(screen, QStringLiteral("easy")), Qt::LeftButton);
        ASSERT_TRUE(named(screen, "startGame")->isEnabled());
        shot(screen, QStringLiteral("hangman_setup_%1").arg(s));
        QTest::mouseClick(named(screen, "startGame"), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return screen.view() == GameScreenFrame::View::playing && screen.word(); }));
        // A miss by the on-screen key, then the hint, then letters typed on the keyboard.
        QTest::mouseClick(screen.keyboard()->key(QStringLiteral("w")), Qt::LeftButton);
        EXPECT_EQ(h.errors(), 1);
        EXPECT_FALSE(screen.keyboard()->key(QStringLiteral("w"))->isEnabled());
        if (h.hintAvailable()) QTest::mouseClick(screen.findChild<QToolButton*>(QStringLiteral("useHint")), Qt::LeftButton);
        QTest::keyClick(&screen, Qt::Key_W);  // a repeat changes nothing
        EXPECT_EQ(h.errors(), 1);
        QTest::keyClick(&screen, Qt::Key_Left);
        // Collects each letter once, in order of appearance: Emma gives e, m, a. Letters opened by
        // the hint are included, and typing them again is harmless.
        std::vector<QString> letters;
        for (const HangmanChar& c : h.chars())
            if (c.isLetter && std::find(letters.begin(), letters.end(), c.normalized) == letters.end()) letters.push_back(c.normalized);
        ASSERT_GE(letters.size(), 2u);
        // Keys go to whichever widget inside the screen has the focus, as with a real keyboard,
        // and to the screen itself when none has it. Typing must work in both cases.
        QTest::keyClicks(screen.focusWidget() ? screen.focusWidget() : &screen, letters.front());
        // If every letter were still hidden, there would be as many underscores as characters in
        // the answer. A different count means at least one letter is showing.
        EXPECT_NE(screen.word()->shownText().count(u'_'), int(h.answer().size()));
        shot(screen, QStringLiteral("hangman_playing_%1").arg(s));
        for (size_t i = 1; i < letters.size(); ++i) QTest::keyClicks(screen.focusWidget() ? screen.focusWidget() : &screen, letters[i]);
        EXPECT_EQ(h.phase(), GamePhase::complete);
        EXPECT_TRUE(h.won());
        waitScore(h);
        ASSERT_TRUE(spinUntil([&] { return screen.findChild<QWidget*>(QStringLiteral("scoreCard")) != nullptr; }));
        EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("resultAnswer"))->text(), u'"' + h.answer() + u'"');
        resultShot(screen, QStringLiteral("hangman_result_%1").arg(s));
        // Back to the menu, then back to the hub.
        QTest::mouseClick(named(screen, "backToMenu"), Qt::LeftButton);
        EXPECT_EQ(h.phase(), GamePhase::setup);
        settle(h);
        // Escape abandons a running game without a score; in the setup the back leaves.
        const size_t stored = h.topScores().size();
        ASSERT_TRUE(spinUntil([&] { return named(screen, "startGame") != nullptr; }));
        // No card is clicked this time: the difficulty chosen earlier still holds, so the start
        // button works directly.
        QTest::mouseClick(named(screen, "startGame"), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return h.phase() == GamePhase::playing; }));
        QTest::keyClick(&screen, Qt::Key_Escape);
        EXPECT_EQ(h.phase(), GamePhase::setup);
        settle(h);
        // The list is read again from the core, so a score wrongly stored for the abandoned game
        // would be seen here.
        test_support::waitFor(h.loadTopScores());
        EXPECT_EQ(h.topScores().size(), stored);
        screen.onBackPressed();
        EXPECT_EQ(_shell->location(), "/games");
    }
}

// The moves that solve a 3 × 3 board, each the cell whose tile slides.
std::vector<int> solve3(const std::vector<int>& start) {
    using Board = std::vector<int>;
    // Maps each board reached to the board before it and the cell whose tile was moved. It also
    // serves as the set of boards already visited.
    std::map<Board, std::pair<Board, int>> from;
    std::deque<Board> queue{start};
    // The start has no predecessor. Its cell of -1 is what ends the walk back from the goal.
    from[start] = {{}, -1};
    Board goal{1, 2, 3, 4, 5, 6, 7, 8, 0};
    while (!queue.empty()) {
        Board b = queue.front();
        queue.pop_front();
        // Boards leave the queue in order of distance from the start, so the first path to reach
        // the goal is a shortest one.
        if (b == goal) break;
        const int e = int(std::find(b.begin(), b.end(), 0) - b.begin());
        for (int cell = 0; cell < 9; ++cell) {
            if (!game_rules::isAdjacent(cell, e, 3)) continue;
            Board n = b;
            // The tile in the chosen cell moves into the empty one. From 1 2 3 4 5 6 7 0 8 the
            // empty cell is 7, and swapping it with cell 8 gives the goal, so the answer is the
            // single move 8.
            std::swap(n[size_t(e)], n[size_t(cell)]);
            if (from.count(n)) continue;
            from[n] = {b, cell};
            queue.push_back(n);
        }
    }
    std::vector<int> moves;
    // Walks from the goal back to the start, so the moves come out last first and are reversed
    // below. A start that cannot be solved would run through all 181,440 boards it can reach, and
    // at() would then throw. A start that is already solved gives no moves.
    for (Board b = goal; from.at(b).second >= 0; b = from.at(b).first) moves.push_back(from.at(b).second);
    std::reverse(moves.begin(), moves.end());
    return moves;
}

TEST_F(GamesTest, ThePuzzleIsSolvedWithTheArrowKeys) {
    for (const char* style : {"default", "dark"}) {
        setTheme(style);
        const QString s = QString::fromLatin1(style);
        SlidingPuzzleScreen screen(*_context, 7);
        // The two passes also use different widths, so the pictures show the screen both narrow
        // and wide.
        show(screen, s == "dark" ? 980 : 480, 760);
        SlidingPuzzleProvider& p = screen.provider();
        ASSERT_TRUE(spinUntil([&] { return !p.isLoading() && card(screen, QStringLiteral("easy")); }));
        QTest::mouseClick(card(screen, QStringLiteral("easy")), Qt::LeftButton);
        shot(screen, QStringLiteral("puzzle_setup_%1").arg(s));
        QTest::mouseClick(named(screen, "startGame"), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return screen.board() != nullptr && p.phase() == GamePhase::playing; }));
        PuzzleBoardWidget* board = screen.board();
        // The board has to take the focus by itself, because the arrow keys sent later are meant
        // for it.
        ASSERT_TRUE(spinUntil([&] { return board->hasFocus(); }, std::chrono::seconds(3)));
        // The whole solution is worked out before the first move, so every step has to be accepted
        // for the rest to stay valid.
        const std::vector<int> moves = solve3(p.tiles());
        ASSERT_FALSE(moves.empty());
        // The first move by a click on its tile, the rest by the arrow keys.
        QTest::mouseClick(board, Qt::LeftButton, {}, board->cellCentre(moves.front()).toPoint());
        EXPECT_EQ(p.moves(), 1);
        for (size_t i = 1; i < moves.size(); ++i) {
            // An arrow key names the direction in which the tile slides, not the way the gap
            // moves. With the gap at 7 and the tile at 8, the tile is on the right and slides
            // left, so the key is Left. A tile below the gap, at e + 3, goes up. The gap is read
            // afresh for each move.
            const int e = p.emptyIndex(), t = moves[i];
            const Qt::Key key = t == e + 1 ? Qt::Key_Left : t == e - 1 ? Qt::Key_Right : t == e + 3 ? Qt::Key_Up : Qt::Key_Down;
            QTest::keyClick(board, key);
            if (i == moves.size() / 2) shot(screen, QStringLiteral("puzzle_playing_%1").arg(s));
        }
        EXPECT_TRUE(game_rules::solved(p.tiles()));
        EXPECT_EQ(p.phase(), GamePhase::complete);
        // Equal counts show that each click or key made exactly one move and that none was refused
        // or counted twice.
        EXPECT_EQ(p.moves(), int(moves.size()));
        waitScore(p);
        EXPECT_EQ(p.lastScore()->moves, int(moves.size()));
        ASSERT_TRUE(spinUntil([&] { return screen.findChild<QLabel*>(QStringLiteral("puzzleScore")) != nullptr; }));
        resultShot(screen, QStringLiteral("puzzle_result_%1").arg(s));
        QTest::mouseClick(named(screen, "changeDifficulty"), Qt::LeftButton);
        EXPECT_EQ(p.phase(), GamePhase::setup);
        settle(p);
    }
}

TEST_F(GamesTest, MemoryIsWonWithTabAndSpace) {
    for (const char* style : {"default", "dark"}) {
        setTheme(style);
        const QString s = QString::fromLatin1(style);
        MemoryGameScreen screen(*_context, 3);
        screen.provider().setMatchDelayMs(30);
        show(screen, 760, 900);
        MemoryGameProvider& m = screen.provider();
        ASSERT_TRUE(spinUntil([&] { return !m.isLoading() && card(screen, QStringLiteral("easy")); }));
        QTest::mouseClick(card(screen, QStringLiteral("easy")), Qt::LeftButton);
        shot(screen, QStringLiteral("memory_setup_%1").arg(s));
        QTest::mouseClick(named(screen, "startGame"), Qt::LeftButton);
        // press() counts its steps from card 0, so all twelve cards must exist and the first must
        // hold the focus before it is used.
        ASSERT_TRUE(spinUntil([&] { return screen.board() && screen.board()->count() == 12 && screen.board()->card(0)->hasFocus(); },
                              std::chrono::seconds(5)));
        MemoryGameBoard* board = screen.board();
        int at = 0;
        // Walks the focus to a card with Tab or Backtab and turns it with Space. "at" remembers
        // the focused index between calls: going from 0 to 2 takes two Tabs, and going back takes
        // two Backtabs. Each Tab must move by exactly one card, with matched cards still taking
        // part.
        const auto press = [&](int target) {
            while (at < target) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                ++at;
            }
            while (at > target) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
                --at;
            }
            // Catches any drift between the counted index and the real focus. The failure leaves
            // only the lambda, not the whole test.
            ASSERT_EQ(QApplication::focusWidget(), board->card(target));
            QTest::keyClick(board->card(target), Qt::Key_Space);
        };
        // One miss first, then every pair.
        int other = 1;
        while (m.cards()[size_t(other)].pairId == m.cards()[0].pairId) ++other;
        press(0);
        press(other);
        // The second flip puts the phase in matchCheck, so seeing "playing" again means the check
        // has run and the next card can be turned.
        ASSERT_TRUE(spinUntil([&] { return m.phase() == GamePhase::playing; }));
        EXPECT_EQ(m.errors(), 1);
        std::vector<bool> done(12, false);
        for (int i = 0; i < 12; ++i) {
            if (done[size_t(i)]) continue;
            // Earlier cards are already matched or marked as done, so the partner of an unmarked
            // card always lies after it and the search cannot run off the end.
            int j = i + 1;
            while (m.cards()[size_t(j)].pairId != m.cards()[size_t(i)].pairId) ++j;
            done[size_t(i)] = done[size_t(j)] = true;
            press(i);
            // True once the first card of the fourth pair has been turned, so the picture shows
            // three matched pairs and one more open card.
            if (m.matchedPairs() == 3) shot(screen, QStringLiteral("memory_playing_%1").arg(s));
            press(j);
            // Waits for the check to end rather than for "playing", because the last pair leads to
            // "complete" instead.
            ASSERT_TRUE(spinUntil([&] { return m.phase() != GamePhase::matchCheck; }));
        }
        EXPECT_EQ(m.phase(), GamePhase::complete);
        EXPECT_EQ(m.matchedPairs(), 6);
        waitScore(m);
        EXPECT_EQ(m.lastScore()->errors, 1);
        ASSERT_TRUE(spinUntil([&] { return screen.findChild<QWidget*>(QStringLiteral("scoreCard")) != nullptr; }));
        resultShot(screen, QStringLiteral("memory_result_%1").arg(s));
        QTest::mouseClick(named(screen, "changeDifficulty"), Qt::LeftButton);
        EXPECT_EQ(m.phase(), GamePhase::setup);
        EXPECT_TRUE(spinUntil([&] { return screen.findChild<QLabel*>(QStringLiteral("tierBest")) != nullptr; }));
    }
}

TEST_F(GamesTest, TheLeaderboardSheetFiltersByDifficulty) {
    MemoryGameProvider& m = games().memory;
    GamesBackend& core = _backend->backends().games();
    test_support::waitFor(core.finishMemoryGame(QStringLiteral("easy"), 1, 6, 20));
    test_support::waitFor(core.finishMemoryGame(QStringLiteral("medium"), 0, 8, 30));
    test_support::waitFor(core.finishMemoryGame(QStringLiteral("easy"), 4, 6, 50));
    // Both lists are loaded into the holder before the sheet is built, since the sheet gets its
    // rows from the holder.
    test_support::waitFor(m.loadTopScores());
    test_support::waitFor(m.loadNetworkLeaderboard());
    // The language is fixed to English, so the row texts compared below do not depend on the
    // machine's settings.
    GameLeaderboardSheet sheet(m, GameLeaderboardSheet::Game::memory,
                               TranslationService::lookupFor([] { return language_constants::LocaleTag(QStringLiteral("en")); }));
    sheet.resize(520, 560);
    sheet.show();
    EXPECT_EQ(sheet.filterChips(), (QStringList{"filter_all", "easy", "medium"}));
    EXPECT_EQ(sheet.ownRows(), 3);
    sheet.setDifficultyFilter(QStringLiteral("easy"));
    ASSERT_EQ(sheet.ownRows(), 2);
    EXPECT_TRUE(sheet.ownRowText(0).startsWith("1|"));  // numbered in the shown list
    EXPECT_TRUE(sheet.ownRowText(1).startsWith("2|"));
    // The easy game with four errors comes second, behind the one with a single error and a
    // shorter time.
    EXPECT_TRUE(sheet.ownRowText(1).endsWith(" - 4 err."));
    // The difficulty filter carries over from one tab to the other: "easy" was set on the first
    // tab and still applies on this one.
    sheet.setCurrentTab(1);
    EXPECT_EQ(sheet.networkRows(), 0);  // the own line is its best game, a medium one
    sheet.setDifficultyFilter(std::nullopt);
    ASSERT_EQ(sheet.networkRows(), 1);
    // The single network line is the medium game played without errors, and 770 is the score the
    // core gives it. A change to the scoring rules has to be reflected here.
    EXPECT_TRUE(sheet.networkRowText(0).endsWith("|770"));
    shot(sheet, QStringLiteral("memory_leaderboard_sheet"));
}

}  // namespace

// ---- A leaderboard shared between two libraries

namespace {

TEST_F(GamesTest, TheNetworkLeaderboardGathersTheConnectedLibrariesBestScores) {
    test_support::OtherLibrary bob(QStringLiteral("Bob's books"), QStringLiteral("7d1f3a52-9a8e-4c1b-9d0e-2b6f3c4d5e6f"));
    {
        auto db = bob.runtime().database();
        // The inner block closes the session and the store before the other library is asked to
        // answer any requests.
        core::DbSession session = db->session();
        core::GamesStore store(session, [] { return std::string("2026-03-05T10:00:00Z"); });
        store.hangmanFinish("b1:title", "hard", 20, 0, 0, true);
    }
    // This library signs its requests with its own identity.
    test_support::waitFor(core_api::initIdentityFfi(QStringLiteral("3b9e2c11-4f5a-4d6b-8c7d-1e2f3a4b5c6d")));
    PeerIdentity invited;
    invited.inviteSecret = bob.inviteSecret();
    test_support::waitFor(_backend->backends().peers().connectPeer(bob.name(), bob.url(), invited));

    HangmanProvider& h = games().hangman;
    h.subscribeToLeaderboardPush();
    // The minimum spinner time drops to 10 ms because this test awaits several refreshes and does
    // not look at the spinner.
    h.setTimings({.refreshSettleMs = 5, .refreshLimitMs = 15000, .refreshMinBusyMs = 10});
    // Bob has not chosen to share its scores: nothing of it here.
    test_support::waitFor(h.refreshNetworkLeaderboard());
    EXPECT_TRUE(h.networkScores().empty());

    ASSERT_EQ(bob.send("PUT", QStringLiteral("/api/profile"),
                       QJsonObject{{QStringLiteral("enabled_modules"), QJsonArray{QStringLiteral("share_gamification_stats")}}})
                  .statusCode,
              200);
    // A stranger's request is refused even then.
    EXPECT_EQ(test_support::callLibrary(bob.url(), "GET", QStringLiteral("/api/games/hangman/best")).statusCode, 403);

    EXPECT_EQ(bob.send("GET", QStringLiteral("/api/games/hangman/best")).statusCode, 200);  // its owner reads it
    test_support::waitFor(h.refreshNetworkLeaderboard());
    ASSERT_EQ(h.networkScores().size(), 1u);
    EXPECT_EQ(h.networkScores()[0].libraryName, bob.name());
    EXPECT_EQ(h.networkScores()[0].difficulty, "hard");
    EXPECT_FALSE(h.networkScores()[0].isSelf);
    // Bob's score was written directly to its store, so a positive value here has come all the way
    // through the network refresh.
    EXPECT_GT(h.networkScores()[0].score, 0);

    // An own game: the own line joins, both in the core's best-first order.
    h.selectDifficulty(QStringLiteral("easy"));
    test_support::waitFor(h.startGame());
    for (const HangmanChar& c : std::vector<HangmanChar>(h.chars()))
        if (c.isLetter) h.guessChar(c.normalized);
    waitScore(h);
    // No refresh is requested after the game. The push subscribed to above has to add the own line
    // beside Bob's.
    ASSERT_TRUE(spinUntil([&] { return h.networkScores().size() == 2; }));
    // Only the order is checked, not who leads, because the own score depends on which word was
    // dealt.
    EXPECT_GE(h.networkScores()[0].score, h.networkScores()[1].score);
    EXPECT_EQ(std::count_if(h.networkScores().begin(), h.networkScores().end(), [](const auto& e) { return e.isSelf; }), 1);

    // Bob stops sharing: its line goes at the next refresh.
    ASSERT_EQ(bob.send("PUT", QStringLiteral("/api/profile"), QJsonObject{{QStringLiteral("enabled_modules"), QJsonArray{}}}).statusCode, 200);
    // The refresh must replace the kept lines and not merely add to them, so Bob's old score
    // disappears while the own line stays.
    test_support::waitFor(h.refreshNetworkLeaderboard());
    ASSERT_EQ(h.networkScores().size(), 1u);
    EXPECT_TRUE(h.networkScores()[0].isSelf);
}

}  // namespace
