/*
 * Writes and reads encrypted backup archives: a readable head with manifest, key parameters, salt
 * and keyed tag, then a stream of length-prefixed sealed records, then a SHA-256 digest of all
 * before it. The writer derives its keys on another thread, begins the head, takes entries and
 * passes full buffers to a sink thread that writes and digests them; finish() adds the digest and
 * renames the part file into place. The reader goes from digest to tag to records, authenticating
 * each record before its content is written out. A writer must begin before its first entry and
 * finish last.
 */
#include "archive_format.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <optional>
#include <future>
#include <chrono>
#include <mutex>
#include <thread>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "secret_bytes.h"
#include "sha256.h"

namespace fs = std::filesystem;

namespace core::archive {

namespace {

constexpr char kMagic[8] = {'S', 'V', 'B', 'K', 'U', 'P', '0', '1'};
constexpr size_t kSaltBytes = crypto_pwhash_SALTBYTES;
// Serves both as the size of the head's tag and as the size of the key that makes it.
constexpr size_t kTagBytes = 32;
constexpr size_t kDigestBytes = crypto_hash_sha256_BYTES;
// The most file content one record carries. The reader refuses longer records, so lowering this
// would make archives already written unreadable.
constexpr size_t kChunk = 64 * 1024;
// Enforced by writer and reader alike; the reader checks it before it allocates room for a length
// taken from the file.
constexpr uint32_t kMaxManifest = 1024 * 1024;
// Argon2id at about a fifth of a second here. The parameters travel in the file, but a file
// may not ask for more than this writer uses: each attempt at its secret would cost that much.
constexpr uint64_t kOpsLimit = 3;
constexpr uint64_t kMemLimit = 64ull * 1024 * 1024;

// The first byte of every sealed message, telling the reader what the rest of it is.
enum : uint8_t { kEntryHeader = 'H', kEntryData = 'D', kEnd = 'E' };

// Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void putU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Starts at the highest byte, the last one stored: 04 03 02 01 builds up 0x01, 0x0102, 0x010203,
// then 0x01020304.
uint32_t getU32(const unsigned char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
uint64_t getU64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// sodium_init returns 1 when the library is already running, so only a negative result is a
// failure and repeated calls are fine.
void ensureSodium() {
    if (sodium_init() < 0) throw std::runtime_error("archive: cryptography library failed to start");
}

// The stream key and the tag key, derived from the secret; wiped on destruction.
struct Keys {
    std::array<unsigned char, crypto_secretstream_xchacha20poly1305_KEYBYTES> stream{};
    std::array<unsigned char, kTagBytes> tag{};
    // One slow derivation gives a master key, and two cheap ones split it into independent keys
    // for the stream and the tag. The numbers 1 and 2 and the context string are part of the
    // format: with others, existing archives would no longer open.
    Keys(const SecretBytes& secret, const unsigned char* salt, uint64_t ops, uint64_t mem) {
        if (secret.empty()) throw std::runtime_error("archive: the secret is empty");
        std::array<unsigned char, crypto_kdf_KEYBYTES> master{};
        if (crypto_pwhash(master.data(), master.size(), reinterpret_cast<const char*>(secret.data()), secret.size(),
                          salt, ops, static_cast<size_t>(mem), crypto_pwhash_ALG_ARGON2ID13) != 0) {
            // A constructor that throws never runs ~Keys, and the master key is a local that
            // nothing else wipes.
            sodium_memzero(master.data(), master.size());
            throw std::runtime_error("archive: key derivation ran out of memory");
        }
        crypto_kdf_derive_from_key(stream.data(), stream.size(), 1, "svbackup", master.data());
        crypto_kdf_derive_from_key(tag.data(), tag.size(), 2, "svbackup", master.data());
        sodium_memzero(master.data(), master.size());
    }
    ~Keys() {
        sodium_memzero(stream.data(), stream.size());
        sodium_memzero(tag.data(), tag.size());
    }
    // No copies, so the destructor wipes the only instance of these keys.
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
};

// The fixed part read back from a file.
struct Header {
    std::string manifest;
    uint64_t ops = 0;
    uint64_t mem = 0;
    std::array<unsigned char, kSaltBytes> salt{};
    std::string signedBytes;  // everything the tag covers
    std::array<unsigned char, kTagBytes> tag{};
    // Offset of the first byte after the tag, where extract() finds the stream's own header.
    int64_t streamStart = 0;
};

class InFile {
public:
    explicit InFile(const fs::path& path) : _in(path, std::ios::binary) {
        if (!_in) throw std::runtime_error("archive: cannot open " + path.filename().string());
        std::error_code ec;
        _size = static_cast<int64_t>(fs::file_size(path, ec));
        if (ec) throw std::runtime_error("archive: cannot read " + path.filename().string());
    }
    int64_t size() const { return _size; }
    int64_t pos() { return static_cast<int64_t>(_in.tellg()); }
    // The request is measured against what is left of the file before reading, so a length that
    // runs past the end is reported as truncation.
    void read(void* out, size_t n) {
        if (static_cast<int64_t>(n) > _size - pos()) throw ArchiveDamaged("archive is truncated");
        _in.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        if (!_in) throw ArchiveDamaged("archive is truncated");
    }
    void seek(int64_t p) { _in.seekg(p); }

private:
    std::ifstream _in;
    int64_t _size = 0;
};

// Checks the trailing digest over the whole file; throws ArchiveDamaged when it does not match.
void verifyWhole(InFile& in) {
    char magic[sizeof kMagic] = {};
    in.seek(0);
    // A file shorter than the magic is read as far as it goes; the zeros left in `magic` then fail
    // the comparison, so it is called "not a backup archive" and not truncated.
    in.read(magic, static_cast<size_t>(std::min<int64_t>(in.size(), sizeof magic)));
    if (std::memcmp(magic, kMagic, sizeof kMagic) != 0) throw ArchiveDamaged("not a backup archive");
    // The least is 8 + 4 + 32 = 44 bytes, which also keeps `left` below positive.
    if (in.size() < static_cast<int64_t>(sizeof kMagic + 4 + kDigestBytes)) throw ArchiveDamaged("archive is truncated");
    in.seek(0);
    Sha256 st;
    std::vector<unsigned char> buf(1 << 20);
    // The digest does not cover itself: of a 1,000-byte file the first 968 bytes are hashed. The
    // loop then stops exactly at the stored digest, so reading it needs no seek.
    int64_t left = in.size() - static_cast<int64_t>(kDigestBytes);
    while (left > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size())));
        in.read(buf.data(), n);
        st.update(buf.data(), n);
        left -= static_cast<int64_t>(n);
    }
    unsigned char want[kDigestBytes];
    const auto got = st.finish();
    in.read(want, sizeof want);
    if (sodium_memcmp(want, got.data(), got.size()) != 0) throw ArchiveDamaged("archive is damaged or truncated (checksum mismatch)");
}

