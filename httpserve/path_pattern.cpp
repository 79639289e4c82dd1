/*
 * Compiles a route pattern into literal and group pieces and matches paths against them in one
 * pass from left to right, without backtracking. The constructor accepts groups in the exact
 * spellings of kGroups and throws on others, so a bad route fails when it is built, not when a
 * request comes. match() reads the pieces without changing them.
 */
#include "httpserve/path_pattern.h"

#include <stdexcept>
#include <utility>

namespace httpserve {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isTokenChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}
bool isLowerHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }

}  // namespace

PathPattern::PathPattern(std::string_view pattern) {
    static const std::pair<std::string_view, Kind> kGroups[] = {
        {"([^/]+)", Kind::NotSlash},         {"(.+)", Kind::Rest},          {"([0-9]+)", Kind::Digits},
        {"(-?[0-9]+)", Kind::SignedDigits}, {"([A-Za-z0-9_-]+)", Kind::Token}, {"([0-9a-f]{32})", Kind::Hex32},
    };
    // "/users/([0-9]+)" becomes the literal "/users/" (at goes from 0 to 7) and a Digits piece of
    // 8 characters, which brings at to 15, the end.
    size_t at = 0;
    while (at < pattern.size()) {
        if (pattern[at] == '(') {
            bool known = false;
            for (const auto& [text, kind] : kGroups) {
                if (pattern.substr(at, text.size()) == text) {
                    _pieces.push_back({kind, {}});
                    at += text.size();
                    known = true;
                    break;
                }
            }
            if (!known) throw std::invalid_argument("unsupported route pattern: " + std::string(pattern));
            continue;
        }
        const size_t next = pattern.find('(', at);
        const std::string_view literal = pattern.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        // Regex operators outside a group are refused, not taken literally: "/a.b" throws.
        for (const char c : literal) {
            if (c == ')' || c == '[' || c == '*' || c == '+' || c == '?' || c == '\\' || c == '|' || c == '{' ||
                c == '^' || c == '$' || c == '.') {
                throw std::invalid_argument("unsupported route pattern: " + std::string(pattern));
            }
        }
        _pieces.push_back({Kind::Literal, std::string(literal)});
        at += literal.size();
    }
}

bool PathPattern::match(std::string_view path, std::vector<std::string>* groups) const {
    std::vector<std::string> found;
    size_t at = 0;
    for (const Piece& piece : _pieces) {
        const size_t start = at;
        switch (piece.kind) {
        case Kind::Literal:
            // at never passes path.size(), so substr() cannot throw; a path that is too short just
            // compares unequal.
            if (path.substr(at, piece.text.size()) != piece.text) return false;
            at += piece.text.size();
            continue;
        case Kind::Rest:
            // Nothing is left for a later piece, so this group can match only as the last one.
            at = path.size();
            break;
        case Kind::NotSlash:
            while (at < path.size() && path[at] != '/') ++at;
            break;
        case Kind::Digits:
            while (at < path.size() && isDigit(path[at])) ++at;
            break;
        case Kind::SignedDigits:
            if (at < path.size() && path[at] == '-') ++at;
            // A lone '-' is no number.
            if (at == path.size() || !isDigit(path[at])) return false;
            while (at < path.size() && isDigit(path[at])) ++at;
            break;
        case Kind::Token:
            while (at < path.size() && isTokenChar(path[at])) ++at;
            break;
        case Kind::Hex32:
            while (at < path.size() && at - start < 32 && isLowerHex(path[at])) ++at;
            // A 33rd hex digit is left for the next piece, or fails the length check at the end.
            if (at - start != 32) return false;
            break;
        }
        // Groups are greedy: none of them can hold the first character of the text after it in
        // any route, so the longest run is the only one that can match.
        if (at == start) return false;
        found.emplace_back(path.substr(start, at - start));
    }
    // "/users/42/x" stops here for the pattern above: at is 9 of 11.
    if (at != path.size()) return false;
    if (groups) {
        // Written only on success and appended, so the path is at index 0 only if the caller
        // passes an empty vector.
        groups->emplace_back(path);
        for (std::string& g : found) groups->push_back(std::move(g));
    }
    return true;
}

}  // namespace httpserve
