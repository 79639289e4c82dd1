/*
 * Fills the shared game frame with three games: each deals through the backend, copies the answer
 * into its own fields and applies game_rules to the player's moves. A deal is taken over only if
 * the holder still exists and its token is still the current one. Moves count only in the playing
 * phase, and the move that ends a game spawns finishGame, which calls back into finishOnCore with
 * the counters gathered so far. Backend errors are not caught here; they pass through the
 * coroutines to the GameHolder methods that await them.
 */
#include "state/game_providers.h"

#include <QPointer>
#include <QTimer>

#include "backends/games_backend.h"
#include "platform/preferences_store.h"
#include "utils/guarded_zone.h"

namespace game_providers {

// Read in afterDifficultiesLoaded and written in setVisualMode; under a changed key, modes stored
// earlier would no longer be found.
const QString kVisualModeKey = QStringLiteral("hangmanVisualMode");

// A template, so it takes whatever container of lines a game's backend call returns, as long as it
// has size() and its elements fit GameLeaderboardEntry::fromCore.
template <typename Lines>
std::vector<GameLeaderboardEntry> entriesOf(const Lines& lines) {
    std::vector<GameLeaderboardEntry> out;
    out.reserve(lines.size());
    for (const auto& line : lines) out.push_back(GameLeaderboardEntry::fromCore(line));
    return out;
}

// The element type picks the GameScore::fromCore overload, so the three games share this one loop.
template <typename Scores>
std::vector<GameScore> scoresOf(const Scores& scores) {
    std::vector<GameScore> out;
    out.reserve(scores.size());
    for (const auto& s : scores) out.push_back(GameScore::fromCore(s));
    return out;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace game_providers

using game_providers::entriesOf;
using game_providers::scoresOf;

// ---- Hangman

HangmanProvider::HangmanProvider(GamesBackend& games, PreferencesStore& prefs, QObject* parent)
    : GameHolder(games, parent), _prefs(prefs) {}

// The match is exact and case-sensitive: "books" gives books, while "Books" falls back to classic.
// The value is dereferenced only after the test that there is one.
HangmanVisualMode HangmanProvider::readVisualMode(const std::optional<QString>& stored) {
    return stored && *stored == QLatin1String("books") ? HangmanVisualMode::books : HangmanVisualMode::classic;
}

QCoro::Task<QStringList> HangmanProvider::fetchDifficulties() { co_return co_await games().getHangmanDifficulties(); }

// Runs inside loadDifficulties, before its closing notify(), so listeners hear of the stored mode
// together with the difficulties.
void HangmanProvider::afterDifficultiesLoaded() { _visualMode = readVisualMode(_prefs.getString(game_providers::kVisualModeKey)); }

QCoro::Task<> HangmanProvider::dealGame(QString difficulty, quint64 token) {
    QPointer<HangmanProvider> self(this);
    // A copy handed to the request, so the list it was given stays the same however long the wait
    // lasts.
    const QStringList played = _playedWordIds;
    const corewire::CoreHangmanSetup s = co_await games().setupHangman(difficulty, played);
    if (!self || token != gameToken()) co_return;
    using game_providers::q;
    _wordId = q(s.wordId);
    // The list grows with every deal taken over and goes to the core with the next setup.
    // clearGame leaves it alone, so it spans games.
    _playedWordIds.append(_wordId);
    _answer = q(s.answer);
    _hint = q(s.hint);
    _coverUrl = s.coverUrl ? std::optional<QString>(q(*s.coverUrl)) : std::nullopt;
    _maxErrors = s.maxErrors;
    _chars.clear();
    for (const corewire::CoreHangmanChar& c : s.chars)
        _chars.push_back({.ch = q(c.character), .normalized = q(c.normalized), .revealed = c.revealed, .isLetter = c.isLetter});
    // Replaces the whole hint state: members not named take their defaults, so the last game's
    // used hints don't carry over. hasCover needs _coverUrl, which must be set by now.
    _hints = {.maxHints = s.maxHints, .hasCover = _coverUrl.has_value()};
    _errors = 0;
    _guessedLetters.clear();
    _won = false;
}

// Reads the fields as they stand when the game ends. finishGame has stopped the clock by then, so
// elapsedSeconds() is the final time.
QCoro::Task<GameScore> HangmanProvider::finishOnCore(QString difficulty) {
    const corewire::CoreHangmanScore s =
        co_await games().finishHangman(_wordId, difficulty, _errors, _hints.hintsUsed, _won, elapsedSeconds());
    co_return GameScore::fromCore(s);
}

QCoro::Task<std::vector<GameScore>> HangmanProvider::fetchTopScores() {
    const auto top = co_await games().getHangmanTopScores();
    co_return scoresOf(top);
}

QCoro::Task<std::vector<GameLeaderboardEntry>> HangmanProvider::fetchLeaderboard() {
    const auto lines = co_await games().getHangmanLeaderboard();
    co_return entriesOf(lines);
}

QCoro::Task<std::vector<GameLeaderboardEntry>> HangmanProvider::refreshOnCore() {
    const auto lines = co_await games().refreshHangmanLeaderboard();
    co_return entriesOf(lines);
}

QCoro::Task<> HangmanProvider::resetOnCore() { co_await games().resetHangmanScores(); }

// Return to setup and play again clear the same things. Word, answer, hint text and limits stay
// until the next deal overwrites them.
void HangmanProvider::clearGame(bool) {
    _chars.clear();
    _guessedLetters.clear();
    _errors = 0;
    _hints.hintsUsed = 0;
    _hints.textHintShown = _hints.coverHintShown = false;
    _won = false;
}

// Nothing else in this class counts wrong guesses during play; that is left to game_rules::guess.
// An ignored guess ends here without a notification.
void HangmanProvider::guessChar(const QString& character) {
    if (phase() != GamePhase::playing) return;
    const game_rules::GuessResult r = game_rules::guess(_chars, _guessedLetters, _errors, _maxErrors, character);
    if (r.ignored) return;
    if (r.won || r.lost) {
        // Must be set before finishGame is started: a QCoro task runs at once up to its first
        // suspension, and finishOnCore reads _won on that stretch. finishGame notifies, so this
        // path doesn't.
        _won = r.won;
        zone::spawn(finishGame());
        return;
    }
    notify();
}

void HangmanProvider::useHint() {
    // With maxHints 2 the third call stops here, as hintsUsed is 2 by then; with 0 no hint is ever
    // given.
    if (phase() != GamePhase::playing || _hints.hintsUsed >= _hints.maxHints) return;
    game_rules::takeHint(_hints);
    notify();
}

void HangmanProvider::setVisualMode(HangmanVisualMode mode) {
    _visualMode = mode;
    // The two words must match what readVisualMode accepts, or the choice is lost at the next
    // load.
    _prefs.setString(game_providers::kVisualModeKey, mode == HangmanVisualMode::books ? QStringLiteral("books") : QStringLiteral("classic"));
    notify();
}

// ---- Memory

MemoryGameProvider::MemoryGameProvider(GamesBackend& games, QObject* parent) : GameHolder(games, parent) {}

QCoro::Task<QStringList> MemoryGameProvider::fetchDifficulties() { co_return co_await games().getMemoryDifficulties(); }

QCoro::Task<> MemoryGameProvider::dealGame(QString difficulty, quint64 token) {
    QPointer<MemoryGameProvider> self(this);
    const std::vector<corewire::CoreMemoryCard> dealt = co_await games().setupMemoryGame(difficulty);
    if (!self || token != gameToken()) co_return;
    using game_providers::q;
    _cards.clear();
    for (const corewire::CoreMemoryCard& c : dealt) _cards.push_back({.pairId = q(c.pairId), .title = q(c.title), .coverUrl = q(c.coverUrl)});
    // Two cards make a pair, so 16 cards give 8. checkMatch ends the game against this number.
    _totalPairs = static_cast<int>(_cards.size() / 2);
    _matchedPairs = 0;
    _errors = 0;
    _firstIndex.reset();
    _secondIndex.reset();
}

QCoro::Task<GameScore> MemoryGameProvider::finishOnCore(QString difficulty) {
    const corewire::CoreMemoryScore s = co_await games().finishMemoryGame(difficulty, _errors, _totalPairs, elapsedSeconds());
    co_return GameScore::fromCore(s);
}

QCoro::Task<std::vector<GameScore>> MemoryGameProvider::fetchTopScores() {
    const auto top = co_await games().getMemoryTopScores();
    co_return scoresOf(top);
}

QCoro::Task<std::vector<GameLeaderboardEntry>> MemoryGameProvider::fetchLeaderboard() {
    const auto lines = co_await games().getMemoryLeaderboard();
    co_return entriesOf(lines);
}

QCoro::Task<std::vector<GameLeaderboardEntry>> MemoryGameProvider::refreshOnCore() {
    const auto lines = co_await games().refreshMemoryLeaderboard();
    co_return entriesOf(lines);
}

QCoro::Task<> MemoryGameProvider::resetOnCore() { co_await games().resetMemoryScores(); }

// Before playing again the pair total stays, and the new deal overwrites it; a return to setup
// sets it to 0.
void MemoryGameProvider::clearGame(bool again) {
    _cards.clear();
    _firstIndex.reset();
    _secondIndex.reset();
    _matchedPairs = 0;
    _errors = 0;
    if (!again) _totalPairs = 0;
}

// finishGame calls this before its notify(), so listeners that see the complete phase find no card
// still picked.
void MemoryGameProvider::onFinishStarted() {
    _firstIndex.reset();
    _secondIndex.reset();
}

void MemoryGameProvider::flipCard(int index) {
    if (phase() != GamePhase::playing) return;
    const game_rules::FlipResult r = game_rules::flip(_cards, _firstIndex, _secondIndex, index);
    if (r == game_rules::FlipResult::ignored) return;
    if (r == game_rules::FlipResult::second) {
        // Leaving the playing phase blocks a third flip until checkMatch sets it back.
        setPhase(GamePhase::matchCheck);
        // The check belongs to this game: one left or replaced within the delay never sees it.
        const quint64 token = gameToken();
        // With this as context object, Qt drops the call if the holder is destroyed within the
        // delay.
        QTimer::singleShot(_matchDelayMs, this, [this, token] { checkMatch(token); });
    }
    notify();
}

void MemoryGameProvider::checkMatch(quint64 token) {
    if (token != gameToken() || !_firstIndex || !_secondIndex) return;
    const game_rules::MatchResult r = game_rules::checkMatch(_cards, _firstIndex, _secondIndex);
    if (r == game_rules::MatchResult::matched) {
        ++_matchedPairs;
        // With 8 pairs the eighth match ends the game. It returns early so the phase goes from
        // matchCheck straight to complete, never back to playing; onFinishStarted clears the two
        // picks.
        if (_matchedPairs >= _totalPairs) {
            zone::spawn(finishGame());
            return;
        }
    } else if (r == game_rules::MatchResult::mismatched) {
        // Only a mismatch costs an error; every outcome but the last match then clears both picks
        // and lets play go on.
        ++_errors;
    }
    _firstIndex.reset();
    _secondIndex.reset();
    setPhase(GamePhase::playing);
    notify();
}

// ---- Sliding puzzle

SlidingPuzzleProvider::SlidingPuzzleProvider(GamesBackend& games, QObject* parent) : GameHolder(games, parent) {}

QCoro::Task<QStringList> SlidingPuzzleProvider::fetchDifficulties() { co_return co_await games().getPuzzleDifficulties(); }

QCoro::Task<> SlidingPuzzleProvider::dealGame(QString difficulty, quint64 token) {
    QPointer<SlidingPuzzleProvider> self(this);
    const corewire::CorePuzzleBoard dealt = co_await games().setupPuzzle(difficulty);
    if (!self || token != gameToken()) co_return;
    PuzzleBoard b;
    b.title = game_providers::q(dealt.title);
    b.coverUrl = game_providers::q(dealt.coverUrl);
    b.gridSize = dealt.gridSize;
    b.tiles.assign(dealt.tiles.begin(), dealt.tiles.end());
    b.emptyIndex = static_cast<int>(dealt.emptyIndex);
    b.parMoves = static_cast<int>(dealt.parMoves);
    // Slides work on this copy, while _board keeps the tiles as dealt. The fields must be taken
    // from b before it is moved away below.
    _tiles = b.tiles;
    _emptyIndex = b.emptyIndex;
    _gridSize = b.gridSize;
    _parMoves = b.parMoves;
    _moves = 0;
    _board = std::move(b);
}

QCoro::Task<GameScore> SlidingPuzzleProvider::finishOnCore(QString difficulty) {
    const corewire::CorePuzzleScore s = co_await games().finishPuzzle(difficulty, _gridSize, _moves, _parMoves, elapsedSeconds());
    co_return GameScore::fromCore(s);
}

QCoro::Task<std::vector<GameScore>> SlidingPuzzleProvider::fetchTopScores() {
    const auto top = co_await games().getPuzzleTopScores();
    co_return scoresOf(top);
}

QCoro::Task<std::vector<GameLeaderboardEntry>> SlidingPuzzleProvider::fetchLeaderboard() {
    const auto lines = co_await games().getPuzzleLeaderboard();
    co_return entriesOf(lines);
}

QCoro::Task<std::vector<GameLeaderboardEntry>> SlidingPuzzleProvider::refreshOnCore() {
    const auto lines = co_await games().refreshPuzzleLeaderboard();
    co_return entriesOf(lines);
}

QCoro::Task<> SlidingPuzzleProvider::resetOnCore() { co_await games().resetPuzzleScores(); }

// Grid size and par keep their last values until the next deal; only the board, the tiles, the
// empty cell and the move count are reset.
void SlidingPuzzleProvider::clearGame(bool) {
    _board.reset();
    _tiles.clear();
    _emptyIndex = 0;
    _moves = 0;
}

// Returns whether a tile moved. A refused slide counts no move and notifies nobody. The last slide
// is announced before finishGame starts, so listeners see it while the phase is still playing.
bool SlidingPuzzleProvider::moveTile(int index) {
    if (phase() != GamePhase::playing) return false;
    if (!game_rules::slide(_tiles, _emptyIndex, _gridSize, index)) return false;
    ++_moves;
    notify();
    if (game_rules::solved(_tiles)) zone::spawn(finishGame());
    return true;
}

bool SlidingPuzzleProvider::moveByArrow(game_rules::Direction d) {
    // Without a target, && stops before moveTile and the key press counts no move. Otherwise the
    // arrow takes the same path as a direct move, phase check included.
    const std::optional<int> target = game_rules::arrowTarget(d, _emptyIndex, _gridSize);
    return target && moveTile(*target);
}
