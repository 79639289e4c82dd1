/*
 * Turns a pasted search result address into a template, and a template back into the address of a
 * given book. parseLibraryResultUrl puts a placeholder where the witness book was found, and
 * bookUri later fills it. Entries read from JSON go through isValid, and the https check is
 * applied both to templates and to finished addresses.
 */
#include "utils/library_portals.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include "utils/isbn_validator.h"

namespace {

const QString ean13Placeholder = QStringLiteral("{ean13}");
const QString titlePlaceholder = QStringLiteral("{title}");

// An optional "le", then "petit" and "prince", the words separated as search forms encode a space.
const QRegularExpression& witnessTitlePattern() {
    // Matches "le+petit+prince" and "Petit%20Prince" alike. The optional article is part of the
    // match, so it does not stay behind in front of the placeholder.
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:le(?:%20|\+|[-_ ])+)?petit(?:%20|\+|[-_ ])+prince)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

std::optional<QUrl> httpsUrl(const QString& text) {
    const QUrl url(text);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https")) return std::nullopt;
    return url;
}

}  // namespace

namespace library_portals {

bool isSafeHttpsTemplate(const QString& text) {
    for (QChar c : text) {
        // QUrl is tolerant by default and would encode a space instead of refusing it, so these
        // characters are rejected before parsing.
        if (c.unicode() <= 0x20) return false;
    }
    return httpsUrl(text).has_value();
}

LibraryTemplateParse parseLibraryResultUrl(const QString& text) {
    const QString url = text.trimmed();
    if (!isSafeHttpsTemplate(url)) return {std::nullopt, LibraryTemplateError::notHttps};
    const QString isbn = QString::fromUtf16(witnessIsbn);
    // The ISBN is tried first, so an address holding both witnesses gets only the ISBN
    // placeholder: "q=9782070408504" becomes "q={ean13}".
    if (url.contains(isbn)) {
        QString result = url;
        return {result.replace(isbn, ean13Placeholder), std::nullopt};
    }
    if (url.contains(witnessTitlePattern())) {
        QString result = url;
        return {result.replace(witnessTitlePattern(), titlePlaceholder), std::nullopt};
    }
    return {std::nullopt, LibraryTemplateError::witnessMissing};
}

}  // namespace library_portals

std::optional<LocalLibraryPortal> LocalLibraryPortal::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    if (!object.value(QStringLiteral("name")).isString() || !object.value(QStringLiteral("url_template")).isString()) {
        return std::nullopt;
    }
    LocalLibraryPortal portal{object.value(QStringLiteral("name")).toString(),
                              object.value(QStringLiteral("url_template")).toString()};
    // Having the right JSON types is not enough: a blank name or a template without a placeholder
    // is also refused.
    if (!portal.isValid()) return std::nullopt;
    return portal;
}

QJsonObject LocalLibraryPortal::toJson() const {
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("url_template"), urlTemplate}};
}

bool LocalLibraryPortal::isValid() const {
    if (name.trimmed().isEmpty()) return false;
    if (!urlTemplate.contains(ean13Placeholder) && !urlTemplate.contains(titlePlaceholder)) return false;
    return library_portals::isSafeHttpsTemplate(urlTemplate);
}

std::optional<QUrl> LocalLibraryPortal::bookUri(const QString& isbn, const QString& title) const {
    QString address = urlTemplate;
    // Each placeholder present must be filled. With both in the template, an invalid ISBN means no
    // address, even when the title is usable.
    if (address.contains(ean13Placeholder)) {
        const std::optional<QString> isbn13 = IsbnValidator::toIsbn13(isbn);
        if (!isbn13) return std::nullopt;
        // An ISBN-10 is converted first, so the catalogue is given 13 digits whichever form the
        // book carries.
        address.replace(ean13Placeholder, *isbn13);
    }
    if (address.contains(titlePlaceholder)) {
        const QString trimmed = title.trimmed();
        if (trimmed.isEmpty()) return std::nullopt;
        // Everything but the unreserved marks of an address component is encoded.
        const QString encoded = QString::fromLatin1(trimmed.toUtf8().toPercentEncoding("-_.!~*'()"));
        // The encoded title is ASCII: "été" goes in as "%C3%A9t%C3%A9", and a "&" or "#" in a
        // title cannot split the address.
        address.replace(titlePlaceholder, encoded);
    }
    // Parsed again after filling, since urlTemplate is a public field and may not have gone
    // through isValid.
    return httpsUrl(address);
}
