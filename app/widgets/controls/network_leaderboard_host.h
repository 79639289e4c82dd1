#pragma once

// Where a screen gets the network leaderboard card: it fetches the leaderboard (a fresh one
// when the core can make it, else the last one), names the library's own lines with the
// library's own name, and shows the card only while network gamification is on and once an
// answer came. The card's refresh runs the fetch again.

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class GamesBackend;
class NetworkLeaderboardCard;
class ThemeProvider;

class NetworkLeaderboardHost final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkLeaderboardHost)

public:
    NetworkLeaderboardHost(GamesBackend& games, ThemeProvider& settings, TranslateFn translate, QWidget* parent = nullptr);

    NetworkLeaderboardCard* card() const { return _card; }
    bool loaded() const { return _loaded; }
    int runningTasks() const { return _running; }

    QCoro::Task<> refresh();

private:
    GamesBackend& _games;
    ThemeProvider& _settings;
    NetworkLeaderboardCard* _card = nullptr;
    bool _loaded = false;
    int _running = 0;
};
