#pragma once

// What the three game screens share: the app bar (back, title, the trophy that opens the
// leaderboard), the body chosen by the holder's state (loading, error, setup, playing, result),
// the start-up calls (reset a stale result, load the difficulties), the back action, and the
// new achievements popping up after a game, 500 ms apart. A screen builds its views; the frame
// rebuilds a view only when what it shows changes shape, and otherwise lets it update in place
// (the one-second clock).

#include <QPointer>
#include <QString>
#include <QWidget>

#include "utils/translation_lookup.h"

class AppContext;
class GameHolder;
class QLabel;
class QVBoxLayout;
class ShellAppBarSlot;
class ShellNavigator;
class ThemeProvider;

class GameScreenFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GameScreenFrame)

public:
    enum class View { loading, error, setup, playing, complete };

    View view() const { return _view; }
    QWidget* body() const { return _body; }
    // The app bar's back action.
    void onBackPressed();
    void showLeaderboard();
    const TranslateFn& translate() const { return _tr; }

protected:
    struct Setup {
        QString path;          // "/hangman"
        QString titleKey;      // app bar title
        QString trophyKey;     // tooltip of the trophy button
        bool clockInBar = false;
        bool loadTopScoresAtStart = false;
        bool allowLoadingView = true;
    };
    GameScreenFrame(AppContext& context, GameHolder& holder, Setup setup, QWidget* parent);
    ~GameScreenFrame() override;

    // Called once the derived screen is complete: builds the first body and schedules the start.
    void start();
    virtual QWidget* buildView(View view) = 0;
    // What a rebuild depends on besides the view itself (the selected difficulty, the score).
    virtual QString shapeKey() const { return {}; }
    // The live parts of the current view, after any change of the holder.
    virtual void updateView() {}
    virtual QWidget* buildLeaderboardSheet();
    // The control that takes the keyboard focus when a view is built (the board in play).
    virtual QWidget* focusTarget() const { return nullptr; }

    AppContext& context() { return _context; }
    GameHolder& holder() { return _holder; }
    QString words(const char* key) const;
    void rebuild();

    void showEvent(QShowEvent* event) override;

private:
    void onHolderChanged();
    View currentView() const;
    void popAchievements();

    AppContext& _context;
    GameHolder& _holder;
    Setup _setup;
    TranslateFn _tr;
    QVBoxLayout* _outer = nullptr;
    ShellAppBarSlot* _appBar = nullptr;
    QPointer<QLabel> _clock;
    QWidget* _body = nullptr;
    View _view = View::loading;
    QString _shape;
    bool _built = false;
    bool _achievementsShown = false;
};
