/*
 * Keeps one handler per function id together with how its failures are reported; both add methods
 * go through insert, which refuses empty handlers and repeated ids.
 */
#include "handler_table.h"

#include <string>

#include "runtime.h"

namespace core {

std::shared_ptr<Database> OpContext::database() { return _runtime.database(); }

StreamHub& OpContext::streams() { return _runtime.streams(); }

void HandlerTable::add(int32_t funcId, Handler handler) {
    insert(funcId, Entry{std::move(handler), Failure::ErrorReply});
}

void HandlerTable::addWithoutErrorType(int32_t funcId, Handler handler) {
    insert(funcId, Entry{std::move(handler), Failure::Panic});
}

void HandlerTable::insert(int32_t funcId, Entry entry) {
    if (!entry.handler) throw std::logic_error("empty handler for function id " + std::to_string(funcId));
    if (!_entries.emplace(funcId, std::move(entry)).second) {
        throw std::logic_error("function id " + std::to_string(funcId) + " registered twice");
    }
}

// Null for an unknown id. Later additions do not invalidate the pointer, because an unordered_map
// does not move its elements when it rehashes.
const HandlerTable::Entry* HandlerTable::find(int32_t funcId) const {
    const auto it = _entries.find(funcId);
    return it == _entries.end() ? nullptr : &it->second;
}

}  // namespace core
