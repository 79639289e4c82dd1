#pragma once

// A game's leaderboard sheet: the library's own top scores and the network leaderboard in two
// tabs, difficulty filters when the lists hold more than one difficulty, a manual refresh with
// its time limit, and the reset of the game's scores. The three games differ only in their keys
// and in the details of a row (Keys).

#include <optional>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "utils/translation_lookup.h"

class GameHolder;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QTabBar;
class QHBoxLayout;
class QToolButton;

class GameLeaderboardSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GameLeaderboardSheet)

public:
    enum class Game { hangman, memory, puzzle };
    struct Keys {
        QString title, myTab, networkTab, refreshing, emptyNetwork, emptyOwn, difficultyPrefix;
        QStringList filters;
    };
    static Keys keysFor(Game game);

    GameLeaderboardSheet(GameHolder& holder, Game game, TranslateFn translate, QWidget* parent = nullptr);

    const std::optional<QString>& difficultyFilter() const { return _filter; }
    void setDifficultyFilter(const std::optional<QString>& filter);
    // The filter chips shown now ("filter_all" first), empty when there is no row.
    QStringList filterChips() const;
    int currentTab() const;
    void setCurrentTab(int tab);
    int ownRows() const;
    int networkRows() const;
    QString ownRowText(int row) const;
    QString networkRowText(int row) const;
    bool refreshRunning() const;
    void refresh();
    void confirmReset();
    // Date of a played-at text: "yMMMd" of the locale, or the first ten characters (puzzle).
    static QString formatDate(const QString& playedAt, Game game, const QLocale& locale);

private:
    void rebuild();
    void rebuildFilters();

    GameHolder& _holder;
    Game _game;
    Keys _keys;
    TranslateFn _tr;
    std::optional<QString> _filter;
    QToolButton* _refresh = nullptr;
    QLabel* _spinner = nullptr;
    QTabBar* _tabs = nullptr;
    QWidget* _filterRow = nullptr;
    QHBoxLayout* _filterLayout = nullptr;
    QStringList _chipNames;
    QStackedWidget* _pages = nullptr;
    QStackedWidget* _ownStack = nullptr;
    QStackedWidget* _netStack = nullptr;
    QLabel* _netEmpty = nullptr;
    QListView* _ownList = nullptr;
    QListView* _netList = nullptr;
    QStandardItemModel* _ownModel = nullptr;
    QStandardItemModel* _netModel = nullptr;
};
