#pragma once

// The relay's mailboxes in SQLite. A mailbox belongs to the library that created it (it holds
// the read token); the libraries it gave the write token to may deposit messages. Tokens are
// kept only as BLAKE2b hashes: a stolen database file opens no mailbox.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/db/database.h"


namespace hub {

struct MailboxMessage {
    int64_t seq = 0;
    std::string payload;
    std::string receivedAt;
};

enum class Access { Granted, UnknownMailbox, Refused };

class MailboxStore final {
public:
    // Limits that keep one mailbox from filling the disk.
    static constexpr size_t kMaxPayloadBytes = 4 * 1024 * 1024;
    static constexpr int64_t kMaxMessages = 1000;
    // All the payloads one mailbox holds at once.
    static constexpr size_t kMaxMailboxBytes = 16 * kMaxPayloadBytes;
    // The payloads of one page of mail, unless its first message alone is larger.
    static constexpr size_t kMaxPageBytes = kMaxPayloadBytes;

    // On the hub's one connection to its file (hub_sql.h), which outlives the store.
    explicit MailboxStore(core::Database& db);
    ~MailboxStore();
    MailboxStore(const MailboxStore&) = delete;
    MailboxStore& operator=(const MailboxStore&) = delete;

    enum class Created { New, Updated, Taken };
    // A new mailbox, or the owner (same read token) replacing its write token.
    Created create(const std::string& mailboxId, const std::string& readToken, const std::string& writeToken);

    Access checkRead(const std::string& mailboxId, const std::string& readToken);
    Access checkWrite(const std::string& mailboxId, const std::string& writeToken);

    // Nothing when the mailbox is full: kMaxMessages messages, or the new payload would take it
    // past its byte quota.
    std::optional<int64_t> deposit(const std::string& mailboxId, const std::string& payload);
    // kMaxMailboxBytes unless set (tests).
    void setMailboxByteQuota(size_t bytes) { _byteQuota = bytes; }
    // Oldest first, at most `limit` messages and kMaxPageBytes of payloads (at least one message).
    std::vector<MailboxMessage> messagesAfter(const std::string& mailboxId, int64_t after, int limit, bool* hasMore);
    int64_t removeThrough(const std::string& mailboxId, int64_t through);
    void removeMailbox(const std::string& mailboxId);

    static std::string tokenHash(const std::string& token);

private:
    Access check(const std::string& mailboxId, const std::string& token, const char* column);

    core::Database& _db;
    std::atomic<size_t> _byteQuota = kMaxMailboxBytes;
};

}  // namespace hub
