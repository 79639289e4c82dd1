#pragma once

// How an op handler reaches a store: over the open database's connection, read-only or inside
// one transaction that is committed only when the work returns, or for a long read over its
// second, read-only connection.

#include <utility>

#include "core/db/database.h"
#include "core/db/books_store.h"  // utcNowText
#include "core/runtime/runtime.h"

namespace core {

// Reads over the session `open` gives of the open database, kept alive meanwhile.
template <typename Store, typename Work>
void readingOver(OpContext& ctx, DbSession (Database::*open)(), Work&& work) {
    auto db = ctx.database();
    DbSession session = ((*db).*open)();
    Store store(session, utcNowText);
    work(store);
}

template <typename Store, typename Work>
void reading(OpContext& ctx, Work&& work) {
    readingOver<Store>(ctx, &Database::session, std::forward<Work>(work));
}

// A long read (the whole list) on the database's second connection: operations that need the
// connection meanwhile do not wait for it.
template <typename Store, typename Work>
void readingAside(OpContext& ctx, Work&& work) {
    readingOver<Store>(ctx, &Database::readSession, std::forward<Work>(work));
}

template <typename Store, typename Work>
void inTransaction(OpContext& ctx, Work&& work) {
    auto db = ctx.database();
    DbSession session = db->session();
    Transaction tx(session);
    Store store(session, utcNowText);
    work(store);
    tx.commit();
}

}  // namespace core
