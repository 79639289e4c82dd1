// The hub's protocol (ours; JSON over HTTP). The relay part: mailboxes through which libraries
// that cannot reach each other directly exchange messages. The hub stores what it is given and
// never sees a catalogue in the clear: libraries seal every payload to the reader's X25519 key
// before depositing it.
//
//   GET    /api/health                            {"service": "shelvio-hub", "status": "ok"}
//   POST   /relay/v1/mailboxes                    {"mailbox_id", "read_token", "write_token"}
//                                                 (texts, ids up to 128 and tokens 16 to 256
//                                                 characters). 201 for a new mailbox; 200 when
//                                                 the owner (same read token) sets it up again,
//                                                 which replaces the write token; 409 when the
//                                                 id belongs to another owner.
//   POST   /relay/v1/mailboxes/{id}/messages      "Authorization: Bearer <write token>"; body
//                                                 {"payload": text up to 4 MiB}. 201 {"seq"}.
//                                                 404 unknown mailbox, 401 wrong token, 413 too
//                                                 large, 429 when the mailbox holds 1000
//                                                 messages already.
//   GET    /relay/v1/mailboxes/{id}/messages      "Authorization: Bearer <read token>";
//          [?after=SEQ&limit=N]                   {"messages": [{"seq", "payload",
//                                                 "received_at"}], "has_more"}, oldest first,
//                                                 at most N (default and cap 100) and 4 MiB of
//                                                 payloads (at least one message).
//   DELETE /relay/v1/mailboxes/{id}/messages      read token; removes the messages up to SEQ:
//          ?through=SEQ                           {"deleted": count}.
//   DELETE /relay/v1/mailboxes/{id}               read token; removes the mailbox and its mail.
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
        error(res, 404, "mailbox not found");
        return false;
    }
    if (access == Access::Refused) {
        error(res, 401, "token refused");
        return false;
    }
    return true;
}

bool validId(const std::string& id) {
    if (id.empty() || id.size() > 128) return false;
    for (const char c : id) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    }
    return true;
}

}  // namespace

void registerHubRoutes(http::Server& server, MailboxStore& mailboxes) {
    server.Get("/api/health", [](const http::Request&, http::Response& res) {
        reply(res, 200, json{{"service", "shelvio-hub"}, {"status", "ok"}});
    });

    server.Post("/relay/v1/mailboxes", [&mailboxes](const http::Request& req, http::Response& res) {
        std::string refusal;
        const json body = corewire::parseBoundedJson(req.body, &refusal);
        if (!refusal.empty()) return error(res, 400, refusal);
        if (!body.is_object()) return error(res, 400, "expected a JSON object");
        const auto id = text(body, "mailbox_id", 1, 128);
        const auto readToken = text(body, "read_token", 16, 256);
        const auto writeToken = text(body, "write_token", 16, 256);
        if (!id || !validId(*id)) return error(res, 400, "invalid field \"mailbox_id\"");
        if (!readToken) return error(res, 400, "invalid field \"read_token\"");
        if (!writeToken) return error(res, 400, "invalid field \"write_token\"");
        switch (mailboxes.create(*id, *readToken, *writeToken)) {
            case MailboxStore::Created::New: return reply(res, 201, json{{"mailbox_id", *id}});
            case MailboxStore::Created::Updated: return reply(res, 200, json{{"mailbox_id", *id}});
            case MailboxStore::Created::Taken: return error(res, 409, "mailbox id taken");
        }
    });

    server.Post(R"(/relay/v1/mailboxes/([A-Za-z0-9_-]+)/messages)",
                [&mailboxes](const http::Request& req, http::Response& res) {
                    const std::string id = req.matches[1];
                    if (!granted(mailboxes.checkWrite(id, bearer(req)), res)) return;
                    if (req.body.size() > MailboxStore::kMaxPayloadBytes + 1024) return error(res, 413, "too large");
                    std::string refusal;
                    const json body = corewire::parseBoundedJson(req.body, &refusal);
                    if (!refusal.empty()) return error(res, 400, refusal);
                    const auto payload = body.is_object() ? text(body, "payload", 1, MailboxStore::kMaxPayloadBytes)
                                                          : std::nullopt;
                    if (!payload) return error(res, 400, "invalid field \"payload\"");
                    const auto seq = mailboxes.deposit(id, *payload);
                    if (!seq) return error(res, 429, "mailbox full");
                    reply(res, 201, json{{"seq", *seq}});
                });

    server.Get(R"(/relay/v1/mailboxes/([A-Za-z0-9_-]+)/messages)",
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

    server.Delete(R"(/relay/v1/mailboxes/([A-Za-z0-9_-]+)/messages)",
                  [&mailboxes](const http::Request& req, http::Response& res) {
                      const std::string id = req.matches[1];
                      if (!granted(mailboxes.checkRead(id, bearer(req)), res)) return;
                      const auto through = number(req, "through");
                      if (!through) return error(res, 400, "invalid query value \"through\"");
                      reply(res, 200, json{{"deleted", mailboxes.removeThrough(id, *through)}});
                  });

    server.Delete(R"(/relay/v1/mailboxes/([A-Za-z0-9_-]+))",
                  [&mailboxes](const http::Request& req, http::Response& res) {
                      const std::string id = req.matches[1];
                      if (!granted(mailboxes.checkRead(id, bearer(req)), res)) return;
                      mailboxes.removeMailbox(id);
                      reply(res, 200, json{{"message", "Mailbox removed"}});
                  });
}

}  // namespace hub
