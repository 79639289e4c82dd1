#include "utils/discovery_service.h"

#include <QHash>

#include "utils/isbn_validator.h"

namespace {

const QHash<char32_t, char32_t>& foldTable() {
    static const QHash<char32_t, char32_t> table = [] {
        const std::pair<char32_t, const char32_t*> rows[] = {
            {U'a', U"àáâãäåāăą"}, {U'c', U"çćĉċč"},    {U'd', U"ď"},        {U'e', U"èéêëēĕėęě"},
            {U'g', U"ĝğġģ"},      {U'h', U"ĥ"},        {U'i', U"ìíîïĩīĭį"}, {U'j', U"ĵ"},
            {U'k', U"ķ"},         {U'l', U"ĺļľ"},      {U'n', U"ñńņň"},     {U'o', U"òóôõöōŏő"},
            {U'r', U"ŕŗř"},       {U's', U"śŝşš"},     {U't', U"ţť"},       {U'u', U"ùúûüũūŭůűų"},
            {U'w', U"ŵ"},         {U'y', U"ýÿŷ"},      {U'z', U"źżž"},      {U'е', U"ё"},
            {U'и', U"й"}};
        QHash<char32_t, char32_t> t;
        for (const auto& [base, letters] : rows) {
            for (const char32_t* l = letters; *l; ++l) t.insert(*l, base);
        }
        return t;
    }();
    return table;
}

}  // namespace

QStringList DiscoveryService::anchorIsbnsFrom(const QList<std::optional<QString>>& isbns) {
    QStringList out;
    for (const std::optional<QString>& isbn : isbns) {
        if (out.size() >= 3) break;
        if (!isbn) continue;
        const std::optional<QString> isbn13 = IsbnValidator::toIsbn13(*isbn);
        if (!isbn13 || out.contains(*isbn13)) continue;
        out.append(*isbn13);
    }
    return out;
}

QString DiscoveryService::normalizeIdentityText(const QString& text) {
    const QHash<char32_t, char32_t>& fold = foldTable();
    QString out;
    bool pendingSpace = false;
    const QList<uint> points = text.toLower().toUcs4();
    for (uint point : points) {
        char32_t cp = point;
        if (cp >= 0x300 && cp <= 0x36F) continue;
        cp = fold.value(cp, cp);
        if (!QChar::isLetterOrNumber(cp)) {
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) out.append(QLatin1Char(' '));
        pendingSpace = false;
        const char32_t one[] = {cp};
        out.append(QString::fromUcs4(one, 1));
    }
    return out;
}