// Reads the fields in the order headOf() writes them. No secret is needed, which also means the
// values are only what the file claims until tagMatches() has confirmed them.
Header readHeader(InFile& in) {
    Header h;
    in.seek(0);
    unsigned char fixed[sizeof kMagic + 4];
    in.read(fixed, sizeof fixed);
    const uint32_t len = getU32(fixed + sizeof kMagic);
    if (len > kMaxManifest) throw ArchiveDamaged("archive manifest is too large");
    h.manifest.resize(len);
    in.read(h.manifest.data(), len);
    unsigned char kdf[16];
    in.read(kdf, sizeof kdf);
    h.ops = getU64(kdf);
    h.mem = getU64(kdf + 8);
    in.read(h.salt.data(), h.salt.size());
    // Values below libsodium's minimum cannot come from this writer, so they count as damage.
    // Values above the writer's own are refused with a different error, since such a file may be
    // intact.
    if (h.ops < crypto_pwhash_OPSLIMIT_MIN || h.mem < crypto_pwhash_MEMLIMIT_MIN) {
        throw ArchiveDamaged("archive key parameters are out of range");
    }
    if (h.ops > kOpsLimit || h.mem > kMemLimit) {
        throw std::runtime_error("archive: refused, its key derivation asks for " + std::to_string(h.ops) +
                                 " passes over " + std::to_string(h.mem >> 20) + " MiB; archives are written with " +
                                 std::to_string(kOpsLimit) + " passes over " + std::to_string(kMemLimit >> 20) +
                                 " MiB at most");
    }
    // Puts together the very bytes headOf() computes its tag over, in the same order. A field
    // added to one must be added to the other, or no tag will match.
    h.signedBytes.assign(reinterpret_cast<const char*>(fixed), sizeof fixed);
    h.signedBytes += h.manifest;
    h.signedBytes.append(reinterpret_cast<const char*>(kdf), sizeof kdf);
    h.signedBytes.append(reinterpret_cast<const char*>(h.salt.data()), h.salt.size());
    in.read(h.tag.data(), h.tag.size());
    h.streamStart = in.pos();
    return h;
}

// Whether the tag over the head is the one the derived key gives.
bool tagMatches(const Header& h, const Keys& keys) {
    std::array<unsigned char, kTagBytes> expected{};
    crypto_generichash(expected.data(), expected.size(), reinterpret_cast<const unsigned char*>(h.signedBytes.data()),
                       h.signedBytes.size(), keys.tag.data(), keys.tag.size());
    // A wrong secret and an altered head both give false; they cannot be told apart here. The
    // comparison takes the same time wherever the bytes differ.
    return sodium_memcmp(expected.data(), h.tag.data(), expected.size()) == 0;
}

