#pragma once

// The built-in online bookshops in which a book can be looked up by its ISBN, which of them a
// user sees, and the search of the picker. A user's own links (LocalLibraryPortal) show with them.

#include <optional>
#include <variant>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "utils/library_portals.h"

struct BookshopPortal final {
    QString id;
    QString name;
    // Two upper-case letters.
    QString country;
    // An https address holding "{ean13}" once.
    QString urlTemplate;
    bool defaultForCountry = false;

    bool operator==(const BookshopPortal&) const = default;

    // The book's page in the shop; absent for an ISBN that is not a valid one or an address
    // that is not https. The title plays no part.
    std::optional<QUrl> bookUri(const QString& isbn, const QString& title = {}) const;
};

// Anything shown as a book link: a bookshop of the table or a link of the user's own.
class BookLinkTarget final {
public:
    BookLinkTarget(BookshopPortal portal) : _target(std::move(portal)) {}        // NOLINT: a target is either
    BookLinkTarget(LocalLibraryPortal portal) : _target(std::move(portal)) {}    // NOLINT

    QString name() const;
    std::optional<QUrl> bookUri(const QString& isbn, const QString& title) const;
    // The table row, when the target is one.
    const BookshopPortal* bookshop() const { return std::get_if<BookshopPortal>(&_target); }
    const LocalLibraryPortal* ownLink() const { return std::get_if<LocalLibraryPortal>(&_target); }

    bool operator==(const BookLinkTarget&) const = default;

private:
    std::variant<BookshopPortal, LocalLibraryPortal> _target;
};

namespace bookshop_portals {

// Each shop's web site host by portal id. A setting: the defaults are the shops' public sites.
QString host(const QString& id);
void setHost(const QString& id, const QString& host);
// Every host back to its default.
void resetHosts();

// The table, in its order, with the current hosts.
QList<BookshopPortal> all();
std::optional<BookshopPortal> bookshopPortalById(const QString& id);
// The rows flagged default for the country (any case), in table order.
QList<BookshopPortal> bookshopPortalsForCountry(const QString& country);
// The chosen rows in the user's order (unknown ids skipped), then the own links; when both are
// empty, the country's defaults.
QList<BookLinkTarget> bookshopPortalsForDisplay(const QString& country, const QList<LocalLibraryPortal>& ownLinks,
                                                const QStringList& chosenIds);
// The rows whose folded name holds the folded, trimmed query; all of them for a blank query.
QList<BookshopPortal> searchBookshopPortals(const QString& query);
// Lower case without the accents of the table's languages.
QString _fold(const QString& text);

}  // namespace bookshop_portals
