/*
 * Maps each view mode to its stored name, icon and label key through plain switches, and keeps one
 * process-wide table with a view factory for each mode. The enum value is the table index, so the
 * modes have to stay numbered from 0 and the table has to grow with them. A mode nobody registered
 * yields an empty function.
 */
#include "screens/library/book_view_mode.h"

#include <array>


namespace book_view_mode {

namespace {

// Built on the first call, so even a registration made during static initialisation finds the
// table ready.
std::array<BookViewFactory, 4>& factories() {
    static std::array<BookViewFactory, 4> table;
    return table;
}

}  // namespace

QString keyOf(ViewMode mode) {
    switch (mode) {
        case ViewMode::coverGrid:
            return QStringLiteral("coverGrid");
        case ViewMode::spineShelf:
            return QStringLiteral("spineShelf");
        case ViewMode::list:
            return QStringLiteral("list");
        case ViewMode::groupedCollections:
            return QStringLiteral("groupedCollections");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // about a mode left out.
    return {};
}

// Searches through keyOf, so both directions share one spelling: "list" gives ViewMode::list,
// "List" gives nothing. A new mode has to join this list too, or its stored name is not
// recognised.
std::optional<ViewMode> fromKey(const QString& key) {
    for (ViewMode mode : {ViewMode::coverGrid, ViewMode::spineShelf, ViewMode::list, ViewMode::groupedCollections}) {
        if (keyOf(mode) == key) return mode;
    }
    return std::nullopt;
}

QString iconOf(ViewMode mode) {
    switch (mode) {
        case ViewMode::coverGrid:
            return QStringLiteral("grid_view");
        case ViewMode::spineShelf:
            return QStringLiteral("view_week");
        case ViewMode::list:
            return QStringLiteral("view_list");
        case ViewMode::groupedCollections:
            return QStringLiteral("collections_bookmark");
    }
    return {};
}

QString labelKeyOf(ViewMode mode) {
    switch (mode) {
        case ViewMode::coverGrid:
            return QStringLiteral("view_mode_cover_grid");
        case ViewMode::spineShelf:
            return QStringLiteral("view_mode_spine_shelf");
        case ViewMode::list:
            return QStringLiteral("view_list");
        case ViewMode::groupedCollections:
            return QStringLiteral("group_by_collections_title");
    }
    return {};
}


void registerFactory(ViewMode mode, BookViewFactory factory) { factories()[size_t(mode)] = std::move(factory); }

// Returns a copy. Calling an empty std::function throws, so test it first.
BookViewFactory factoryFor(ViewMode mode) { return factories()[size_t(mode)]; }

}  // namespace book_view_mode
