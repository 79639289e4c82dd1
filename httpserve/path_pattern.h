#pragma once

// Route patterns matched against request paths without a regular-expression engine: a path is
// outside text, and std::regex recurses once per character it matches (a long enough segment
// overflows a worker's stack). A pattern is literal text with groups of the few forms the
// routes use; each group matches a non-empty run and is captured.
//
//   ([^/]+)   anything but '/'          (.+)            anything, to the end of the path
//   ([0-9]+)  digits                    (-?[0-9]+)      digits after an optional '-'
//   ([A-Za-z0-9_-]+)  a token           ([0-9a-f]{32})  exactly 32 lower-case hex digits

#include <string>
#include <string_view>
#include <vector>

namespace httpserve {

class PathPattern {
public:
    // Throws std::invalid_argument for a group of another form.
    explicit PathPattern(std::string_view pattern);

    // True when the whole path matches; `groups` then holds the path, then each group.
    bool match(std::string_view path, std::vector<std::string>* groups = nullptr) const;

private:
    enum class Kind { Literal, NotSlash, Rest, Digits, SignedDigits, Token, Hex32 };
    struct Piece {
        Kind kind;
        std::string text;  // Literal only
    };
    std::vector<Piece> _pieces;
};

}  // namespace httpserve
