#include "utils/book_color_seed.h"

#include "models/book.h"

int32_t stableTextHash(const QString& text) {
    uint32_t h = 0;
    for (const QChar c : text) h = 31u * h + c.unicode();
    return int32_t(h);
}

int32_t bookColorSeed(const Book& book) {
    if (book.id() && !book.id()->isEmpty()) {
        const int32_t h = stableTextHash(*book.id());
        return h == 0 ? 1 : h;
    }
    if (book.isbn() && !book.isbn()->isEmpty()) return stableTextHash(*book.isbn());
    const int32_t h = stableTextHash(book.title() + QLatin1Char('|') + book.author().value_or(QString()));
    return h == 0 ? 1 : h;
}

uint32_t seedMagnitude(int32_t seed) { return seed < 0 ? uint32_t(0) - uint32_t(seed) : uint32_t(seed); }
