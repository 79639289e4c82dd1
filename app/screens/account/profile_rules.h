#pragma once

// What the profile page derives without widgets: the status kept across the page's instances
// for a minute, the statistics cards' definitions, order and moves, and the yearly goal's
// figures (the statistics views' own rule).

#include <chrono>
#include <functional>
#include <optional>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "corewire/records/core_gamification.h"
#include "models/library_statistics.h"
#include "screens/statistics/statistics_rules.h"

// The last status any profile page fetched, for the whole run: a page opened again within 60 s
// shows it at once and fetches a fresh one behind it.
class ProfileCache final {
public:
    using Clock = std::function<QDateTime()>;
    static constexpr std::chrono::seconds kLifetime{60};

    static void set(const corewire::CoreGamificationStatus& status);
    // None once 60 s (exactly included) have passed since the last set.
    static std::optional<corewire::CoreGamificationStatus> get();
    static void clear();
    // Test seam: the current local time by default.
    static void setClock(Clock clock);
};

namespace profile_rules {

// Known ids, in definition order.
inline const QStringList kStatCardIds{"total_books", "books_read", "books_lent", "books_this_year", "total_revenue",
                                      "sales_count"};
inline const QStringList kDefaultStatCardOrder{"total_books", "books_read", "books_lent", "books_this_year"};
inline const QStringList kSalesCardIds{"total_revenue", "sales_count"};

struct StatCardDef {
    QString id;
    QString icon;
    QString value;
    QString labelKey;
    QColor colour;
};

// The cards defined now: the four of the status, then the two sales cards when selling is on
// and the sales figures came.
QList<StatCardDef> statCards(const corewire::CoreGamificationStatus& status, const std::optional<SalesFigures>& sales,
                             bool commerceEnabled);
// `order` without hidden ids and without ids not defined now.
QStringList visibleCards(const QStringList& order, const QStringList& hidden, const QList<StatCardDef>& defined);
// `order` without ids not defined now (hidden ones stay).
QStringList editList(const QStringList& order, const QList<StatCardDef>& defined);
// Drags the edit list's row `from` to the gap `slot` (counted before the move; the list's
// length is below the last row). Ids outside the edit list keep their neighbours.
void moveCard(QStringList& order, const QStringList& edit, int from, int slot);
// The order a reset gives.
QStringList resetOrder(bool haveSales);
// Adds the sales ids that are missing, at the end.
void appendSalesCards(QStringList& order);

// The goal card's figures: a missing goal is 12.
struct GoalCard {
    int goal = 12;
    int read = 0;
    statistics_rules::GoalFigures figures;
};
GoalCard goalCard(const std::optional<corewire::CoreGamificationStatus>& status);
// The dialog's first value: the goal when at least 1, else 12.
int dialogStartValue(int goal);

}  // namespace profile_rules
