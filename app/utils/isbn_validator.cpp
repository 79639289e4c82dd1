/*
 * Strips and upper-cases typed text, then checks it as an ISBN-10 (modulo 11) or an ISBN-13
 * (modulo 10). The public methods clean the text first and pick the check by its length, so the
 * private checks rely on cleaned input. No state is kept between calls.
 */
#include "utils/isbn_validator.h"

namespace {

// Only ASCII digits count: other Unicode digits would pass QChar::isDigit.
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

int digitValue(QChar c) { return c.unicode() - u'0'; }

bool allAsciiDigits(const QString& text, qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i) {
        if (!isAsciiDigit(text[i])) return false;
    }
    return true;
}

QString cleanedUpper(const QString& text) { return IsbnValidator::clean(text).toUpper(); }

}  // namespace

QString IsbnValidator::clean(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // QChar::isSpace covers the Unicode space separators as well as tab..CR and NEL.
        if (c.isSpace() || c == u'-') continue;
        out.append(c);
    }
    return out;
}

bool IsbnValidator::isValid(const QString& text) {
    if (text.isEmpty()) return false;
    const QString isbn = cleanedUpper(text);
    if (isbn.size() == 10) return _isValidIsbn10(isbn);
    if (isbn.size() == 13) return _isValidIsbn13(isbn);
    return false;
}

std::optional<QString> IsbnValidator::toIsbn13(const QString& text) {
    const QString isbn = cleanedUpper(text);
    if (isbn.size() == 13 && _isValidIsbn13(isbn)) return isbn;
    if (isbn.size() == 10 && _isValidIsbn10(isbn)) {
        // The old check digit is dropped because the prefix changes the sum. "2070408507" gives
        // the stem "978207040850", whose weighted sum is 106, so the new check digit is 4 and the
        // result "9782070408504".
        const QString stem = QStringLiteral("978") + isbn.left(9);
        return stem + QString::number(_ean13CheckDigit(stem));
    }
    return std::nullopt;
}

bool IsbnValidator::_isValidIsbn10(const QString& isbn) {
    if (isbn.size() != 10 || !allAsciiDigits(isbn, 0, 9)) return false;
    const QChar last = isbn[9];
    if (!isAsciiDigit(last) && last != u'X') return false;
    int sum = 0;
    // The weights run from 10 down to 2; the last character has weight 1, and there alone an "X"
    // stands for 10.
    for (int i = 0; i < 9; ++i) sum += digitValue(isbn[i]) * (10 - i);
    sum += last == u'X' ? 10 : digitValue(last);
    return sum % 11 == 0;
}

bool IsbnValidator::_isValidIsbn13(const QString& isbn) {
    if (isbn.size() != 13 || !allAsciiDigits(isbn, 0, 13)) return false;
    if (!isbn.startsWith(QStringLiteral("978")) && !isbn.startsWith(QStringLiteral("979"))) return false;
    int sum = 0;
    for (int i = 0; i < 13; ++i) sum += digitValue(isbn[i]) * (i % 2 == 0 ? 1 : 3);
    return sum % 10 == 0;
}

int IsbnValidator::_ean13CheckDigit(const QString& digits) {
    int sum = 0;
    for (int i = 0; i < 12 && i < digits.size(); ++i) {
        if (isAsciiDigit(digits[i])) sum += digitValue(digits[i]) * (i % 2 == 0 ? 1 : 3);
    }
    // The outer modulo turns 10 into 0 when the sum is already a multiple of ten.
    return (10 - sum % 10) % 10;
}
