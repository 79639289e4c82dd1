// The hub's protocol (ours; JSON over HTTP). The relay part: mailboxes through which libraries
// that cannot reach each other directly exchange messages, written down with its paths and
// envelope in corewire/relay_protocol.h (the core and the application use the same file). The
// hub stores what it is given; libraries seal what only the reader may see.
//
//   GET    /api/health                            {"service": "shelvio-hub", "status": "ok", "version"}
//   /api/relay/mailbox...                         see corewire/relay_protocol.h. Ids up to 128
//                                                 characters, tokens 16 to 256; a page of mail
//                                                 holds at most N (default and cap 100)
//                                                 messages and 4 MiB of payloads (at least one
//                                                 message).
//
// Errors are {"error": text}. Tokens are kept as hashes only and are never logged; request
// bodies are capped below the server's own limit.

#include "hub_routes.h"

#include "hub_http.h"

#include <charconv>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "corewire/bounded_json.h"
#include "corewire/relay_protocol.h"
#include "shelvio_version.h"

namespace hub {

using nlohmann::json;

namespace {

using http::reply;
using http::error;
using http::bearer;
using http::text;
using http::number;

constexpr int kMailboxPageCap = 100;

// Answers the failure and gives false unless `access` is granted.
bool granted(Access access, http::Response& res) {
    if (access == Access::UnknownMailbox) {
        error(res, 404, std::string(corewire::relay::kUnknownMailbox));
        return false;
    }
    if (access == Access::Refused) {
        error(res, 401, "token refused");
        return false;
    }
    return true;
}

bool validUtf8(const std::string& text) {
    try {
        (void)json(text).dump();
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

}  // namespace

void registerHubRoutes(http::Server& server, MailboxStore& mailboxes) {
    server.Get("/api/health", [](const http::Request&, http::Response& res) {
        reply(res, 200, json{{"service", "shelvio-hub"}, {"status", "ok"}, {"version", SHELVIO_VERSION}});
    });

    namespace relay = corewire::relay;
    const std::string root(relay::kMailboxRoot);
    const std::string box = root + "/(" + std::string(relay::kMailboxIdPattern) + ")";
    const std::string messages = box + std::string(relay::kMessagesSuffix);
    // A deposit's body is read only for the holder of the mailbox's write token.
    const http::Admission writer = [&mailboxes](const http::Request& req, http::Response& res) {
        return granted(mailboxes.checkWrite(req.matches[1], bearer(req)), res);
    };

    server.Post(root, [&mailboxes](const http::Request& req, http::Response& res) {
        std::string refusal;
        const json body = corewire::parseBoundedJson(req.body, &refusal);
        if (!refusal.empty()) return error(res, 400, refusal);
        if (!body.is_object()) return error(res, 400, "expected a JSON object");
        const auto id = text(body, "mailbox_id", 1, relay::kMaxMailboxIdLength);
        const auto readToken = text(body, "read_token", relay::kMinTokenLength, relay::kMaxTokenLength);
        const auto writeToken = text(body, "write_token", relay::kMinTokenLength, relay::kMaxTokenLength);
        if (!id || !relay::isMailboxId(*id)) return error(res, 400, "invalid field \"mailbox_id\"");
        if (!readToken || !relay::isMailboxToken(*readToken)) return error(res, 400, "invalid field \"read_token\"");
        if (!writeToken || !relay::isMailboxToken(*writeToken)) return error(res, 400, "invalid field \"write_token\"");
        switch (mailboxes.create(*id, *readToken, *writeToken)) {
            case MailboxStore::Created::New: return reply(res, 201, json{{"mailbox_id", *id}});
            case MailboxStore::Created::Updated: return reply(res, 200, json{{"mailbox_id", *id}});
            case MailboxStore::Created::Taken: return error(res, 409, "mailbox id taken");
        }
    });

    // The body is the message itself; it must be text, since readers get it back inside JSON.
    server.Post(messages, [&mailboxes](const http::Request& req, http::Response& res) {
        const std::string id = req.matches[1];
        if (!granted(mailboxes.checkWrite(id, bearer(req)), res)) return;
        if (req.body.size() > MailboxStore::kMaxPayloadBytes) return error(res, 413, "too large");
        if (req.body.empty() || !validUtf8(req.body)) return error(res, 400, "expected a UTF-8 text message");
        const auto seq = mailboxes.deposit(id, req.body);
        if (!seq) return error(res, 429, "mailbox full");
        reply(res, 201, json{{"seq", *seq}});
    }, writer);

    server.Get(messages,
               [&mailboxes](const http::Request& req, http::Response& res) {
                   const std::string id = req.matches[1];
                   if (!granted(mailboxes.checkRead(id, bearer(req)), res)) return;
                   const int64_t after = number(req, "after").value_or(0);
                   const int limit =
                       static_cast<int>(std::min<int64_t>(number(req, "limit").value_or(kMailboxPageCap), kMailboxPageCap));
                   bool more = false;
                   json list = json::array();
                   for (const MailboxMessage& m : mailboxes.messagesAfter(id, after, std::max(limit, 1), &more)) {
                       list.push_back(json{{"seq", m.seq}, {"payload", m.payload}, {"received_at", m.receivedAt}});
                   }
                   reply(res, 200, json{{"messages", std::move(list)}, {"has_more", more}});
               });

    server.Delete(messages,
                  [&mailboxes](const http::Request& req, http::Response& res) {
                      const std::string id = req.matches[1];
                      if (!granted(mailboxes.checkRead(id, bearer(req)), res)) return;
                      const auto through = number(req, "through");
                      if (!through) return error(res, 400, "invalid query value \"through\"");
                      reply(res, 200, json{{"deleted", mailboxes.removeThrough(id, *through)}});
                  });

    server.Delete(box,
                  [&mailboxes](const http::Request& req, http::Response& res) {
                      const std::string id = req.matches[1];
                      if (!granted(mailboxes.checkRead(id, bearer(req)), res)) return;
                      mailboxes.removeMailbox(id);
                      reply(res, 200, json{{"message", "Mailbox removed"}});
                  });
}

}  // namespace hub
