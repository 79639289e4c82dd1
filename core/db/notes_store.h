#pragma once

// The notes the user writes about a book, newest first.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corewire/records/core_tag.h"

namespace core {

class DbSession;

class NotesStore final {
public:
    using Clock = std::function<std::string()>;

    explicit NotesStore(DbSession& session, Clock now);

    std::vector<corewire::CoreBookNote> list(const std::string& bookId);
    // Throws "Book not found: <id>".
    corewire::CoreBookNote create(const std::string& bookId, const std::string& content,
                                  const std::optional<int32_t>& page);
    // Throws "Note not found: <id>".
    corewire::CoreBookNote update(int32_t id, const std::string& content, const std::optional<int32_t>& page);
    void remove(int32_t id);

private:
    corewire::CoreBookNote get(int32_t id);

    DbSession& _session;
    Clock _now;
};

}  // namespace core
