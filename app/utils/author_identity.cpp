/*
 * Compares author names by a key of sorted words and decides whether a separator in an author text
 * divides people or belongs to one name. split() relies on a vocabulary of known keys, which
 * vocabularyOf() builds, and names() tests the resulting names against one key.
 */
#include "utils/author_identity.h"

#include <algorithm>

#include <QRegularExpression>
#include <QUrl>

#include "utils/discovery_service.h"

QString AuthorIdentity::matchKey(const QString& name) {
    // "Herbert, Frank" and "Frank Herbert" both end up as "frank herbert".
    QStringList words = DiscoveryService::normalizeIdentityText(name).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Plain character-code order.
    std::sort(words.begin(), words.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    return words.join(QLatin1Char(' '));
}

QStringList AuthorIdentity::split(const std::optional<QString>& text, const QSet<QString>& vocabulary) {
    const QString whole = text.value_or(QString()).trimmed();
    if (whole.isEmpty()) return {};
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    QStringList pieces;
    for (const QString& piece : whole.split(separators)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) pieces.append(trimmed);
    }
    // One unknown piece keeps the text whole: "Herbert, Frank" stays one name unless both
    // "herbert" and "frank" are known keys.
    if (pieces.size() < 2) return {whole};
    for (const QString& piece : pieces) {
        if (!vocabulary.contains(matchKey(piece))) return {whole};
    }
    return pieces;
}

bool AuthorIdentity::names(const std::optional<QString>& text, const QString& key, const QSet<QString>& vocabulary) {
    // A name without identity words also has an empty key, and that must not count as a match.
    if (key.isEmpty()) return false;
    const QStringList all = split(text, vocabulary);
    return std::any_of(all.begin(), all.end(), [&key](const QString& name) { return matchKey(name) == key; });
}

QSet<QString> AuthorIdentity::vocabularyOf(const QSet<QString>& keys) {
    QSet<QString> out;
    for (const QString& key : keys) {
        // Of "a|b|Frank Herbert" the last bar leaves "Frank Herbert"; a key without a bar has no
        // author part.
        const qsizetype bar = key.lastIndexOf(QLatin1Char('|'));
        if (bar < 0) continue;
        const QString k = matchKey(key.mid(bar + 1));
        if (!k.isEmpty()) out.insert(k);
    }
    return out;
}

QString AuthorIdentity::pagePath(const QString& name) {
    // Letters, digits and - _ . ~ stay by default; ! * ' ( ) are the other unreserved marks.
    return QStringLiteral("/authors/") + QString::fromLatin1(QUrl::toPercentEncoding(name, "!*'()"));
}
