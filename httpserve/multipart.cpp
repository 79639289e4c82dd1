/*
 * Splits a multipart body into parts, each with its name, filename, content type and content.
 * parseMultipart gets the boundary from the Content-Type value through headerParameter, then walks
 * the body from delimiter to delimiter with a view that shrinks from the front. A malformed body
 * gives nullopt as a whole, not the parts read so far.
 */
#include <algorithm>
#include <cctype>

#include "server.h"

namespace httpserve {

namespace {

std::string lowerCased(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The value of `key` among the "; key=value" parameters of a header value, unquoted.
std::optional<std::string> headerParameter(std::string_view value, std::string_view key) {
    // The text before the first ';' is skipped. For form-data; name="a" the ';' is at 9, the item
    // is name="a" and the result is a.
    size_t pos = value.find(';');
    while (pos != std::string_view::npos) {
        const size_t next = value.find(';', pos + 1);
        std::string_view item = trimmed(value.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1));
        const size_t eq = item.find('=');
        // The name found is lowered but key is not, so callers have to pass key in lower case.
        if (eq != std::string_view::npos && lowerCased(trimmed(item.substr(0, eq))) == key) {
            std::string_view v = trimmed(item.substr(eq + 1));
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return std::string(v);
        }
        pos = next;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<Part>> parseMultipart(const std::string& contentType, const std::string& body) {
    const auto boundary = headerParameter(contentType, "boundary");
    if (!boundary || boundary->empty()) return std::nullopt;
    const std::string delimiter = "--" + *boundary;
    std::string_view rest(body);
    size_t start = rest.find(delimiter);
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start + delimiter.size());
    std::vector<Part> parts;
    for (;;) {
        // Here rest starts right after a delimiter: "--" ends the body, a line break opens another
        // part.
        if (rest.substr(0, 2) == "--") return parts;
        if (rest.substr(0, 2) != "\r\n") return std::nullopt;
        rest.remove_prefix(2);
        const size_t headersEnd = rest.find("\r\n\r\n");
        if (headersEnd == std::string_view::npos) return std::nullopt;
        Part part;
        std::string_view headers = rest.substr(0, headersEnd);
        while (!headers.empty()) {
            const size_t eol = headers.find("\r\n");
            const std::string_view line = headers.substr(0, eol);
            // The last header line has no line break left, so the whole remainder is taken and the
            // loop ends.
            headers.remove_prefix(eol == std::string_view::npos ? headers.size() : eol + 2);
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string name = lowerCased(trimmed(line.substr(0, colon)));
            const std::string_view value = trimmed(line.substr(colon + 1));
            if (name == "content-type") {
                part.contentType = std::string(value);
            } else if (name == "content-disposition") {
                part.name = headerParameter(value, "name").value_or("");
                part.filename = headerParameter(value, "filename").value_or("");
            }
        }
        rest.remove_prefix(headersEnd + 4);
        const size_t end = rest.find("\r\n" + delimiter);
        if (end == std::string_view::npos) return std::nullopt;
        part.content = std::string(rest.substr(0, end));
        parts.push_back(std::move(part));
        // With boundary x and content hi, end is 2 and 2 + 2 + 3 = 7 characters go: content, line
        // break and "--x".
        rest.remove_prefix(end + 2 + delimiter.size());
    }
}

}  // namespace httpserve
