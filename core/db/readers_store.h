#pragma once

// The household's readers, the current one, and the import of a reader's readings. Deleting a
// reader drops its wishes and readings, never a book. Names are unique in the household,
// whatever their letter case.
//
// The catalogue file of an import is this library's own JSON export,
//   {"format": "shelvio-export", "version": 1, "exported_at": "...", "books": [book, ...]},
// or a bare array of such books. Of a book only these keys are read: "isbn", "title", "author",
// "reading_status", "user_rating" (0 to 10), "started_reading_at", "finished_reading_at".
// The readings go to the current reader. Each book is matched to this library's books by its
// ISBN, else by its title (and author, when given), letter case and outer spaces aside:
//   matched:   one book matched; the reader's reading of it is recorded (replacing an earlier one);
//   created:   no book matched; the book is added, unowned, and the reading recorded on it;
//   ambiguous: several books matched; nothing recorded; listed as "title — author";
//   skipped:   not an object, or neither a title nor a matching ISBN.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corewire/records/core_household.h"

namespace core {

class DbSession;

class ReadersStore final {
public:
    using Clock = std::function<std::string()>;

    ReadersStore(DbSession& session, Clock now);

    // In the order of creation.
    std::vector<corewire::CoreReader> list();
    std::optional<corewire::CoreReader> current();
    // Throws "Reader not found: <id>".
    void setCurrent(const std::string& id);
    void clearCurrent();
    // The name is trimmed; an empty or taken name is refused. The new reader is not made current.
    corewire::CoreReader create(const std::string& name);
    void rename(const std::string& id, const std::string& name);
    void remove(const std::string& id);
    // Throws when the text is no catalogue or no reader is current.
    corewire::CoreReadingImportReport importReadings(const std::string& catalogueJson);

private:
    std::optional<corewire::CoreReader> find(const std::string& id);
    std::string checkedName(const std::string& name, const std::optional<std::string>& exceptId);

    DbSession& _session;
    Clock _now;
};

}  // namespace core
