/*
 * Turns prices into text and typed text into prices for the sale form, as free functions that keep
 * no state. priceText() formats the amounts in both the field's first value and the helper line,
 * and priceMessageKey() relies on parseSalePrice(), so a text that passes the check can also be
 * parsed.
 */
#include "screens/lending/record_sale_rules.h"

#include <cmath>

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace record_sale_rules {

QString priceText(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Only plain digits get the suffix: 12 becomes "12.0", while 12.5 and texts with an exponent,
    // "inf" or "nan" stay as they are.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1String("inf")) &&
        !text.contains(QLatin1String("nan"))) {
        text += QStringLiteral(".0");
    }
    return text;
}

QString initialPrice(std::optional<double> copyPrice, std::optional<double> bookPrice) {
    const std::optional<double> price = copyPrice ? copyPrice : bookPrice;
    if (!price || !(*price > 0)) return {};
    return priceText(*price);
}

QString helperText(std::optional<double> copyPrice, std::optional<double> bookPrice, const QString& currencyMark,
                   const TranslateFn& translate) {
    auto t = [&](const char* key) {
        const QString k = QString::fromLatin1(key);
        return translate ? translate(k) : k;
    };
    QStringList parts;
    if (copyPrice) parts << t("copy_price") + QStringLiteral(": ") + currencyMark + priceText(*copyPrice);
    if (bookPrice) parts << t("book_price") + QStringLiteral(": ") + currencyMark + priceText(*bookPrice);
    return parts.join(QStringLiteral(" | "));
}

std::optional<double> parseSalePrice(const QString& text) {
    // One separator at most: "12,50" is read as 12.5, but "1.234,50" does not match.
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+([.,][0-9]+)?$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = QString(trimmed).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    // A very long run of digits fits the pattern yet exceeds the range of a double; it is refused
    // here.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<QString> priceMessageKey(const QString& text) {
    // Tested untrimmed, so a field holding just blanks gets the invalid price message instead.
    if (text.isEmpty()) return QStringLiteral("enter_sale_price");
    if (!parseSalePrice(text)) return QStringLiteral("invalid_sale_price");
    return std::nullopt;
}

QString currencyMark(const QString& currencyCode) {
    const QString code = currencyCode.trimmed().toUpper();
    if (code == QLatin1String("EUR")) return QString::fromUtf8("€");
    if (code == QLatin1String("USD")) return QStringLiteral("$");
    if (code == QLatin1String("GBP")) return QString::fromUtf8("£");
    return code.isEmpty() ? QString::fromUtf8("€") : code + QLatin1Char(' ');
}

}  // namespace record_sale_rules
