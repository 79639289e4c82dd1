#pragma once

// The table of locations: patterns made of literal and ":name" segments, matched in the order
// they were added, each with an optional redirect and the builder of its screen.

#include <functional>
#include <optional>
#include <vector>

#include <QHash>
#include <QString>
#include <QUrlQuery>
#include <QVariant>
#include <QVariantMap>

class QWidget;

// One location resolved against the table: what a builder and a redirect see.
struct RouteMatch {
    QString location;  // as navigated to, path and query
    QString path;      // without the query, no trailing "/"
    QString pattern;   // of the matched route
    QHash<QString, QString> params;  // path values, percent-decoded once
    QUrlQuery query;
    QVariant extra;

    std::optional<QString> param(const QString& name) const;
    std::optional<QString> queryValue(const QString& key) const;
    bool extraIsMap() const;
    // The extra as a map; empty when it is none.
    QVariantMap extraMap() const;
};

using RouteBuilder = std::function<QWidget*(const RouteMatch& match)>;
// Another location, or nothing to stay.
using RouteRedirect = std::function<std::optional<QString>(const RouteMatch& match)>;

struct RouteDef {
    QString pattern;  // "/books/:id/edit"
    // Shown inside the navigation shell; false for full-window pages.
    bool inShell = true;
    // Shown by the plain page while no screen is registered.
    QString title;
    RouteRedirect redirect;
    // Unset: the route only redirects.
    RouteBuilder builder;
    // Given the bottom page's screen (of any route) and a new match of this route: true when that
    // screen is one of this route's and took the new match itself, so a move that only changes its tab or query keeps it (its scroll
    // position and selection) instead of building a new one.
    std::function<bool(QWidget* screen, const RouteMatch& match)> reuse;
};

class RouteTable final {
public:
    // Appended: routes are matched in the order added.
    void add(RouteDef route);
    // A screen takes the place of the route's current builder; false when there is no such route.
    bool setBuilder(const QString& pattern, RouteBuilder builder);
    // Sets the route's reuse test; false when there is no such route.
    bool setReuse(const QString& pattern, std::function<bool(QWidget* screen, const RouteMatch& match)> reuse);
    const RouteDef* find(const QString& pattern) const;
    const std::vector<RouteDef>& routes() const { return _routes; }

    struct Resolved {
        RouteMatch match;
        const RouteDef* route = nullptr;
        // Routes whose patterns lead to the matched one (its parents), then the route itself:
        // their redirects run in this order.
        std::vector<const RouteDef*> chain;
    };
    // Nothing when no route matches the location's path.
    std::optional<Resolved> resolve(const QString& location, const QVariant& extra = {}) const;

    // The segments of a path, percent-encoded as given, empty segments dropped.
    static QStringList segmentsOf(const QString& path);

private:
    std::vector<RouteDef> _routes;
};