// write() may take only part of the data: if it accepts 3 bytes of 10, the loop goes on with the
// other 7. A call interrupted by a signal is repeated.
void writeAll(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("archive: write failed: ") + std::strerror(errno));
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Sealed bytes on their way to the file. A buffer is used again once written: fresh memory costs
// a page fault for every page first touched, which over an archive of a hundred megabytes is
// more than the sealing itself.
struct Sealed {
    // Always kSealedCapacity bytes long; `size` says how many of them are in use. Moving a Sealed
    // away leaves a null pointer behind.
    std::unique_ptr<unsigned char[]> bytes;
    size_t size = 0;
};
constexpr size_t kHandOff = 1 << 20;
// A hand-off happens once a buffer holds kHandOff bytes: one more sealed chunk always fits.
constexpr size_t kSealedCapacity = kHandOff + kChunk + 64;

// The head of a file whose manifest is known only after its entries began: its size is fixed
// beforehand, its bytes follow.
struct LaterHead {
    size_t size = 0;
    std::shared_future<std::string> manifest;
    std::function<std::string(const std::string& manifest)> headOf;
};

// Digests and writes the sealed bytes on a thread of its own while the next ones are sealed.
// With a head that comes later, the bytes are written after the room kept for it, and held back
// from the digest (which begins with the head) until it is known.
class SealedSink final {
public:
    SealedSink(int fd, Sha256& digest) : _fd(fd), _digest(digest), _thread([this] { run(); }) {}
    // The thread starts only after the seek, so its first write lands behind the reserved room and
    // a failed seek leaves no thread to join. `_written` starts at the head's size because it is
    // used as an offset in the file.
    SealedSink(int fd, Sha256& digest, LaterHead head)
        : _fd(fd), _digest(digest), _head(std::move(head)), _headKnown(false), _written(int64_t(_head.size)),
          _flushed(_written) {
        if (::lseek(_fd, static_cast<off_t>(_head.size), SEEK_SET) < 0) {
            throw std::runtime_error(std::string("archive: cannot write the file: ") + std::strerror(errno));
        }
        _thread = std::thread([this] { run(); });
    }
    // Without drain(): the file is given up, nothing more is written to it.
    ~SealedSink() {
        {
            // `_abandoned` makes the thread leave buffers still queued unwritten; the join then
            // waits for the step it is in.
            std::lock_guard lock(_mutex);
            _closing = true;
            _abandoned = true;
        }
        _changed.notify_all();
        if (_thread.joinable()) _thread.join();
    }
    SealedSink(const SealedSink&) = delete;
    SealedSink& operator=(const SealedSink&) = delete;

    void put(Sealed&& bytes) {
        std::unique_lock lock(_mutex);
        // Holds the caller back while four buffers are queued, so memory stays bounded when the
        // disk is slower than the sealing. Without `_error` in the condition, a caller could wait
        // forever on a thread that has already stopped.
        _changed.wait(lock, [&] { return _pending.size() < kMaxPending || _error; });
        if (_error) std::rethrow_exception(_error);
        _pending.push_back(std::move(bytes));
        lock.unlock();
        _changed.notify_all();
    }
    // An empty buffer: one written already, or a new one.
    Sealed fresh() {
        {
            std::lock_guard lock(_mutex);
            if (!_spare.empty()) {
                Sealed b = std::move(_spare.back());
                _spare.pop_back();
                // The old bytes stay in the buffer; only `size` marks it as empty.
                b.size = 0;
                return b;
            }
        }
        return Sealed{std::make_unique<unsigned char[]>(kSealedCapacity), 0};
    }
    // Everything put is written and digested, the head too; throws what the writing thread met.
    void drain() {
        {
            std::lock_guard lock(_mutex);
            // Unlike in the destructor, `_abandoned` stays false, so the thread works through the
            // whole queue before it ends.
            _closing = true;
        }
        _changed.notify_all();
        if (_thread.joinable()) _thread.join();
        // Read without the lock, since the thread that sets it has been joined.
        if (_error) std::rethrow_exception(_error);
    }

private:
    static constexpr size_t kMaxPending = 4;
    // Held back for a head not yet known, at most; then the writing waits for the head.
    static constexpr size_t kMaxHeld = 24;
    static constexpr int64_t kWritebackStep = 8 << 20;

    bool abandoned() {
        std::lock_guard lock(_mutex);
        return _abandoned;
    }

    void spare(Sealed&& b) {
        std::lock_guard lock(_mutex);
        // Keeps at most six buffers for reuse. When a long held-back run is released, the surplus
        // is freed with its owner.
        if (_spare.size() < kMaxPending + 2) _spare.push_back(std::move(b));
    }

