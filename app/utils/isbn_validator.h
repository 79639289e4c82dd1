#pragma once

// What counts as an ISBN, for everything that reads one from a user, a scanner or a file.

#include <optional>

#include <QString>

class IsbnValidator final {
public:
    IsbnValidator() = delete;

    // Every white-space character and every "-" removed; letters keep their case.
    static QString clean(const QString& text);
    // A valid ISBN-10 or ISBN-13 once cleaned and upper-cased (so a final "x" counts as "X").
    static bool isValid(const QString& text);
    // The ISBN-13 form of a valid ISBN-10 or ISBN-13; nothing for anything else.
    static std::optional<QString> toIsbn13(const QString& text);

private:
    // Both take a cleaned, upper-cased text.
    static bool _isValidIsbn10(const QString& isbn);
    static bool _isValidIsbn13(const QString& isbn);
    // The check digit (0..9) of the first 12 digits of a text holding at least 12 digits.
    static int _ean13CheckDigit(const QString& digits);
};
