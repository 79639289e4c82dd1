#pragma once

// When an author text names a given author, and when a text with commas or semicolons lists
// several authors rather than one name written "Surname, Given name".

#include <optional>

#include <QSet>
#include <QString>
#include <QStringList>

class AuthorIdentity final {
public:
    AuthorIdentity() = delete;

    // The sorted identity words of the name: word order, case, accents and punctuation never matter.
    static QString matchKey(const QString& name);
    // The names of the text: its "," / ";" pieces when every piece is a known author, else the whole text.
    static QStringList split(const std::optional<QString>& text, const QSet<QString>& vocabulary);
    static bool names(const std::optional<QString>& text, const QString& key, const QSet<QString>& vocabulary);
    // The match keys of the author part (after the last "|") of discovery's identity keys.
    static QSet<QString> vocabularyOf(const QSet<QString>& keys);

    // "/authors/" and the name percent-encoded as a URI component (RFC 2396 unreserved marks kept).
    static QString pagePath(const QString& name);
};
