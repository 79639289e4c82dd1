#include "utils/book_color_seed.h"

#include "models/book.h"

int32_t stableTextHash(const QString& text) {
    // Four units a step: 31^4 x h + 31^3 x a + 31^2 x b + 31 x c + d is four steps of 31 x h + unit
    // (modulo 2^32), with the multiplications independent of each other.
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    uint32_t h = 0;
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        h = 923521u * h + 29791u * units[i] + 961u * units[i + 1] + 31u * units[i + 2] + units[i + 3];
    }
    for (; i < n; ++i) h = 31u * h + units[i];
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

uint32_t generatedCoverArgb(int32_t seed) {
    static constexpr uint32_t kCoverShades[8] = {0xFF1565C0, 0xFFC62828, 0xFF2E7D32, 0xFF6A1B9A,
                                                 0xFFEF6C00, 0xFF00695C, 0xFF283593, 0xFF4E342E};
    return kCoverShades[seedMagnitude(seed) % 8u];
}