    // Writes the head in the room kept for it, then digests it and what was held back.
    void takeHead() {
        // get() blocks until the manifest is there and rethrows the failure of whoever was to
        // supply it.
        const std::string head = _head.headOf(_head.manifest.get());
        if (head.size() != _head.size) throw std::logic_error("archive: the head does not fit the room kept for it");
        for (size_t done = 0; done < head.size();) {
            // pwrite leaves the file position alone, so the sealed bytes that follow still go to
            // the end.
            const ssize_t w = ::pwrite(_fd, head.data() + done, head.size() - done, static_cast<off_t>(done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) throw std::runtime_error(std::string("archive: write failed: ") + std::strerror(errno));
            done += static_cast<size_t>(w);
        }
        _digest.update(head.data(), head.size());
        // Head first, then the held buffers in the order they were put: the digest must see the
        // bytes in file order.
        for (Sealed& b : _held) {
            _digest.update(b.bytes.get(), b.size);
            spare(std::move(b));
        }
        _held.clear();
        _headKnown = true;
    }

    void run() {
        try {
            for (;;) {
                Sealed bytes;
                {
                    std::unique_lock lock(_mutex);
                    _changed.wait(lock, [&] { return !_pending.empty() || _closing; });
                    // The wait ends with an empty queue only on closing. A closing sink with
                    // buffers left goes on writing them, unless it was abandoned.
                    if (_pending.empty() || _abandoned) break;
                    bytes = std::move(_pending.front());
                    _pending.pop_front();
                }
                _changed.notify_all();
                // Written with the lock released, so the sealing side can queue more meanwhile.
                writeAll(_fd, bytes.bytes.get(), bytes.size);
                _written += static_cast<int64_t>(bytes.size);
                if (_written - _flushed >= kWritebackStep) {
                    // Starts the disk's writeback of what is written so far (it does not wait for
                    // it): the one sync at the end then has little left to do.
                    ::sync_file_range(_fd, _flushed, _written - _flushed, SYNC_FILE_RANGE_WRITE);
                    _flushed = _written;
                }
                // Looks without waiting. If the manifest has arrived, the earlier buffers are
                // digested inside takeHead(), before this one is added below.
                if (!_headKnown && _head.manifest.wait_for(std::chrono::seconds(0)) == std::future_status::ready) takeHead();
                if (_headKnown) {
                    _digest.update(bytes.bytes.get(), bytes.size);
                    spare(std::move(bytes));
                    continue;
                }
                _held.push_back(std::move(bytes));
                // From here the thread blocks until the manifest arrives, and put() blocks once
                // the queue fills up too. The manifest therefore must not depend on the thread
                // that is adding entries getting any further.
                if (_held.size() >= kMaxHeld) takeHead();
            }
            // An archive too short to reach the limit above gets its head here, after its last
            // buffer.
            if (!_headKnown && !abandoned()) takeHead();
        } catch (...) {
            // An exception leaving a thread's function would end the process, so it is kept for
            // put() or drain() to rethrow. The notification wakes a caller waiting for room.
            std::lock_guard lock(_mutex);
            _error = std::current_exception();
            _pending.clear();
            _changed.notify_all();
        }
    }

    int _fd;
    // Owned by the writer's State. The thread alone updates it until drain() has joined, after
    // which finish() may close it.
    Sha256& _digest;
    LaterHead _head;
    // This and the next three fields are used by the writing thread alone once it runs, so they
    // need no lock.
    bool _headKnown = true;
    std::vector<Sealed> _held;
    int64_t _written = 0;
    int64_t _flushed = 0;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<Sealed> _pending;
    std::vector<Sealed> _spare;
    bool _closing = false;
    bool _abandoned = false;
    std::exception_ptr _error;
    // Declared last, so the mutex, queue and flags exist before the first constructor's
    // initialiser starts the thread.
    std::thread _thread;
};

}  // namespace

namespace {

// The writer adds ".part" to its target, so the sweep concerns only targets whose name ends in
// ".svbackup".
constexpr std::string_view kPartSuffix = ".svbackup.part";

// Compares device and inode, so it is false when the name is gone or now belongs to a newer file.
bool sameFile(int fd, const fs::path& path) {
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// An archive being written holds a lock on its part file until it is in place; a part nobody
// holds was left by a writer that died (a killed process) and is removed.
void removeAbandonedParts(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> parts;
    for (const auto& e : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() > kPartSuffix.size() && name.compare(name.size() - kPartSuffix.size(), kPartSuffix.size(), kPartSuffix) == 0 &&
            e.is_regular_file(ec)) {
            parts.push_back(e.path());
        }
    }
    // Removal waits until the listing is complete, so the folder does not change while it is being
    // read.
    for (const fs::path& part : parts) {
        const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // A living writer's lock makes flock fail at once, and its part is left alone. The name is
        // checked again under the lock because a writer may have renamed its file since the open;
        // the name could then stand for another one.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, part)) ::unlink(part.c_str());
        ::close(fd);
    }
}

}  // namespace

// Applied when writing and again when extracting, where the name is joined to the destination
// folder. "covers/a.jpg" passes, while "covers/", "covers/.." and "covers/../x" do not, so an
// entry cannot land outside that folder.
bool isEntryName(const std::string& name) {
    if (name == "db" || name == "prefs.json" || name == "identity.kek") return true;
    if (name.rfind("covers/", 0) != 0) return false;
    const std::string file = name.substr(7);
    if (file.empty() || file.size() > 255 || file == "." || file == "..") return false;
    for (const char c : file) {
        if (c == '/' || c == '\\' || c == '\0') return false;
    }
    return true;
}

