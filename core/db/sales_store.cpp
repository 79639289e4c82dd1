/*
 * Writes sales as rows of the sales table and adds them up.
 */
#include "sales_store.h"

#include "books_store.h"  // newUuid
#include "database.h"

namespace core {

SalesStore::SalesStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

SaleRecord SalesStore::record(const std::string& copyId, const std::string& bookId,
                              const std::optional<std::string>& contactId, double price,
                              const std::optional<std::string>& notes) {
    // The values follow the field order of SaleRecord, so reordering that struct would silently
    // mix up the ids.
    SaleRecord sale{newUuid(), copyId, bookId, contactId, price, notes, _now()};
    Statement st(_session,
                 "INSERT INTO sales (id, copy_id, book_id, contact_id, price, notes, sold_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    st.bindText(1, sale.id).bindText(2, sale.copyId).bindText(3, sale.bookId).bindOptText(4, sale.contactId);
    st.bindDouble(5, sale.price).bindOptText(6, sale.notes).bindText(7, sale.soldAt);
    st.run();
    return sale;
}

// An aggregate query gives one row even for an empty table, where sum is NULL and becomes 0. Sales
// at 5.5 and 4 give a count of 2 and revenue of 9.5.
SalesTotals SalesStore::totals() {
    Statement st(_session, "SELECT count(*), COALESCE(sum(price), 0) FROM sales");
    st.step();
    return {st.columnInt64(0), st.columnDouble(1)};
}

}  // namespace core
