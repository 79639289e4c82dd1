// The figures of the statistics views: one read over the whole library.

#include "core/db/statistics_store.h"
#include "core/runtime/runtime.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_library_statistics.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "ops.h"
#include "store_access.h"

namespace core {

namespace fn = corewire::fn;

namespace statistics_ops {

// Arguments: the caller's local day "YYYY-MM-DD", the number of authors and the length of the
// other short lists.
void getLibraryStatistics(OpContext& ctx) {
    StatisticsQuery query;
    query.today = ctx.args().readString();
    query.authorLimit = ctx.args().readI32();
    query.listLimit = ctx.args().readI32();
    readingAside<StatisticsStore>(ctx, [&](StatisticsStore& s) {
        corewire::sse_encode_core_library_statistics(s.compute(query), ctx.result());
    });
}

}  // namespace statistics_ops

void registerStatisticsOps(HandlerTable& table) {
    table.add(fn::getLibraryStatistics, statistics_ops::getLibraryStatistics);
}

}  // namespace core