struct ArchiveWriter::State {
    fs::path finalPath;
    fs::path partPath;
    int fd = -1;
    Sha256 digest;
    crypto_secretstream_xchacha20poly1305_state stream{};
    std::vector<unsigned char> plain;  // the message being filled
    std::set<std::string> names;
    bool finished = false;
    std::array<unsigned char, kSaltBytes> salt{};
    std::future<std::unique_ptr<Keys>> keys;
    std::unique_ptr<Keys> derived;  // once begun
    Sealed out;                     // sealed bytes not yet handed to the sink
    // Declared after `digest`, so it is destroyed first and its thread has ended before the digest
    // goes.
    std::unique_ptr<SealedSink> sink;

    // For bytes that go out unsealed, the head and the stream's header; they are split wherever a
    // buffer fills up.
    void raw(const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        while (n > 0) {
            const size_t take = std::min(n, kSealedCapacity - out.size);
            std::memcpy(out.bytes.get() + out.size, p, take);
            out.size += take;
            p += take;
            n -= take;
            if (out.size >= kHandOff) handOff();
        }
    }
    void handOff() {
        if (out.size == 0) return;
        sink->put(std::move(out));
        // Replaced at once, because the move left `out` without memory and the next push writes
        // straight into it.
        out = sink->fresh();
    }
    // Sealed in place, straight into the buffer on its way to the file.
    void push(const unsigned char* msg, size_t n, unsigned char tag) {
        // Length field, message and authentication bytes: a full data record needs 4 + 65,537 + 17
        // = 65,558 bytes, which an emptied buffer always has.
        const size_t room = 4 + n + crypto_secretstream_xchacha20poly1305_ABYTES;
        if (kSealedCapacity - out.size < room) handOff();
        unsigned char* at = out.bytes.get() + out.size;
        unsigned long long outLen = 0;
        // Sealed four bytes further on, leaving a gap for the length, which is filled in
        // afterwards and does not count itself.
        crypto_secretstream_xchacha20poly1305_push(&stream, at + 4, &outLen, msg, n, nullptr, 0, tag);
        for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((outLen >> (8 * i)) & 0xFF);
        out.size += 4 + static_cast<size_t>(outLen);
        if (out.size >= kHandOff) handOff();
    }
    void flushData() {
        // A lone kind byte means no content, so no record is written. An empty file is thus a
        // header record alone, and the reader creates it from that.
        if (plain.size() > 1) push(plain.data(), plain.size(), crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
        plain.assign(1, kEntryData);
    }
    void beginEntry(const std::string& name) {
        if (fd < 0) throw std::logic_error("archive: an entry before the head");
        if (!isEntryName(name) || !names.insert(name).second) {
            throw std::logic_error("archive: bad or repeated entry name");
        }
        std::vector<unsigned char> msg(1 + name.size());
        msg[0] = kEntryHeader;
        std::memcpy(msg.data() + 1, name.data(), name.size());
        push(msg.data(), msg.size(), crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
        plain.assign(1, kEntryData);
    }
    void data(const char* p, size_t n) {
        while (n > 0) {
            // The limit counts the kind byte. 150,000 bytes become records of 65,536, 65,536 and
            // 18,928, the last one sent by the caller's closing flushData().
            const size_t take = std::min(n, kChunk + 1 - plain.size());
            plain.insert(plain.end(), p, p + take);
            p += take;
            n -= take;
            if (plain.size() == kChunk + 1) flushData();
        }
    }
    // Waits for the key and opens the file: once, before any entry.
    void open() {
        if (fd >= 0 || !keys.valid()) throw std::logic_error("archive: the head is written once");
        // Rethrows a failed derivation before any file is created. It also empties the future, so
        // a second call is refused by the check above.
        derived = keys.get();
        // Locked before anything is written, and still the file of that name once locked (a sweep
        // may have taken a leftover of the same name meanwhile).
        for (;;) {
            // Opened without O_TRUNC, since the file may belong to a running writer; it is emptied
            // only once the lock is held.
            fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) throw std::runtime_error(std::string("archive: cannot create the file: ") + std::strerror(errno));
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                // Reset so that the destructor does not remove the other writer's part file.
                fd = -1;
                throw std::runtime_error("archive: another backup is being written to this file");
            }
            if (sameFile(fd, partPath)) break;
            ::close(fd);
        }
        // The mode given to open() applies only to a file it creates; a leftover keeps its old
        // mode until fchmod.
        if (::ftruncate(fd, 0) != 0 || ::fchmod(fd, 0600) != 0) {
            throw std::runtime_error(std::string("archive: cannot create the file: ") + std::strerror(errno));
        }
    }
    // The magic, the manifest, the key's parameters and the tag over them.
    std::string headOf(const std::string& manifestJson) const {
        if (manifestJson.size() > kMaxManifest) throw std::logic_error("archive: manifest too large");
        std::string head(kMagic, sizeof kMagic);
        putU32(head, static_cast<uint32_t>(manifestJson.size()));
        head += manifestJson;
        putU64(head, kOpsLimit);
        putU64(head, kMemLimit);
        head.append(reinterpret_cast<const char*>(salt.data()), salt.size());
        std::array<unsigned char, kTagBytes> tag{};
        crypto_generichash(tag.data(), tag.size(), reinterpret_cast<const unsigned char*>(head.data()), head.size(),
                           derived->tag.data(), derived->tag.size());
        head.append(reinterpret_cast<const char*>(tag.data()), tag.size());
        return head;
    }
    void beginStream() {
        unsigned char streamHeader[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
        // Fills `streamHeader` with the random start of this stream. The reader needs it before it
        // can open the first record, so it goes out unsealed right after the head.
        crypto_secretstream_xchacha20poly1305_init_push(&stream, streamHeader, derived->stream.data());
        raw(streamHeader, sizeof streamHeader);
    }
};

ArchiveWriter::ArchiveWriter(const fs::path& path, const std::string& manifestJson, const SecretBytes& secret)
    : ArchiveWriter(path, secret) {
    // The delegated constructor has finished by now, so if begin() throws the destructor still
    // runs and removes the part file.
    begin(manifestJson);
}

ArchiveWriter::ArchiveWriter(const fs::path& path, const std::function<std::string()>& makeManifest,
                             const SecretBytes& secret)
    : ArchiveWriter(path, secret) {
    // Has the manifest made only after the slow derivation. wait() does not report a failure; that
    // surfaces when begin() takes the key.
    _state->keys.wait();
    begin(makeManifest());
}

ArchiveWriter::ArchiveWriter(const fs::path& path, const SecretBytes& secret) : _state(std::make_unique<State>()) {
    ensureSodium();
    if (secret.empty()) throw std::runtime_error("archive: the secret is empty");
    State& s = *_state;
    s.finalPath = path;
    s.partPath = path;
    s.partPath += ".part";
    // Done before this writer has a part file of its own.
    removeAbandonedParts(path.parent_path());
    randombytes_buf(s.salt.data(), s.salt.size());
    // The secret is captured by reference and must stay alive until the key is taken. If the
    // writer is dropped earlier, the future's destructor waits for the task to end.
    s.keys = std::async(std::launch::async, [&secret, salt = s.salt] {
        return std::make_unique<Keys>(secret, salt.data(), kOpsLimit, kMemLimit);
    });
}

void ArchiveWriter::begin(const std::string& manifestJson) {
    State& s = *_state;
    s.open();
    const std::string head = s.headOf(manifestJson);
    s.sink = std::make_unique<SealedSink>(s.fd, s.digest);
    s.out = s.sink->fresh();
    s.raw(head.data(), head.size());
    s.beginStream();
}

void ArchiveWriter::beginWithLaterManifest(size_t manifestBytes, std::shared_future<std::string> manifestJson) {
    State& s = *_state;
    if (manifestBytes > kMaxManifest) throw std::logic_error("archive: manifest too large");
    s.open();
    LaterHead head;
    // Must equal what headOf() returns, since the stream begins right behind it. For a 500-byte
    // manifest: 8 + 4 + 500 + 16 + 16 + 32 = 576, where the first 16 holds the two key parameters
    // and the second the salt.
    head.size = sizeof kMagic + 4 + manifestBytes + 16 + kSaltBytes + kTagBytes;
    head.manifest = std::move(manifestJson);
    // Runs on the sink's thread. It reads only the salt and the derived key, which no longer
    // change, and the destructor stops the sink before the state goes.
    head.headOf = [&s, manifestBytes](const std::string& manifest) {
        if (manifest.size() != manifestBytes) throw std::logic_error("archive: the manifest is not of the size announced");
        return s.headOf(manifest);
    };
    s.sink = std::make_unique<SealedSink>(s.fd, s.digest, std::move(head));
    s.out = s.sink->fresh();
    s.beginStream();
}

ArchiveWriter::~ArchiveWriter() {
    if (!_state) return;
    // Joins the writing thread first, so nothing uses the descriptor or the digest once they are
    // released.
    _state->sink.reset();
    sodium_memzero(&_state->stream, sizeof _state->stream);
    // Removed while still locked: the name may already be another writer's otherwise.
    if (!_state->finished && _state->fd >= 0) {
        std::error_code ignored;
        fs::remove(_state->partPath, ignored);
    }
    if (_state->fd >= 0) ::close(_state->fd);
}

void ArchiveWriter::addFile(const std::string& name, const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("archive: cannot read " + file.filename().string());
    struct CloseFd {
        int fd;
        ~CloseFd() { ::close(fd); }
    } closing{fd};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    State& s = *_state;
    // Comes after the file has been opened, so an unreadable file leaves no header record behind.
    s.beginEntry(name);
    // Read straight into the message being filled: each byte is copied once, by the sealing.
    for (;;) {
        const size_t at = s.plain.size();
        s.plain.resize(kChunk + 1);
        // Full messages are flushed at the end of each turn, so there is always room to ask for at
        // least one byte and a result of 0 can only mean the end of the file.
        const ssize_t n = ::read(fd, s.plain.data() + at, kChunk + 1 - at);
        if (n < 0 && errno == EINTR) {
            // Takes back the resize; the filler bytes would otherwise be sealed as content.
            s.plain.resize(at);
            continue;
        }
        if (n < 0) throw std::runtime_error("archive: cannot read " + file.filename().string());
        s.plain.resize(at + static_cast<size_t>(n));
        if (n == 0) break;
        if (s.plain.size() == kChunk + 1) s.flushData();
    }
    // Sends the last partial record; does nothing when the size is an exact multiple of kChunk.
    s.flushData();
}

void ArchiveWriter::addBytes(const std::string& name, const std::string& bytes) {
    _state->beginEntry(name);
    _state->data(bytes.data(), bytes.size());
    _state->flushData();
}

int64_t ArchiveWriter::finish() {
    State& s = *_state;
    if (s.fd < 0) throw std::logic_error("archive: finished before the head");
    const unsigned char end = kEnd;
    // The final tag is how the reader knows the stream is complete and not cut off between two
    // records.
    s.push(&end, 1, crypto_secretstream_xchacha20poly1305_TAG_FINAL);
    s.handOff();
    s.sink->drain();
    // Only after drain(), since until then the sink's thread is still feeding the digest.
    const auto digest = s.digest.finish();
    writeAll(s.fd, digest.data(), digest.size());
    // Synced before the rename, so that after a crash the final name does not stand for content
    // that never reached the disk.
    if (::fsync(s.fd) != 0) throw std::runtime_error("archive: cannot sync the file");
    // Moved while its lock is held, so no sweep takes it for a leftover.
    std::error_code ec;
    fs::rename(s.partPath, s.finalPath, ec);
    if (ec) throw std::runtime_error("archive: cannot move the archive into place: " + ec.message());
    // Set only after the rename has worked; on any earlier failure the destructor removes the part
    // file.
    s.finished = true;
    ::close(s.fd);
    s.fd = -1;
    return static_cast<int64_t>(fs::file_size(s.finalPath));
}

// Needs no secret, so the digest is checked but the tag is not: the text is what the file says,
// unconfirmed by a key.
std::string readManifestJson(const fs::path& path) {
    InFile in(path);
    verifyWhole(in);
    return readHeader(in).manifest;
}

// Costs a read of the whole file and one full key derivation, but opens no record. A wrong secret
// gives false; a damaged file throws.
bool secretOpens(const fs::path& path, const SecretBytes& secret) {
    ensureSodium();
    InFile in(path);
    verifyWhole(in);
    const Header h = readHeader(in);
    const Keys keys(secret, h.salt.data(), h.ops, h.mem);
    return tagMatches(h, keys);
}

std::vector<std::string> extractArchive(const fs::path& path, const SecretBytes& secret, const fs::path& destDir) {
    return extractArchive(path, secret, destDir, ExtractOptions{});
}

std::vector<std::string> extractArchive(const fs::path& path, const SecretBytes& secret, const fs::path& destDir,
                                        const ExtractOptions& options) {
    ArchiveReader reader(path, secret);
    if (options.wholeChecked) {
        reader.trustWhole();
    } else {
        // Called for its checks; the text itself is not used.
        reader.manifestJson();
    }
    return reader.extract(destDir, options.sha256);
}

struct ArchiveReader::State {
    InFile in;
    std::optional<Header> header;
    std::exception_ptr headerError;
    std::future<std::unique_ptr<Keys>> keys;
    bool checked = false;

