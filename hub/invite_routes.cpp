// The page behind an invitation link. A library's invitation link is the relay's (else the
// directory hub's) base address, "/invite?d=" and the payload: the base64url text, without "=",
// of a small JSON object (its name, addresses, keys and relay credentials). Opened in a browser,
// the link lands here; the page hands the payload to the application through its own link
// "shelvio://invite?d=…", which the system passes to Shelvio (packaging/shelvio.desktop).
//
//   GET /invite?d=PAYLOAD    200 "text/html; charset=utf-8": a page whose link (for the user
//                            to click) is "shelvio://invite?d=PAYLOAD". PAYLOAD must be one
//                            "d" value of 1 to kMaxPayloadChars characters of the base64url
//                            alphabet (A-Z, a-z, 0-9, "-", "_"); else 400 {"error"}.
//
// The hub does not read the payload, and neither keeps nor logs it (the request log never shows
// a query): it holds the inviting library's relay write token.

#include "invite_routes.h"

#include <cstddef>
#include <string>

namespace hub {

namespace {

// Far above any invitation the application makes (a few hundred characters).
constexpr size_t kMaxPayloadChars = 4096;

bool base64urlText(const std::string& text) {
    if (text.empty() || text.size() > kMaxPayloadChars) return false;
    for (const char c : text) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '_') return false;
    }
    return true;
}

// Only base64url characters reach the page: none of them means anything in HTML or in a URL,
// so the payload goes into the link as it came.
std::string invitePage(const std::string& payload) {
    const std::string link = "shelvio://invite?d=" + payload;
    return "<!DOCTYPE html>\n"
           "<html lang=\"en\">\n"
           "<head>\n"
           "<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta name=\"robots\" content=\"noindex\">\n"
           "<title>Shelvio invitation</title>\n"
           "</head>\n"
           "<body>\n"
           "<h1>You are invited to connect libraries</h1>\n"
           "<p>Open this invitation in Shelvio to connect with the library that sent it.</p>\n"
           "<p><a href=\"" + link + "\">Open in Shelvio</a></p>\n"
           "</body>\n"
           "</html>\n";
}

}  // namespace

void registerInviteRoutes(http::Server& server) {
    server.Get("/invite", [](const http::Request& req, http::Response& res) {
        const std::string payload = req.param("d");
        if (req.paramCount("d") != 1 || !base64urlText(payload)) return http::error(res, 400, "invalid invitation");
        res.status = 200;
        res.body = invitePage(payload);
        res.contentType = "text/html; charset=utf-8";
    });
}

}  // namespace hub
