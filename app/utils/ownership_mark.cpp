#include "ownership_mark.h"

#include "models/book.h"

OwnershipMark ownershipMarkOf(const Book& book) {
    // A borrowed or lent book is physically in play and is never marked.
    if (book.owned() || book.isBorrowed().value_or(false) || book.isLent().value_or(false)) return OwnershipMark::none;
    return book.isWished() ? OwnershipMark::wishedNotOwned : OwnershipMark::notOwned;
}

OwnershipMark badgeMarkOf(const Book& book, bool statusShown) {
    const OwnershipMark mark = ownershipMarkOf(book);
    if (statusShown && mark == OwnershipMark::wishedNotOwned && book.readingStatus() == QLatin1String("wanting"))
        return OwnershipMark::none;
    return mark;
}

std::array<double, 20> saturationMatrix() {
    constexpr double keep = 0.15;
    constexpr double r = 0.2126 * (1 - keep), g = 0.7152 * (1 - keep), b = 0.0722 * (1 - keep);
    // Rounded to five places, so every row of the colour part sums to exactly 1.
    auto five = [](double v) { return double(qRound64(v * 100000.0)) / 100000.0; };
    return {five(r + keep), five(g), five(b), 0, 0,
            five(r), five(g + keep), five(b), 0, 0,
            five(r), five(g), five(b + keep), 0, 0,
            0, 0, 0, 1, 0};
}