    explicit State(const fs::path& path) : in(path) {}
};

ArchiveReader::ArchiveReader(const fs::path& path, const SecretBytes& secret) {
    ensureSodium();
    _state = std::make_unique<State>(path);
    State& s = *_state;
    try {
        // The head is read before the digest is checked so that the slow derivation can run
        // alongside that check. The secret is held by reference until the task ends.
        s.header = readHeader(s.in);
        // Parameters beyond this writer's were refused above: never derived.
        s.keys = std::async(std::launch::async, [&secret, salt = s.header->salt, ops = s.header->ops,
                                                 mem = s.header->mem] {
            return std::make_unique<Keys>(secret, salt.data(), ops, mem);
        });
    } catch (...) {
        // Told once the whole file is checked: a damaged file is damaged before anything else.
        s.headerError = std::current_exception();
    }
}

ArchiveReader::~ArchiveReader() = default;

std::string ArchiveReader::manifestJson() {
    State& s = *_state;
    if (!s.checked) {
        // The digest comes before the stored header error, so damage is reported as damage even
        // when the head already looked wrong. The result is remembered, and later calls do not
        // read the file again.
        verifyWhole(s.in);
        s.checked = true;
    }
    if (s.headerError) std::rethrow_exception(s.headerError);
    return s.header->manifest;
}

// The caller vouches for the digest, sparing a read of the whole file. Header errors, the tag and
// every record are still checked.
void ArchiveReader::trustWhole() { _state->checked = true; }

// Works once per reader, because taking the keys empties the future. If it throws part way, the
// files written so far stay in `destDir`.
std::vector<std::string> ArchiveReader::extract(const fs::path& destDir, std::map<std::string, std::string>* sha256) {
    manifestJson();
    State& s = *_state;
    InFile& in = s.in;
    const Header& h = *s.header;
    if (!s.keys.valid()) throw std::logic_error("archive: extracted twice");
    const std::unique_ptr<Keys> derived = s.keys.get();
    const Keys& keys = *derived;
    // Settled before anything is written to the destination.
    if (!tagMatches(h, keys)) throw std::runtime_error(kBadSignature);

    in.seek(h.streamStart);
    unsigned char streamHeader[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
    in.read(streamHeader, sizeof streamHeader);
    crypto_secretstream_xchacha20poly1305_state st;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&st, streamHeader, keys.stream.data()) != 0) {
        throw ArchiveDamaged("archive stream header is damaged");
    }
    // The stream state holds key material; this wipes it on every way out, exceptions included.
    struct Wipe {
        crypto_secretstream_xchacha20poly1305_state* s;
        ~Wipe() { sodium_memzero(s, sizeof *s); }
    } wipe{&st};

