/*
 * Lists books with an ISBN but no cover and stores the covers found for them, leaving existing
 * covers alone.
 */
#include "missing_covers_store.h"

#include "database.h"

namespace core {

MissingCoversStore::MissingCoversStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

std::vector<MissingCoversStore::Book> MissingCoversStore::booksWithoutCover(int32_t limit) {
    std::vector<Book> out;
    // Only lengths of an ISBN-10 or ISBN-13 pass; the limit keeps the most recently added books.
    Statement st(_session,
                 "SELECT id, isbn_norm FROM books WHERE (cover_url IS NULL OR trim(cover_url) = '') "
                 "AND isbn_norm IS NOT NULL AND length(isbn_norm) IN (10, 13) ORDER BY added_at DESC LIMIT ?1");
    st.bindInt(1, limit);
    while (st.step()) out.push_back({st.columnText(0), st.columnText(1)});
    return out;
}

int32_t MissingCoversStore::fillCovers(const std::vector<std::pair<std::string, std::string>>& covers) {
    int32_t added = 0;
    // The empty test is repeated here because a book may have gained a cover since it was listed.
    Statement st(_session,
                 "UPDATE books SET cover_url = ?2, updated_at = ?3 "
                 "WHERE id = ?1 AND (cover_url IS NULL OR trim(cover_url) = '')");
    const std::string now = _now();
    for (const auto& [id, cover] : covers) {
        st.reset();
        st.bindText(1, id).bindText(2, cover).bindText(3, now).run();
        // Counts rows really updated: three pairs with one book already covered give 2.
        added += _session.changes();
    }
    return added;
}

}  // namespace core
