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
//
// A mailbox id and a mailbox token (read or write) have one form wherever they arrive (a peer's
// handshake, a connection request, an invitation, a restored archive) and wherever they are
// used: what a library makes (a UUID, 64 hex digits) fits it, and nothing that fits it can
// bend a path or a header line.

#include <cstddef>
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

inline constexpr size_t kMaxMailboxIdLength = 128;
inline constexpr size_t kMinTokenLength = 16;
inline constexpr size_t kMaxTokenLength = 256;

inline bool isIdCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

inline bool hasOnlyIdCharacters(std::string_view text) {
    for (const char c : text) {
        if (!isIdCharacter(c)) return false;
    }
    return true;
}

// 1 to kMaxMailboxIdLength of kMailboxIdPattern.
inline bool isMailboxId(std::string_view id) {
    return !id.empty() && id.size() <= kMaxMailboxIdLength && hasOnlyIdCharacters(id);
}

// kMinTokenLength to kMaxTokenLength of the same characters.
inline bool isMailboxToken(std::string_view token) {
    return token.size() >= kMinTokenLength && token.size() <= kMaxTokenLength && hasOnlyIdCharacters(token);
}

// `text` as one path segment: every byte but letters, digits, "-", "_", "." and "~" escaped.
inline std::string pathSegment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        if (isIdCharacter(c) || c == '.' || c == '~') {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    // "." and ".." are no segments of their own to a server: they name the folder or its parent.
    if (out == "." || out == "..") out.replace(0, 1, "%2E");
    return out;
}

inline std::string mailboxPath(std::string_view id) { return std::string(kMailboxRoot) + "/" + pathSegment(id); }
inline std::string messagesPath(std::string_view id) { return mailboxPath(id) + std::string(kMessagesSuffix); }

}  // namespace corewire::relay