    // Records must end here, where the digest begins.
    const int64_t streamEnd = in.size() - static_cast<int64_t>(kDigestBytes);
    std::vector<std::string> names;
    std::set<std::string> seen;
    std::ofstream out;
    std::unique_ptr<Sha256> entryDigest;
    auto closeEntry = [&] {
        if (out.is_open()) out.close();
        // Files the digest under the last name pushed, so it has to run before the next entry's
        // name is added. Before the first entry there is no digest and nothing happens.
        if (entryDigest && sha256) (*sha256)[names.back()] = hexOf(entryDigest->finish());
        entryDigest.reset();
    };
    std::vector<unsigned char> sealed;
    std::vector<unsigned char> plain;
    bool ended = false;
    while (!ended) {
        if (in.pos() + 4 > streamEnd) throw ArchiveDamaged("archive is truncated");
        unsigned char lenBytes[4];
        in.read(lenBytes, 4);
        const uint32_t len = getU32(lenBytes);
        // Between 17 + 1 = 18 and 65,536 + 1 + 17 = 65,554 bytes. The lower bound guarantees a
        // kind byte to look at, the upper one limits the memory a length can ask for.
        if (len < crypto_secretstream_xchacha20poly1305_ABYTES + 1 ||
            len > kChunk + 1 + crypto_secretstream_xchacha20poly1305_ABYTES || in.pos() + len > streamEnd) {
            throw ArchiveDamaged("archive chunk is damaged");
        }
        sealed.resize(len);
        in.read(sealed.data(), len);
        plain.resize(len);
        unsigned long long plainLen = 0;
        unsigned char tag = 0;
        // Each record is bound to those before it, so one that was changed, dropped or moved fails
        // here.
        if (crypto_secretstream_xchacha20poly1305_pull(&st, plain.data(), &plainLen, &tag, sealed.data(), len, nullptr,
                                                       0) != 0) {
            throw ArchiveDamaged("archive content does not authenticate");
        }
        const unsigned char kind = plain[0];
        // The final tag and the end marker must come together: an end marker without the tag falls
        // through to the unknown record below.
        if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
            if (kind != kEnd) throw ArchiveDamaged("archive ends unexpectedly");
            ended = true;
        } else if (kind == kEntryHeader) {
            const std::string name(reinterpret_cast<const char*>(plain.data() + 1), static_cast<size_t>(plainLen - 1));
            if (!isEntryName(name) || !seen.insert(name).second) throw ArchiveDamaged("archive holds a bad entry name");
            closeEntry();
            const fs::path target = destDir / name;
            fs::create_directories(target.parent_path());
            // What a library's archive holds is the owner's alone (the stream keeps the mode).
            const int made = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            // A target that already existed keeps its old mode through open(), so the mode is set
            // explicitly.
            const bool ownerOnly = made >= 0 && ::fchmod(made, 0600) == 0;
            if (made >= 0) ::close(made);
            if (!ownerOnly) throw std::runtime_error("archive: cannot write the restored files");
            out.open(target, std::ios::binary | std::ios::trunc);
            if (!out) throw std::runtime_error("archive: cannot write the restored files");
            names.push_back(name);
            if (sha256) entryDigest = std::make_unique<Sha256>();
        } else if (kind == kEntryData) {
            if (!out.is_open()) throw ArchiveDamaged("archive data outside an entry");
            if (entryDigest) entryDigest->update(plain.data() + 1, static_cast<size_t>(plainLen - 1));
            out.write(reinterpret_cast<const char*>(plain.data() + 1), static_cast<std::streamsize>(plainLen - 1));
            if (!out) throw std::runtime_error("archive: cannot write the restored files");
        } else {
            throw ArchiveDamaged("archive holds an unknown record");
        }
    }
    closeEntry();
    // Nothing may stand between the final record and the digest.
    if (in.pos() != streamEnd) throw ArchiveDamaged("archive has trailing data");
    return names;
}

}  // namespace core::archive
