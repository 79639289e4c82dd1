// Route patterns over request paths, matched without a regular-expression engine.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "httpserve/path_pattern.h"

namespace {

using Groups = std::vector<std::string>;

// Runs patterns against paths and checks both the verdict and the captured text. A match must
// cover the path from end to end, and the captures come back behind the path itself. The other
// tests hold the matcher to very long input and to a fixed set of group forms, refused at
// construction when unknown.
TEST(PathPattern, MatchesTheWholePathAndCapturesEachGroup) {
    const std::string hex(32, 'a');
    // Many patterns appear with a hit and a near miss: ([^/]+) needs one character and stops at a
    // slash, (.+) runs across slashes, and {32} refuses a 33rd hex digit.
    const struct {
        const char* pattern;
        std::string path;
        bool matches;
        Groups groups;  // after the path itself
    } cases[] = {
        {"/api/health", "/api/health", true, {}},
        {"/api/health", "/api/health/", false, {}},
        {"/api/books/([^/]+)", "/api/books/b-1", true, {"b-1"}},
        {"/api/books/([^/]+)", "/api/books/", false, {}},
        {"/api/books/([^/]+)", "/api/books/a/b", false, {}},
        {"/api/books/([^/]+)/copies", "/api/books/x y/copies", true, {"x y"}},
        {"/api/collections/([^/]+)/books/([^/]+)", "/api/collections/c/books/b", true, {"c", "b"}},
        {"/api/lookup/(.+)", "/api/lookup/978/0/441", true, {"978/0/441"}},
        {"/api/lookup/(.+)", "/api/lookup/", false, {}},
        {"/api/peers/([0-9]+)", "/api/peers/42", true, {"42"}},
        {"/api/peers/([0-9]+)", "/api/peers/requests", false, {}},
        {"/api/peers/([0-9]+)/status", "/api/peers/7/status", true, {"7"}},
        {"/directory/v1/follows/(-?[0-9]+)", "/directory/v1/follows/-3", true, {"-3"}},
        {"/directory/v1/follows/(-?[0-9]+)", "/directory/v1/follows/-", false, {}},
        {"/directory/v1/nodes/([A-Za-z0-9_-]+)/recover", "/directory/v1/nodes/node_a-1/recover", true, {"node_a-1"}},
        {"/directory/v1/nodes/([A-Za-z0-9_-]+)", "/directory/v1/nodes/node.a", false, {}},
        {"/account/v1/accounts/([0-9a-f]{32})", "/account/v1/accounts/" + hex, true, {hex}},
        {"/account/v1/accounts/([0-9a-f]{32})", "/account/v1/accounts/" + hex + "a", false, {}},
        {"/account/v1/accounts/([0-9a-f]{32})", "/account/v1/accounts/" + std::string(32, 'A'), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.path);
        Groups got;
        EXPECT_EQ(httpserve::PathPattern(c.pattern).match(c.path, &got), c.matches);
        // The captures are compared only after a match; what a failed match leaves in them is not
        // tested.
        if (c.matches) {
            // For the two-group collections row this gives the whole path, then "c", then "b".
            Groups expected{c.path};
            expected.insert(expected.end(), c.groups.begin(), c.groups.end());
            EXPECT_EQ(got, expected);
        }
    }
}

TEST(PathPattern, ALongSegmentIsMatchedWithoutRecursing) {
    // std::regex would recurse once per character here and run out of stack on a worker.
    const std::string segment(4 * 1024 * 1024, 'x');
    Groups got;
    EXPECT_TRUE(httpserve::PathPattern("/api/books/([^/]+)").match("/api/books/" + segment, &got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].size(), segment.size());
    // The digits run for 1,048,576 characters before the "x" spoils the match, so the refusal
    // comes at the very end. The captures argument may be left out.
    EXPECT_FALSE(httpserve::PathPattern("/api/peers/([0-9]+)").match("/api/peers/" + std::string(1 << 20, '9') + "x"));
}

TEST(PathPattern, AGroupOfAnotherFormIsRefusedWhenTheRouteIsMade) {
    // Close relatives of accepted forms are refused too: (.+) is taken but (.*) is not, [0-9]+ but
    // not [a-z]+.
    for (const char* pattern : {"/api/(a|b)", "/api/x*", "/api/([a-z]+)", "/api/(.*)", "/api/books/\\d"}) {
        EXPECT_THROW(httpserve::PathPattern{pattern}, std::invalid_argument) << pattern;
    }
}

}  // namespace
