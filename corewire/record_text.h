/*
 * Collects a record's fields, one call at a time, in a string opened with the record's name, and
 * closes the bracket only when the text is asked for.
 */
#pragma once

// Builds the text form of a core record: "Name(field: value, field: value)", with absent values
// as "null" and lists as "[a, b]".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corewire {

class RecordText {
public:
    explicit RecordText(const char* name) : _out(name) { _out += '('; }

    RecordText& field(const char* name, const std::string& v) { return put(name, v); }
    // Without this overload a string literal would pick the bool one, since pointer to bool is a
    // standard conversion and beats building a std::string.
    RecordText& field(const char* name, const char* v) { return put(name, v); }
    RecordText& field(const char* name, bool v) { return put(name, v ? "true" : "false"); }
    RecordText& field(const char* name, int32_t v) { return put(name, std::to_string(v)); }
    RecordText& field(const char* name, uint32_t v) { return put(name, std::to_string(v)); }
    RecordText& field(const char* name, int64_t v) { return put(name, std::to_string(v)); }
    RecordText& field(const char* name, uint64_t v) { return put(name, std::to_string(v)); }
    RecordText& field(const char* name, double v);
    RecordText& field(const char* name, const std::vector<std::string>& v);

    template <typename T>
    RecordText& field(const char* name, const std::optional<T>& v) {
        if (!v) return put(name, "null");
        return field(name, *v);
    }

    // The bracket goes on a copy, so a second call gives the same text.
    std::string str() const { return _out + ')'; }

private:
    RecordText& put(const char* name, const std::string& text);

    std::string _out;
    bool _first = true;
};

}  // namespace corewire
