#pragma once

// The relay protocol: how libraries that cannot reach each other directly leave messages in each
// other's mailboxes at a relay (shelvio-hub serves it). The hub, the core and the application
// all build their paths and read the replies from this one definition.
//
//   POST   /api/relay/mailbox                  {"mailbox_id", "read_token", "write_token"}: the
//                                              owner creates its mailbox (201), or sets it up
//                                              again with the same read token (200, replaces
//                                              the write token); 409 when the id is taken.
//   POST   /api/relay/mailbox/{id}/messages    "Authorization: Bearer <write token>". The body
//                                              is the message itself (UTF-8 text, any content
//                                              type, at most 4 MiB). 201 {"seq"}; 404
//                                              {"error": "mailbox_not_found"}, 401 wrong
//                                              token, 413 too large, 429 mailbox full.
//   GET    /api/relay/mailbox/{id}/messages    "Authorization: Bearer <read token>",
//          [?after=SEQ&limit=N]                {"messages": [{"seq", "payload": the message
//                                              text, "received_at"}], "has_more"}, oldest
//                                              first.
//   DELETE /api/relay/mailbox/{id}/messages?through=SEQ   read token: {"deleted": count}.
//   DELETE /api/relay/mailbox/{id}             read token: removes the mailbox and its mail.
//
// Messages: a library's request or answer for another library's core is a text sealed to the
// reader's X25519 key (a JSON object inside, its "type" "library_request" or
// "library_response"); the one message that travels unsealed is the connection request, a JSON
// object {"type": "connection_request", "name", "url": "", and the sender's "library_uuid",
// "ed25519_public_key", "x25519_public_key", "relay_url", "mailbox_id", "relay_write_token"
// when it has them}, since its reader does not know the sender's keys yet.

#include <string>
#include <string_view>

namespace corewire::relay {

inline constexpr std::string_view kMailboxRoot = "/api/relay/mailbox";
inline constexpr std::string_view kMessagesSuffix = "/messages";
// The characters of a mailbox id (a UUID in practice).
inline constexpr std::string_view kMailboxIdPattern = "[A-Za-z0-9_-]+";
// The error text of a 404 that means the mailbox does not exist (not merely an unknown path).
inline constexpr std::string_view kUnknownMailbox = "mailbox_not_found";
inline constexpr std::string_view kConnectionRequestType = "connection_request";

inline std::string mailboxPath(std::string_view id) { return std::string(kMailboxRoot) + "/" + std::string(id); }
inline std::string messagesPath(std::string_view id) { return mailboxPath(id) + std::string(kMessagesSuffix); }

}  // namespace corewire::relay
