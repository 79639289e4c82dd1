/*
 * Keeps a game page in step with its holder: once the first body exists, each change signal either
 * swaps it for a newly built one or refreshes it in place, depending on whether the view or the
 * shape key differs from the stored one. A derived screen constructs the frame and then calls
 * start(), because building a body goes through virtual functions that cannot reach the derived
 * class from the base constructor. The context and the holder are held by reference and must
 * outlive the frame.
 */
#include "screens/games/game_screen_frame.h"

#include <algorithm>

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "screens/games/game_leaderboard_sheet.h"
#include "screens/games/games_look.h"
#include "services/translation_service.h"
#include "state/app_context.h"
#include "state/game_holder.h"
#include "state/theme_provider.h"
#include "theme/style_sheets.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/messages/celebration_overlays.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/shell/tomekin_app_bar.h"

GameScreenFrame::GameScreenFrame(AppContext& context, GameHolder& holder, Setup setup, QWidget* parent)
    : QWidget(parent), _context(context), _holder(holder), _setup(std::move(setup)) {
    const ThemeProvider* settings = &context.settings();
    _tr = TranslationService::lookupFor([settings] { return settings->locale(); });
    _outer = new QVBoxLayout(this);
    _outer->setContentsMargins(0, 0, 0, 0);
    _outer->setSpacing(0);
    _appBar = new ShellAppBarSlot(this, _outer, [this](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = _tr(_setup.titleKey);
        auto* back = games_look::iconButton(QStringLiteral("arrow_back"), _tr(QStringLiteral("back")), Qt::white, nullptr);
        back->setObjectName(QStringLiteral("gameBack"));
        connect(back, &QToolButton::clicked, this, &GameScreenFrame::onBackPressed);
        options.leading = back;
        options.automaticallyImplyLeading = false;
        if (_setup.clockInBar) {
            auto* clock = new QLabel();
            clock->setObjectName(QStringLiteral("gameClock"));
            QFont f = clock->font();
            f.setPixelSize(16);
            f.setWeight(QFont::DemiBold);
            f.setStyleHint(QFont::Monospace);
            clock->setFont(f);
            clock->setStyleSheet(style_sheets::inkOnClear(Qt::white));
            // The bar takes the label over, so it is tracked by a QPointer that turns null when
            // the label is destroyed; later uses test it first.
            _clock = clock;
            options.actions.append(clock);
        }
        auto* trophy = games_look::iconButton(QStringLiteral("emoji_events_outlined"), _tr(_setup.trophyKey), Qt::white, nullptr);
        trophy->setObjectName(QStringLiteral("gameTrophy"));
        connect(trophy, &QToolButton::clicked, this, &GameScreenFrame::showLeaderboard);
        options.actions.append(trophy);
        return options;
    });
    // Signals that come before start() are dropped by the _built test; the first body is built
    // from the holder's state at that time.
    connect(&_holder, &GameHolder::changed, this, &GameScreenFrame::onHolderChanged);
    _holder.subscribeToLeaderboardPush();
}

GameScreenFrame::~GameScreenFrame() = default;

QString GameScreenFrame::words(const char* key) const { return _tr(QString::fromLatin1(key)); }

void GameScreenFrame::start() {
    rebuild();
    QPointer<GameScreenFrame> self(this);
    // After the first frame: a result left from an earlier visit goes, the difficulties load.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        // Only a finished game is cleared; one still in play is left as it is when the page is
        // reopened.
        if (self->_holder.phase() == GamePhase::complete) self->_holder.resetToSetup();
        zone::spawn(self->_holder.loadDifficulties());
        if (self->_setup.loadTopScoresAtStart) zone::spawn(self->_holder.loadTopScores());
    });
}

