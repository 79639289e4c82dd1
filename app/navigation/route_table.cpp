/*
 * Stores the routes and resolves a location to the first one whose pattern fits. resolve splits
 * path and pattern into segments, compares them with matches, gathers the parent routes with
 * leadsTo and fills the RouteMatch that builders and redirects read. Order of addition matters:
 * with "/books/:id" added before "/books/new", the second is never reached.
 */
#include "route_table.h"

#include <QUrl>

namespace {

// The segment counts must agree, so a pattern never matches a mere prefix. `params` may already
// hold values when a later segment fails, so its content counts only on true.
bool matches(const QStringList& pattern, const QStringList& segments, QHash<QString, QString>* params) {
    if (pattern.size() != segments.size()) return false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i].startsWith(QLatin1Char(':'))) {
            // mid(1) drops the colon: ":id" against "a%20b" stores "a b" under "id".
            if (params) params->insert(pattern[i].mid(1), QUrl::fromPercentEncoding(segments[i].toUtf8()));
        } else if (pattern[i] != QUrl::fromPercentEncoding(segments[i].toUtf8())) {
            return false;
        }
    }
    return true;
}

// `parent`'s segments lead to `child`'s (literal for literal, parameter for anything).
bool leadsTo(const QStringList& parent, const QStringList& child) {
    if (parent.size() >= child.size()) return false;
    for (qsizetype i = 0; i < parent.size(); ++i) {
        // Compared as text, so a parameter must bear the same name in both: "/books/:id" leads to
        // "/books/:id/edit", "/books/:book" does not. The pattern "/" has no segments and leads to
        // every longer one.
        if (parent[i] != child[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<QString> RouteMatch::param(const QString& name) const {
    const auto it = params.constFind(name);
    if (it == params.constEnd()) return std::nullopt;
    return *it;
}

std::optional<QString> RouteMatch::queryValue(const QString& key) const {
    // Tells an absent key from an empty one: "tab=" gives "", no "tab" gives nothing.
    if (!query.hasQueryItem(key)) return std::nullopt;
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

bool RouteMatch::extraIsMap() const { return extra.metaType() == QMetaType::fromType<QVariantMap>(); }

QVariantMap RouteMatch::extraMap() const { return extraIsMap() ? extra.toMap() : QVariantMap(); }

void RouteTable::add(RouteDef route) { _routes.push_back(std::move(route)); }

bool RouteTable::setBuilder(const QString& pattern, RouteBuilder builder) {
    for (RouteDef& route : _routes) {
        // The pattern is compared as text, and only the first route that has it is changed.
        if (route.pattern == pattern) {
            route.builder = std::move(builder);
            return true;
        }
    }
    return false;
}

bool RouteTable::setReuse(const QString& pattern, std::function<bool(QWidget* screen, const RouteMatch& match)> reuse) {
    for (RouteDef& route : _routes) {
        if (route.pattern == pattern) {
            route.reuse = std::move(reuse);
            return true;
        }
    }
    return false;
}

const RouteDef* RouteTable::find(const QString& pattern) const {
    for (const RouteDef& route : _routes) {
        // The pointer goes into the vector, so a later add() can invalidate it. The same holds for
        // the pointers in Resolved.
        if (route.pattern == pattern) return &route;
    }
    return nullptr;
}

QStringList RouteTable::segmentsOf(const QString& path) { return path.split(QLatin1Char('/'), Qt::SkipEmptyParts); }

std::optional<RouteTable::Resolved> RouteTable::resolve(const QString& location, const QVariant& extra) const {
    const QUrl url(location);
    // Split while still encoded, so "%2F" inside a value does not become a separator.
    const QStringList segments = segmentsOf(url.path(QUrl::FullyEncoded));
    for (const RouteDef& route : _routes) {
        // Made anew for each route, so values left by a failed match are not carried over.
        Resolved resolved;
        const QStringList pattern = segmentsOf(route.pattern);
        if (!matches(pattern, segments, &resolved.match.params)) continue;
        // Parents enter the chain in the order they were added, not by depth, so a shorter pattern
        // must be added first for its redirect to run first.
        for (const RouteDef& other : _routes) {
            if (leadsTo(segmentsOf(other.pattern), pattern)) resolved.chain.push_back(&other);
        }
        resolved.chain.push_back(&route);
        resolved.route = &route;
        resolved.match.location = location;
        QStringList decoded;
        for (const QString& segment : segments) decoded << QUrl::fromPercentEncoding(segment.toUtf8());
        resolved.match.path = QLatin1Char('/') + decoded.join(QLatin1Char('/'));
        resolved.match.pattern = route.pattern;
        resolved.match.query = QUrlQuery(url);
        resolved.match.extra = extra;
        return resolved;
    }
    return std::nullopt;
}
