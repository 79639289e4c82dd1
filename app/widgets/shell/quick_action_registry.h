#pragma once

// The twelve quick actions: what each looks like (label, icon, colour) and the words it is
// found by. What an action does is up to whoever shows it.

#include <optional>

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

struct QuickActionDef {
    QString id;
    QString labelKey;
    // Lower case, English and French without accents.
    QStringList keywords;
    QString icon;
    QColor color;

    bool operator==(const QuickActionDef&) const = default;
};

class QuickActionRegistry final {
public:
    QuickActionRegistry() = delete;

    // In catalogue order, which is also the order of search results.
    static const QList<QuickActionDef>& actions();
    static std::optional<QuickActionDef> byId(const QString& id);
    // Unknown ids are skipped; the given order is kept.
    static QList<QuickActionDef> byIds(const QStringList& ids);
    // The actions whose id or one of whose keywords contains the lower-cased query, or whose
    // keywords the query contains; every action for an empty query.
    static QList<QuickActionDef> search(const QString& query);
};

namespace quick_actions {

// Where the sheet's search field sends an action: a route, or none for the invite screen.
std::optional<QString> actionRoute(const QString& id);
// True for the actions the search field can run (a route, or the batch scan's extra).
bool isRoutable(const QString& id);
// What the search field suggests for its text: nothing below two characters, else the first
// four routable matches.
QList<QuickActionDef> suggestionsFor(const QString& text);

}  // namespace quick_actions
