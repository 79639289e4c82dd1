// The invitation link's page, served by a real shelvio-hub over HTTP on 127.0.0.1: a payload of
// the link's form is handed to the application's own link, anything else is refused, and the
// payload never reaches the hub's log.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>
#include <string>

#include "support/hub_process_plain.h"
#include "support/raw_http.h"

namespace {

// An invitation as the application makes it: {"v":4,"n":"Alice's books ~ <b>\"1\"</b>","u":"",
// "ru":…,"mi":…,"wt":…} in base64url without "=".
const std::string kPayload =
    "eyJ2Ijo0LCJuIjoiQWxpY2UncyBib29rcyB-IDxiPlwiMVwiPC9iPiIsInUiOiIiLCJydSI6Imh0dHA6Ly8xMjcuMC4wLjE6OSIsIm1p"
    "IjoiYWFhYWFhYWEtMDAwMC00MDAwLTgwMDAtMDAwMDAwMDAwMDAxIiwid3QiOiJmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZm"
    "ZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmIn0";

class InvitePage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        _dir = std::filesystem::temp_directory_path() / ("hub-invite-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(_dir);
        _hub = new test_support::PlainHubProcess(SHELVIO_HUB_PATH, _dir);
    }
    static void TearDownTestSuite() {
        delete _hub;
        _hub = nullptr;
        std::filesystem::remove_all(_dir);
    }

    // GET of `target` (sent byte for byte, as the test wrote it).
    static raw_http::RawReply get(const std::string& target) {
        return raw_http::roundTrip(static_cast<uint16_t>(_hub->port()),
                                   "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }

    static inline std::filesystem::path _dir;
    static inline test_support::PlainHubProcess* _hub = nullptr;
};

TEST_F(InvitePage, APayloadOfTheLinksFormIsHandedToTheApplication) {
    ASSERT_TRUE(_hub->started());
    const std::string longest(4096, 'A');
    for (const std::string& payload : {kPayload, std::string("AZaz09-_"), longest}) {
        SCOPED_TRACE(payload.substr(0, 40));
        const raw_http::RawReply r = get("/invite?d=" + payload);
        ASSERT_EQ(r.status, 200) << r.body;
        const std::regex html("\r\ncontent-type: text/html; charset=utf-8\r\n", std::regex::icase);
        EXPECT_TRUE(std::regex_search(r.headers, html)) << r.headers;
        EXPECT_NE(r.body.find("<a href=\"shelvio://invite?d=" + payload + "\">"), std::string::npos) << r.body;
        // Read back as the application reads a page for its payload.
        std::smatch found;
        ASSERT_TRUE(std::regex_search(r.body, found, std::regex(R"(shelvio://invite\?d=([A-Za-z0-9_-]+))")));
        EXPECT_EQ(found[1].str(), payload);
    }
    EXPECT_EQ(_hub->logged("GET /invite 200"), 3);
    EXPECT_EQ(_hub->log().find(kPayload), std::string::npos);
}

TEST_F(InvitePage, AnythingElseIsRefused) {
    ASSERT_TRUE(_hub->started());
    const struct {
        const char* name;
        std::string target;
    } cases[] = {
        {"no payload", "/invite"},
        {"an empty payload", "/invite?d="},
        {"two payloads", "/invite?d=" + kPayload + "&d=" + kPayload},
        {"one character too many", "/invite?d=" + std::string(4097, 'A')},
        {"padding", "/invite?d=" + kPayload + "%3D"},
        {"the standard alphabet", "/invite?d=ab%2Bcd%2Fef"},
        {"markup", "/invite?d=%3Cscript%3Ealert(1)%3C%2Fscript%3E"},
        {"a quote out of the link", "/invite?d=abc%22%20onclick%3D%22x"},
        {"another scheme's link", "/invite?d=javascript%3Aalert(1)"},
        {"a line break", "/invite?d=abc%0D%0Adef"},
        {"a blank", "/invite?d=abc+def"},
        {"a character beyond ASCII", "/invite?d=abc%C3%A9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const raw_http::RawReply r = get(c.target);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(r.parsed().value("error", ""), "invalid invitation") << r.body;
        EXPECT_EQ(r.body.find("shelvio://"), std::string::npos);
    }
}

}  // namespace
