/*
 * Sends the household reader calls to the core and decodes their replies. The current reader is
 * not kept here: setting, clearing and getting it are separate calls, so the core's answer is the
 * only source for it. Calls that yield no value use decodeUnit, and a task without a value then
 * tells only that the call is done or has failed.
 */
#include "readers_api.h"

#include "core_bridge/core_call.h"
#include "corewire/function_ids.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

using corewire::WireReader;
using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

QCoro::Task<std::vector<corewire::CoreReader>> listHouseholdReaders() {
    // readList needs the decoder of one element as well as the reader, while finishCall takes a
    // decoder of the reader alone; the lambda bridges the two.
    return finishCall(startCall(fn::listHouseholdReaders, noArgs),
                      [](WireReader& r) { return corewire::readList(r, corewire::sse_decode_core_reader); });
}

QCoro::Task<std::optional<corewire::CoreReader>> getCurrentHouseholdReader() {
    // The same bridging for a single reader that may be absent; sse_decode_core_reader alone would
    // expect a record in every reply.
    return finishCall(startCall(fn::getCurrentHouseholdReader, noArgs),
                      [](WireReader& r) { return corewire::readOpt(r, corewire::sse_decode_core_reader); });
}

QCoro::Task<> setCurrentHouseholdReader(const QString& id) {
    return finishCall(startCall(fn::setCurrentHouseholdReader, [&](WireWriter& w) { writeString(w, id); }), decodeUnit);
}

QCoro::Task<> clearCurrentHouseholdReader() {
    return finishCall(startCall(fn::clearCurrentHouseholdReader, noArgs), decodeUnit);
}

// Only the name is sent. The reply is the whole record, so the caller gets the new reader without
// listing them again.
QCoro::Task<corewire::CoreReader> createHouseholdReader(const QString& name) {
    return finishCall(startCall(fn::createHouseholdReader, [&](WireWriter& w) { writeString(w, name); }),
                      corewire::sse_decode_core_reader);
}

QCoro::Task<> renameHouseholdReader(const QString& id, const QString& name) {
    return finishCall(startCall(fn::renameHouseholdReader,
                                [&](WireWriter& w) {
                                    // The id goes before the new name; both are strings, so a swap
                                    // would go unnoticed by the compiler.
                                    writeString(w, id);
                                    writeString(w, name);
                                }),
                      decodeUnit);
}

QCoro::Task<> deleteHouseholdReader(const QString& id) {
    return finishCall(startCall(fn::deleteHouseholdReader, [&](WireWriter& w) { writeString(w, id); }), decodeUnit);
}

QCoro::Task<corewire::CoreReadingImportReport> importHouseholdReadings(const QString& catalogueJson) {
    // The JSON goes out as one string and is not parsed or checked on this side.
    return finishCall(startCall(fn::importHouseholdReadings, [&](WireWriter& w) { writeString(w, catalogueJson); }),
                      corewire::sse_decode_core_reading_import_report);
}

}  // namespace core_api
