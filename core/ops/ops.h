#pragma once

// Operation handlers, one file per family: core/ops/<domain>_ops.cpp defines
// register<Domain>Ops(HandlerTable&), declared below and called from registerAllOps() in ops.cpp.
//
// Adding an op (includes: core/db/database.h, core/runtime/runtime.h, corewire/wire_*.h):
//   table.add(corewire::fn::countBooks, [](OpContext& ctx) {
//       const std::string filter = ctx.args().readString();   // arguments, in wire order
//       auto db = ctx.database();                              // throws E_NOT_INITIALIZED
//       DbSession s = db->session();                           // holds the connection
//       Statement st(s, "SELECT count(*) FROM books WHERE title LIKE ?1");
//       st.bindText(1, filter);                                // values only ever bound
//       st.step();
//       ctx.result().writeI64(st.columnInt64(0));              // the result payload
//   });
// A std::exception thrown by the handler becomes an error reply with what() as its text; a
// request that cannot be decoded (or MalformedRequest) becomes a panic. Ops the host has no
// error decoder for are added with table.addWithoutErrorType(): every failure of theirs is a
// panic, so they turn expected failures into a result value themselves.
// Events: ctx.streams().emitCatalogChanged(...) and the like, from any thread.
// Schema: a new numbered step in core/db/schema.cpp.

#include "core/runtime/handler_table.h"

namespace core {

void registerLifecycleOps(HandlerTable& table);
void registerServerOps(HandlerTable& table);
void registerBookOps(HandlerTable& table);
void registerTagOps(HandlerTable& table);
void registerCollectionOps(HandlerTable& table);
// Contacts, copies, loans, loan settings, reminders and wishlists.
void registerLoanOps(HandlerTable& table);
// The figures of the statistics views.
void registerStatisticsOps(HandlerTable& table);
// Covers, metadata lookup, search settings and the holders of an ISBN.
void registerMetadataOps(HandlerTable& table);
// Personal and similar-book suggestions, discovery lookup inputs.
void registerRecommendationOps(HandlerTable& table);
// Gamification and leaderboards.
void registerGamificationOps(HandlerTable& table);
// Backups, rollbacks, the user-data watermark, completion import and duplicates.
void registerBackupOps(HandlerTable& table);

// Hangman, memory and sliding-puzzle games.
void registerGameOps(HandlerTable& table);
// Household readers and the import of their readings.
void registerReaderOps(HandlerTable& table);

// Relay mailbox, peer catalogue deltas and avatars.
void registerPeerOps(HandlerTable& table);

// The directory hub; notifications and the operation log.
void registerHubOps(HandlerTable& table);
void registerNotificationOps(HandlerTable& table);

// Metadata-fill runs and their journal; account sync and devices.
void registerMetadataFillOps(HandlerTable& table);
void registerAccountOps(HandlerTable& table);

void registerAllOps(HandlerTable& table);

// A stream sink argument: it travels as the decimal text of the host's port number.
int64_t readSinkPort(OpContext& ctx);

}  // namespace core
