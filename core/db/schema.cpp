#include "schema.h"

namespace core {

namespace {

// The whole schema history. To change the schema, append one step with the next version (a
// domain adds its tables, indexes and triggers as one step of its own). Never edit, renumber or
// remove a step once it has run anywhere: databases record the version they reached.
constexpr SchemaStep kSteps[] = {
    {1, "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)"},
};

}  // namespace

std::span<const SchemaStep> schemaSteps() { return kSteps; }

}  // namespace core
