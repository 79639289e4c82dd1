/*
 * Accepts a non-empty id of ASCII letters, digits and hyphens; a dot, slash or accented letter
 * fails.
 */
#include "book_file_id.h"

bool isSafeFileId(const QString& id) {
    if (id.isEmpty()) return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
        if (!ok) return false;
    }
    return true;
}
