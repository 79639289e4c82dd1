// Household readers: the list, the current reader, changes, and the import of readings.

#include <string>

#include "core/db/database.h"
#include "core/db/readers_store.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_household.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "ops.h"
#include "store_access.h"

namespace core {

namespace fn = corewire::fn;
using corewire::CoreReader;
using corewire::WireWriter;

// Handlers that only look use reading, and those that change something use inTransaction, so a new
// op has to pick by what it does. Arguments are decoded before either is entered, and results are
// encoded inside the callback.
void registerReaderOps(HandlerTable& table) {
    table.add(fn::listHouseholdReaders, [](OpContext& ctx) {
        reading<ReadersStore>(ctx, [&](ReadersStore& s) {
            corewire::writeList(ctx.result(), s.list(),
                                [](WireWriter& w, const CoreReader& r) { corewire::sse_encode_core_reader(r, w); });
        });
    });
    table.add(fn::getCurrentHouseholdReader, [](OpContext& ctx) {
        reading<ReadersStore>(ctx, [&](ReadersStore& s) {
            // Having no current reader is a normal answer: it travels as an absent value, not as
            // an error.
            corewire::writeOpt(ctx.result(), s.current(),
                               [](WireWriter& w, const CoreReader& r) { corewire::sse_encode_core_reader(r, w); });
        });
    });
    table.add(fn::setCurrentHouseholdReader, [](OpContext& ctx) {
        const std::string id = ctx.args().readString();
        // Nothing is written to the result, so success is an empty payload and failure shows only
        // as an exception. Clear, rename and delete work the same way.
        inTransaction<ReadersStore>(ctx, [&](ReadersStore& s) { s.setCurrent(id); });
    });
    table.add(fn::clearCurrentHouseholdReader, [](OpContext& ctx) {
        inTransaction<ReadersStore>(ctx, [&](ReadersStore& s) { s.clearCurrent(); });
    });
    table.add(fn::createHouseholdReader, [](OpContext& ctx) {
        const std::string name = ctx.args().readString();
        // The reply carries the record that create returns, so the caller need not list the
        // readers again to show the new one.
        inTransaction<ReadersStore>(ctx, [&](ReadersStore& s) { corewire::sse_encode_core_reader(s.create(name), ctx.result()); });
    });
    table.add(fn::renameHouseholdReader, [](OpContext& ctx) {
        // The id comes first, then the name. Both are strings, so a swap would decode without
        // complaint.
        const std::string id = ctx.args().readString();
        const std::string name = ctx.args().readString();
        inTransaction<ReadersStore>(ctx, [&](ReadersStore& s) { s.rename(id, name); });
    });
    table.add(fn::deleteHouseholdReader, [](OpContext& ctx) {
        const std::string id = ctx.args().readString();
        inTransaction<ReadersStore>(ctx, [&](ReadersStore& s) { s.remove(id); });
    });
    table.add(fn::importHouseholdReadings, [](OpContext& ctx) {
        const std::string catalogue = ctx.args().readString();
        // The catalogue text goes to the store whole, and the report is encoded within the same
        // transaction callback as the import.
        inTransaction<ReadersStore>(ctx, [&](ReadersStore& s) {
            corewire::sse_encode_core_reading_import_report(s.importReadings(catalogue), ctx.result());
        });
    });
}

}  // namespace core
