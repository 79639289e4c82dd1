/*
 * Fetches the figures of the statistics views in one call: it writes a date text and two limits,
 * then decodes a single record.
 */
#include "statistics_api.h"

#include "core_bridge/core_call.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

QCoro::Task<corewire::CoreLibraryStatistics> getLibraryStatistics(const QString& today, int32_t authorLimit,
                                                                   int32_t listLimit) {
    return finishCall(startCall(fn::getLibraryStatistics,
                                [&](WireWriter& w) {
                                    // Written in parameter order. The text is passed on without a
                                    // format check, and the two limits share a type, so only their
                                    // order tells them apart.
                                    writeString(w, today);
                                    w.writeI32(authorLimit);
                                    w.writeI32(listLimit);
                                }),
                      corewire::sse_decode_core_library_statistics);
}

}  // namespace core_api
