/*
 * Turns a fixed table of bookshop sites into portals that lead to a book by its ISBN. Portals are
 * built afresh from their table rows, with the host taken from a shared table of overrides when it
 * has one for that id, else from the row. Lookups by id, country or name all pass through that
 * building step. The ISBN is filled in last, when a link is asked for.
 */
#include "utils/bookshop_portals.h"

#include "utils/isbn_validator.h"

namespace {

struct Row {
    const char16_t* id;
    const char16_t* name;
    const char16_t* country;
    bool defaultForCountry;
    const char16_t* defaultHost;
    const char16_t* path;
};

// The order of the rows is the order in which all(), the country defaults and the search list the
// portals.
constexpr Row rows[] = {
    {u"placedeslibraires", u"Place des libraires", u"FR", true, u"www.placedeslibraires.fr", u"/livre/{ean13}"},
    {u"leslibraires-fr", u"Les Libraires", u"FR", false, u"www.leslibraires.fr", u"/recherche?q={ean13}"},
    {u"librairiesindependantes", u"Librairies indépendantes", u"FR", false, u"www.librairiesindependantes.com",
     u"/product/{ean13}/"},
    {u"chez-mon-libraire", u"Chez mon libraire (Auvergne-Rhône-Alpes)", u"FR", false, u"www.chez-mon-libraire.fr",
     u"/livre/{ean13}"},
    {u"todostuslibros", u"Todos tus libros", u"ES", true, u"www.todostuslibros.com", u"/busquedas?keyword={ean13}"},
};

QHash<QString, QString>& hostOverrides() {
    static QHash<QString, QString> overrides;
    return overrides;
}

QString defaultHost(const QString& id) {
    for (const Row& row : rows) {
        if (QString::fromUtf16(row.id) == id) return QString::fromUtf16(row.defaultHost);
    }
    return {};
}

BookshopPortal portalOf(const Row& row) {
    const QString id = QString::fromUtf16(row.id);
    // The host is read at this moment, so a portal already held keeps its address when setHost or
    // resetHosts is called later.
    return BookshopPortal{id, QString::fromUtf16(row.name), QString::fromUtf16(row.country),
                          QStringLiteral("https://") + bookshop_portals::host(id) + QString::fromUtf16(row.path),
                          row.defaultForCountry};
}

}  // namespace

std::optional<QUrl> BookshopPortal::bookUri(const QString& isbn, const QString& /*title*/) const {
    const std::optional<QString> isbn13 = IsbnValidator::toIsbn13(isbn);
    if (!isbn13) return std::nullopt;
    QString address = urlTemplate;
    address.replace(QLatin1String("{ean13}"), *isbn13);
    const QUrl url(address);
    // An address that QUrl rejects, or a template with another scheme, gives nothing, so the
    // caller gets either an https link or none.
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https")) return std::nullopt;
    return url;
}

QString BookLinkTarget::name() const {
    return std::visit([](const auto& target) { return target.name; }, _target);
}

std::optional<QUrl> BookLinkTarget::bookUri(const QString& isbn, const QString& title) const {
    // This compiles only if each alternative of `_target` takes both arguments, so
    // BookshopPortal::bookUri has to accept a title although it does not use it.
    return std::visit([&](const auto& target) { return target.bookUri(isbn, title); }, _target);
}

namespace bookshop_portals {

// An override wins even when it is empty; an id with neither an override nor a row gives an empty
// text.
QString host(const QString& id) { return hostOverrides().value(id, defaultHost(id)); }

void setHost(const QString& id, const QString& host) { hostOverrides().insert(id, host); }

void resetHosts() { hostOverrides().clear(); }

QList<BookshopPortal> all() {
    QList<BookshopPortal> table;
    for (const Row& row : rows) table.append(portalOf(row));
    return table;
}

std::optional<BookshopPortal> bookshopPortalById(const QString& id) {
    for (const Row& row : rows) {
        if (QString::fromUtf16(row.id) == id) return portalOf(row);
    }
    return std::nullopt;
}

QList<BookshopPortal> bookshopPortalsForCountry(const QString& country) {
    // The table holds upper-case codes, so "fr" finds the default row of FR. A country without a
    // default row, such as "DE", gives an empty list.
    const QString code = country.toUpper();
    QList<BookshopPortal> result;
    for (const BookshopPortal& portal : all()) {
        if (portal.defaultForCountry && portal.country == code) result.append(portal);
    }
    return result;
}

QList<BookLinkTarget> bookshopPortalsForDisplay(const QString& country, const QList<LocalLibraryPortal>& ownLinks,
                                                const QStringList& chosenIds) {
    QList<BookLinkTarget> result;
    for (const QString& id : chosenIds) {
        // An id that is not in the table is skipped; the others keep the order in which they were
        // chosen, ahead of the own links.
        if (std::optional<BookshopPortal> portal = bookshopPortalById(id)) result.append(*portal);
    }
    for (const LocalLibraryPortal& link : ownLinks) result.append(link);
    // The country defaults are a fallback: a single own link keeps them out, while a choice of
    // unknown ids alone, without own links, still reaches them.
    if (!result.isEmpty()) return result;
    for (const BookshopPortal& portal : bookshopPortalsForCountry(country)) result.append(portal);
    return result;
}

QList<BookshopPortal> searchBookshopPortals(const QString& query) {
    // Query and names are folded alike, so "INDEPENDANTES" finds "Librairies indépendantes". A
    // blank query lists everything.
    const QString folded = _fold(query.trimmed());
    if (folded.isEmpty()) return all();
    QList<BookshopPortal> result;
    for (const BookshopPortal& portal : all()) {
        if (_fold(portal.name).contains(folded)) result.append(portal);
    }
    return result;
}

QString _fold(const QString& text) {
    static const struct {
        char16_t base;
        const char16_t* accented;
    } foldings[] = {{u'a', u"àâäáã"}, {u'e', u"éèêë"}, {u'i', u"íîï"}, {u'o', u"óôöõ"},
                    {u'u', u"úùûü"},  {u'c', u"ç"},    {u'n', u"ñ"}};
    // Lower-casing first lets the table hold small letters only: "É" becomes "é" and then "e".
    // Characters outside the table stay as they are.
    QString result = text.toLower();
    for (QChar& c : result) {
        for (const auto& folding : foldings) {
            if (QStringView(folding.accented).contains(c)) {
                c = QChar(folding.base);
                break;
            }
        }
    }
    return result;
}

}  // namespace bookshop_portals
