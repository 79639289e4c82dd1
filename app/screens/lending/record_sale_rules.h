#pragma once

// The rules of the record sale screen that need no widget: the price field's first value, its
// helper line, how a typed price is read, and the currency mark shown with prices.

#include <optional>

#include <QString>

#include "utils/translation_lookup.h"

namespace record_sale_rules {

// The shortest decimal text that reads back as `value`, with ".0" after a whole number.
QString priceText(double value);
// The copy's price, else the book's, when that price is above 0; else empty. A copy priced 0 or
// less gives empty without looking at the book.
QString initialPrice(std::optional<double> copyPrice, std::optional<double> bookPrice);
// "copy_price: €12.0 | book_price: €9.5" with the parts that have a price.
QString helperText(std::optional<double> copyPrice, std::optional<double> bookPrice, const QString& currencyMark,
                   const TranslateFn& translate);
// A finite decimal with a point or a comma ("12,50", "-3"); nothing for anything else,
// "nan" and "inf" included.
std::optional<double> parseSalePrice(const QString& text);
// The key of the field's message, or nothing when the price passes.
std::optional<QString> priceMessageKey(const QString& text);
// "€" for EUR, "$" for USD, "£" for GBP; any other currency by its code and a blank.
QString currencyMark(const QString& currencyCode);

}  // namespace record_sale_rules