GameScreenFrame::View GameScreenFrame::currentView() const {
    // The order matters: loading hides an error, and an error hides the phase. With
    // allowLoadingView off, a load during play still gives View::playing, so the board stays up.
    if (_holder.isLoading() && _setup.allowLoadingView) return View::loading;
    if (_holder.error()) return View::error;
    switch (_holder.phase()) {
    case GamePhase::setup: return View::setup;
    case GamePhase::playing:
    case GamePhase::matchCheck: return View::playing;
    case GamePhase::complete: return View::complete;
    }
    return View::setup;
}

void GameScreenFrame::rebuild() {
    _view = currentView();
    _shape = shapeKey();
    QWidget* next = buildView(_view);
    if (_body) {
        delete _outer->replaceWidget(_body, next);  // the old item is the caller's
        _body->hide();
        // Deleted later because a click inside the old body may be what led here, and its handler
        // must return first.
        _body->deleteLater();
    } else {
        _outer->addWidget(next, 1);
    }
    _body = next;
    next->show();
    _built = true;
    updateView();
    if (_clock) {
        // Visibility is settled only on a rebuild; the in-place path of onHolderChanged() just
        // rewrites the time.
        _clock->setVisible(_holder.phase() == GamePhase::playing || _holder.phase() == GamePhase::matchCheck);
        _clock->setText(_holder.formattedTime());
    }
}

void GameScreenFrame::onHolderChanged() {
    if (!_built) return;
    if (currentView() != _view || shapeKey() != _shape) {
        // Read before rebuild(), which hides the old body and so moves the focus. Afterwards the
        // frame itself takes the focus if the old body held it and the screen names no target.
        const bool hadFocus = _body && _body->isAncestorOf(focusWidget());
        rebuild();
        if (QWidget* target = focusTarget()) target->setFocus(Qt::OtherFocusReason);
        else if (hadFocus || !focusWidget()) setFocus(Qt::OtherFocusReason);
    } else {
        updateView();
        if (_clock) _clock->setText(_holder.formattedTime());
    }
    popAchievements();
}

void GameScreenFrame::popAchievements() {
    const GamePhase phase = _holder.phase();
    if (phase == GamePhase::complete && !_achievementsShown) {
        const QStringList ids = _holder.lastScore() ? _holder.lastScore()->newAchievements : QStringList();
        // Returns without setting the flag, so achievements that arrive with a later change in the
        // same complete phase still pop.
        if (ids.isEmpty()) return;
        _achievementsShown = true;
        QPointer<GameScreenFrame> self(this);
        for (int i = 0; i < ids.size(); ++i) {
            const QString name = _tr(QStringLiteral("achievement_") + ids[i]);
            // Three ids pop at 0, 500 and 1000 ms; a page that is hidden by then shows nothing.
            QTimer::singleShot(i * 500, this, [self, name] {
                if (self && self->isVisible()) celebrations::showAchievementPop(self, name, self->_tr);
            });
        }
    } else if (phase == GamePhase::setup || phase == GamePhase::playing) {
        _achievementsShown = false;
    }
}

void GameScreenFrame::onBackPressed() {
    // Only the setup phase leaves for the hub; in any other phase a press resets the holder and
    // reloads the difficulties while the page stays open.
    if (_holder.phase() == GamePhase::setup) {
        _context.shellNavigator().go(QStringLiteral("/games"));
        return;
    }
    _holder.resetToSetup();
    zone::spawn(_holder.loadDifficulties());
}

// Without an override the trophy only starts the two loads in showLeaderboard(), which then stops
// at the null sheet.
QWidget* GameScreenFrame::buildLeaderboardSheet() { return nullptr; }

void GameScreenFrame::showLeaderboard() {
    zone::spawn(_holder.loadTopScores());
    zone::spawn(_holder.loadNetworkLeaderboard());
    QWidget* sheet = buildLeaderboardSheet();
    if (!sheet) return;
    // The sheet opens at about two thirds of the window's height.
    if (QWidget* w = window()) sheet->setMinimumHeight(std::max(360, int(w->height() * 0.65)));
    ModalBottomSheet::open(this, sheet, games_look::surface(), 16);
}

void GameScreenFrame::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!focusWidget()) setFocus(Qt::OtherFocusReason);
}
