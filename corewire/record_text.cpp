/*
 * Joins named values into the text form; each field overload ends in put, which alone places the
 * separators.
 */
#include "record_text.h"

#include <cmath>
#include <cstdio>

namespace corewire {

RecordText& RecordText::put(const char* name, const std::string& text) {
    if (!_first) _out += ", ";
    _first = false;
    _out += name;
    _out += ": ";
    _out += text;
    return *this;
}

RecordText& RecordText::field(const char* name, double v) {
    // Whole numbers keep one decimal ("12.0"), as a double's text form does elsewhere.
    char buf[64];
    // So 12 gives "12.0" and 2.5 gives "2.5", while 0.1 shows as 0.10000000000000001: 17
    // significant digits let a finite double be read back exactly.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.1f", v);
    } else {
        std::snprintf(buf, sizeof buf, "%.17g", v);
    }
    return put(name, buf);
}

RecordText& RecordText::field(const char* name, const std::vector<std::string>& v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) s += ", ";
        s += v[i];
    }
    s += ']';
    return put(name, s);
}

}  // namespace corewire
