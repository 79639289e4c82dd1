#pragma once

// How this library ranks among the libraries of its network in four domains: one tab a domain,
// at most six ranked rows each with the library's own row marked, a filter by minimum level,
// the age of the data and a refresh button. The card ranks and fetches nothing: its host hands
// it the entries of each domain in rank order and refreshes them.

#include <functional>
#include <optional>

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QWidget>

#include "models/gamification_status.h"
#include "utils/translation_lookup.h"

class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;
class QScrollArea;

namespace corewire {
struct CoreLeaderboardEntry;
struct CoreLeaderboardResponse;
}  // namespace corewire

using LeaderboardByDomain = QHash<QString, QList<LeaderboardEntry>>;

namespace network_leaderboard {

// The domain keys in tab order.
const QStringList& domainKeys();
// The entries of each domain of a leaderboard answer; the own entry named `ownName`.
LeaderboardByDomain entriesOf(const corewire::CoreLeaderboardResponse& response, const QString& ownName);

QString levelName(int level, const TranslateFn& translate);
QColor levelColor(int level);
// Rows of the longest domain (at most 6) × 56 + 56, kept between 100 and 396.
int tabHeight(const LeaderboardByDomain& entries);
// Two different levels among all entries.
bool hasMultipleLevels(const LeaderboardByDomain& entries);
// The distinct levels of 1 or more, ascending: one filter chip each.
QList<int> filterLevels(const LeaderboardByDomain& entries);
QList<LeaderboardEntry> filtered(const QList<LeaderboardEntry>& entries, int minLevel);
// "synced_just_now", "synced_minutes_ago", "synced_hours_ago" or "synced_days_ago" with the
// count; a text that is no date and time comes back unchanged.
QString formatStaleness(const QString& text, const QDateTime& now, const TranslateFn& translate);

}  // namespace network_leaderboard

class NetworkLeaderboardCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkLeaderboardCard)

public:
    struct Options {
        TranslateFn translate;
        // Asks the host to fetch the leaderboard again; the card does not wait for it.
        std::function<void()> onRefresh;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        // How long the refresh button shows its progress ring.
        int refreshingMs = 500;
    };

    explicit NetworkLeaderboardCard(Options options, QWidget* parent = nullptr);

    // New data from the host; the level filter and the chosen tab stay.
    void setData(LeaderboardByDomain entriesByDomain, std::optional<QString> lastRefreshed);

    bool refreshing() const { return _refreshing; }
    int minLevel() const { return _minLevel; }
    void setMinLevel(int level);
    QTabBar* tabs() const { return _tabs; }
    QToolButton* refreshButton() const { return _refresh; }
    QLabel* stalenessLabel() const { return _staleness; }
    QWidget* filterRow() const;
    QStackedWidget* pages() const { return _pages; }
    // The filter chips' labels in order, and a tap on chip `index` ("filter_all" first).
    QStringList filterChipLabels() const;
    void tapFilterChip(int index);
    // The rows shown on the page of domain `index`: rank text ("#4"; "" for a trophy) and name.
    QList<QPair<QString, QString>> shownRows(int index) const;
    // The page's empty text, when it shows one.
    std::optional<QString> emptyText(int index) const;

    void handleRefresh();

private:
    void rebuild();
    void rebuildFilters();
    QWidget* buildDomainPage(int index);
    QWidget* buildRankRow(int rank, const LeaderboardEntry& entry, QWidget* parent);

    Options _options;
    LeaderboardByDomain _entries;
    std::optional<QString> _lastRefreshed;
    bool _refreshing = false;
    int _minLevel = 0;
    QLabel* _staleness = nullptr;
    QToolButton* _refresh = nullptr;
    QWidget* _spinner = nullptr;
    QTabBar* _tabs = nullptr;
    QScrollArea* _filterScroll = nullptr;
    QWidget* _filterStrip = nullptr;
    QHBoxLayout* _filterLayout = nullptr;
    QList<int> _chipLevels;
    QStackedWidget* _pages = nullptr;
};
