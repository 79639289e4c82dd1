/*
 * Holds the profile page's rules apart from its widgets: a status cache for the whole process, and
 * pure functions over lists of card ids. statCards says which cards exist now; visibleCards and
 * editList filter the stored order against that set, and moveCard turns a drag on the filtered
 * list into a change of the stored one. Set and get of the cache read the same clock, so an age is
 * measured on one time line.
 */
#include "screens/account/profile_rules.h"

#include <algorithm>

namespace profile_rules {

namespace {

struct CacheSlot {
    std::optional<corewire::CoreGamificationStatus> data;
    std::optional<QDateTime> stamp;
    ProfileCache::Clock clock;
};

// One slot for the process, created on first use; the cache methods and cacheNow all go through
// it.
CacheSlot& cacheSlot() {
    static CacheSlot slot;
    return slot;
}

QDateTime cacheNow() {
    const CacheSlot& s = cacheSlot();
    return s.clock ? s.clock() : QDateTime::currentDateTime();
}

// A linear search is enough here: at most six cards are defined.
bool defines(const QList<StatCardDef>& defined, const QString& id) {
    return std::any_of(defined.begin(), defined.end(), [&id](const StatCardDef& d) { return d.id == id; });
}

}  // namespace

QList<StatCardDef> statCards(const corewire::CoreGamificationStatus& status, const std::optional<SalesFigures>& sales,
                             bool commerceEnabled) {
    QList<StatCardDef> out{
        {"total_books", "book", QString::number(status.collector.current), "my_books", QColor::fromRgba(0xFF0EA5E9)},
        {"books_read", "check_circle", QString::number(status.config.totalBooksRead), "stat_read",
         QColor::fromRgba(0xFF10B981)},
        {"books_lent", "handshake", QString::number(status.lender.current), "stat_lent", QColor::fromRgba(0xFFEF4444)},
        {"books_this_year", "calendar_today", QString::number(status.config.readingGoalProgress), "books_finished_year",
         QColor::fromRgba(0xFFF97316)},
    };
    // Selling switched on is not enough: until the figures have arrived the two cards stay
    // undefined, and the filters below drop their ids.
    if (commerceEnabled && sales) {
        out.append({"total_revenue", "payments", QString::number(sales->totalRevenue, 'f', 2) + QStringLiteral(" €"),
                    "total_revenue", QColor::fromRgba(0xFF8B5CF6)});
        out.append({"sales_count", "receipt", QString::number(sales->salesCount), "sales_count",
                    QColor::fromRgba(0xFF06B6D4)});
    }
    return out;
}

QStringList visibleCards(const QStringList& order, const QStringList& hidden, const QList<StatCardDef>& defined) {
    QStringList out;
    // A repeated id counts once, at its first place.
    for (const QString& id : order)
        if (!hidden.contains(id) && defines(defined, id) && !out.contains(id)) out.append(id);
    return out;
}

QStringList editList(const QStringList& order, const QList<StatCardDef>& defined) {
    QStringList out;
    for (const QString& id : order)
        if (defines(defined, id) && !out.contains(id)) out.append(id);
    return out;
}

void moveCard(QStringList& order, const QStringList& edit, int from, int slot) {
    if (from < 0 || from >= edit.size() || slot < 0 || slot > edit.size()) return;
    // Both gaps that touch the row leave it where it is.
    if (slot == from || slot == from + 1) return;
    const QString id = edit.at(from);
    order.removeAll(id);
    if (slot == edit.size()) {
        order.append(id);
        return;
    }
    // The target is looked up after the removal, so no index needs shifting. With a, b, c, d,
    // moving row 0 to slot 2 leaves b, c, d; c is now at 1, giving b, a, c, d.
    const int before = static_cast<int>(order.indexOf(edit.at(slot)));
    order.insert(before < 0 ? order.size() : before, id);
}

QStringList resetOrder(bool haveSales) {
    QStringList order = kDefaultStatCardOrder;
    if (haveSales) order += kSalesCardIds;
    return order;
}

void appendSalesCards(QStringList& order) {
    // Ids already present keep their place, so repeated calls change nothing.
    for (const QString& id : kSalesCardIds)
        if (!order.contains(id)) order.append(id);
}

// Without a status the card keeps its defaults, 12 and 0; a stored goal is taken as it is.
GoalCard goalCard(const std::optional<corewire::CoreGamificationStatus>& status) {
    GoalCard card;
    if (status) {
        card.goal = status->config.readingGoalYearly;
        card.read = status->config.readingGoalProgress;
    }
    card.figures = statistics_rules::goalFigures(card.goal, card.read);
    return card;
}

int dialogStartValue(int goal) { return goal >= 1 ? goal : 12; }

}  // namespace profile_rules

void ProfileCache::set(const corewire::CoreGamificationStatus& status) {
    auto& s = profile_rules::cacheSlot();
    s.data = status;
    s.stamp = profile_rules::cacheNow();
}

std::optional<corewire::CoreGamificationStatus> ProfileCache::get() {
    const auto& s = profile_rules::cacheSlot();
    if (!s.data || !s.stamp) return std::nullopt;
    // Compared in milliseconds: an age of 59,999 is still served, 60,000 is not.
    if (s.stamp->msecsTo(profile_rules::cacheNow()) >= std::chrono::milliseconds(kLifetime).count()) return std::nullopt;
    return s.data;
}

void ProfileCache::clear() {
    // The clock is left in place.
    auto& s = profile_rules::cacheSlot();
    s.data.reset();
    s.stamp.reset();
}

// An empty function brings the system time back.
void ProfileCache::setClock(Clock clock) { profile_rules::cacheSlot().clock = std::move(clock); }
