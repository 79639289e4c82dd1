#pragma once

// How a route reaches a store: the open database's connection for the length of one request,
// read-only or inside one transaction that is committed only when the work returns.

#include <type_traits>
#include <utility>

#include "core/db/books_store.h"  // utcNowText
#include "core/db/database.h"
#include "core/runtime/runtime.h"
#include "json_util.h"

namespace core::http {

template <typename Store, typename Work>
auto readingStore(Runtime& rt, Work&& work) {
    auto db = rt.database();
    DbSession session = db->session();
    Store store(session, utcNowText);
    return work(store);
}

// The store is made by makeStore(session, database), for stores that need more than the clock.
template <typename MakeStore, typename Work>
auto inTransaction(Runtime& rt, MakeStore&& makeStore, Work&& work) {
    auto db = rt.database();
    DbSession session = db->session();
    Transaction tx(session);
    auto store = makeStore(session, *db);
    if constexpr (std::is_void_v<decltype(work(store))>) {
        work(store);
        tx.commit();
    } else {
        auto result = work(store);
        tx.commit();
        return result;
    }
}

template <typename Store, typename Work>
auto writingStore(Runtime& rt, Work&& work) {
    return inTransaction(
        rt, [](DbSession& session, Database&) { return Store(session, utcNowText); }, std::forward<Work>(work));
}

// Like guarded(), for routes whose store refuses bad input with a plain failure (a shelf name
// taken, a move into itself): those answer 400; database failures stay 500.
template <auto Handler>
void refusing(Runtime& rt, const Request& req, Response& res) {
    answering(res, [&] {
        try {
            Handler(rt, req, res);
        } catch (const DbError&) {
            throw;
        } catch (const HttpError&) {
            throw;
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            if (text.find(" not found: ") != std::string::npos) throw;
            throw badRequest(text);
        }
    });
}

}  // namespace core::http
