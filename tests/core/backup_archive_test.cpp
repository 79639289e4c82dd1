// Archives through the core's ops on real databases: a round trip into another library, the
// refusals (wrong secret, damage, newer schema, wrong digest), a restore failing at each of its
// steps without touching the live library, merge, rollbacks, the user-data watermark, what a
// restore makes of the archive's peers, the modes of the files it leaves and what killed writes
// leave behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/archive/archive_format.h"
#include "core/archive/backup_archive.h"
#include "core/archive/secret_bytes.h"
#include "core/db/archive_store.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/schema.h"
#include "core/identity/identity_store.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_backup.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

namespace {

using namespace core_test;
namespace fs = std::filesystem;
namespace fn = corewire::fn;
using corewire::WireReader;
using corewire::WireWriter;

// Drives the backup, restore and rollback ops with encoded messages, as a client of the core
// would, and checks both the reply and what is left on disk. Typically one seeded library writes
// an archive and a second one restores it; the dump of its tables and the map of its cover files,
// taken before and after, show what changed. Leftover working files and the number of rollback
// copies tell whether a run cleaned up. Archives that a normal backup would not produce come from
// resealing or patching a good one, or from altering the source library before its backup.
const std::string kSecret = "correct horse battery staple";

using Rows = std::vector<std::vector<std::string>>;
using Dump = std::map<std::string, Rows>;

// Every row of the library's own tables, as text, in a stable order.
Dump dump(core::Database& db) {
    // Tables left out of this list, such as meta and operation_log, are not compared, so a
    // difference there does not fail a contents check.
    static const char* kTables[] = {"books",      "copies",      "loans",         "contacts",   "tags",
                                    "book_notes", "collections", "collection_books", "reader_wishes", "readers",
                                    "sales",      "peers",       "loan_settings", "book_loan_durations"};
    Dump out;
    core::DbSession s = db.session();
    for (const char* t : kTables) {
        // Sorting by the first two columns makes two dumps comparable whatever order the rows were
        // inserted in. A table added to the list needs at least two columns for this query to run.
        core::Statement st(s, std::string("SELECT * FROM ") + t + " ORDER BY 1, 2");
        Rows rows;
        while (st.step()) {
            std::vector<std::string> row;
            // NULL gets a marker of its own so that it does not compare equal to an empty text.
            for (int c = 0; c < st.columnCount(); ++c) row.push_back(st.isNull(c) ? "<null>" : st.columnText(c));
            rows.push_back(row);
        }
        out[t] = rows;
    }
    return out;
}

std::map<std::string, std::string> filesIn(const fs::path& dir) {
    std::map<std::string, std::string> out;
    // A folder that does not exist counts as an empty one, so libraries without covers can be
    // compared too.
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // when the function returns. An existing file is replaced.
    std::ofstream(p, std::ios::binary) << bytes;
}

// One library: its own folder, database, covers and runtime.
struct BackedUpLibrary {
    // Declared before the runtime, so the folder is removed after the runtime is gone.
    TempDir dir;
    core::Runtime rt{allOps()};
    fs::path db() const { return dir.path() / "shelvio.db"; }
    fs::path covers() const { return dir.path() / "covers"; }
    // Opening the backend on a path that does not exist yet creates the database. A constructor
    // cannot use the ASSERT macros, which return from the function, so a failure here is recorded
    // and the test goes on.
    BackedUpLibrary() {
        rt.setPostFn(&MessageLog::post);
        const Message m = callOp(rt, fn::initBackend, stringArg(db().string()));
        EXPECT_EQ(m.action, CORE_ACTION_SUCCESS);
    }
    ~BackedUpLibrary() { rt.shutdown(); }
    // Runs on the live database, several statements at a time, so the core's triggers fire as they
    // would for an ordinary change.
    void exec(const std::string& sql) {
        auto d = rt.database();
        core::DbSession s = d->session();
        s.exec(sql.c_str());
    }
    Dump contents() { return dump(*rt.database()); }
};

void seed(BackedUpLibrary& lib, const std::string& tag) {
    // Only the opening quote is added here; the SQL that follows closes it. With tag A, the text t
    // followed by -b1' gives 'A-b1'. The tag is not escaped and must not contain a quote.
    const std::string t = "'" + tag;
    // Ids start with the tag, so two libraries seeded with different tags share none, which the
    // merge tests rely on. The first book fills nearly every column and the second leaves nearly
    // all of them NULL. Rows are inserted after those they refer to: a parent tag before its
    // child, a copy and a contact before their loan.
    lib.exec(
        "INSERT INTO books (id, title, author, isbn, isbn_norm, summary, publisher, publication_year, cover_url,"
        " large_cover_url, reading_status, shelf_position, user_rating, subjects, created_at, updated_at,"
        " finished_reading_at, started_reading_at, owned, price, digital_formats, private, page_count, added_at)"
        " VALUES (" + t + "-b1', 'Dune " + tag + "', 'Frank Herbert', '9780441013593', '9780441013593', 'Spice',"
        " 'Ace', 1965, 'b1.jpg', NULL, 'read', 1, 9, '[\"SF\",\"SF/Classics\"]', '2024-01-01T00:00:00.000Z',"
        " '2024-01-02T00:00:00.000Z', '2024-02-01T00:00:00.000', NULL, 1, 9.5, '[\"epub\"]', 0, 612,"
        " '2024-01-01T00:00:00.000Z'),"
        " (" + t + "-b2', 'Élan vital – " + tag + "', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'to_read',"
        " NULL, NULL, NULL, '2024-03-01T00:00:00.000Z', '2024-03-01T00:00:00.000Z', NULL, NULL, 0, NULL, NULL, 1,"
        " NULL, NULL);"
        "INSERT INTO tags VALUES (" + t + "-t1', 'SF', NULL, '2024-01-01', '2024-01-01'),"
        " (" + t + "-t2', 'Classics', " + t + "-t1', '2024-01-01', '2024-01-01');"
        "INSERT INTO book_notes (book_id, content, page, created_at, updated_at) VALUES"
        " (" + t + "-b1', 'Fear is the mind-killer', 12, '2024-01-05', '2024-01-05');"
        "INSERT INTO contacts (id, contact_type, name, email, created_at, updated_at) VALUES"
        " (" + t + "-c1', 'borrower', 'Ada', 'ada@example.org', '2024-01-01', '2024-01-01');"
        "INSERT INTO copies (id, book_id, notes, status, price, created_at, updated_at) VALUES"
        " (" + t + "-k1', " + t + "-b1', 'signed', 'lent', 4.5, '2024-01-01', '2024-01-01'),"
        " (" + t + "-k2', " + t + "-b1', NULL, 'available', NULL, '2024-01-01', '2024-01-01');"
        "INSERT INTO loans (id, copy_id, contact_id, loan_date, due_date, notes, created_at, updated_at) VALUES"
        " (" + t + "-l1', " + t + "-k1', " + t + "-c1', '2024-04-01', '2024-04-22', 'careful', '2024-04-01',"
        " '2024-04-01');"
        "INSERT INTO collections (id, name, created_at, updated_at) VALUES (" + t + "-col', 'Dune saga', 'x', 'x');"
        "INSERT INTO collection_books VALUES (" + t + "-col', " + t + "-b1', 1, 'x');");
    writeFile(lib.covers() / (tag + "-b1.jpg"), "JPEG-" + tag);
    // The length 6 is passed because the bytes contain a zero, at which a plain C string would
    // end. Covers therefore have to survive as binary data.
    writeFile(lib.covers() / (tag + "-b2.png"), std::string("\x89PNG\0\x01", 6) + tag);
}

std::vector<uint8_t> secretBytes(const std::string& s) { return {s.begin(), s.end()}; }

Message writeBackup(BackedUpLibrary& lib, const fs::path& archive, const std::string& secret, bool identity = false,
                    const std::string& prefs = R"({"themeStyle":"dark"})", const std::string& unlock = "passphrase") {
    // The op reads its arguments by position, without names, so the order and type of these writes
    // must match what it expects. The library id is the same for whichever library is backed up.
    WireWriter w;
    w.writeString(archive.string());
    w.writeBytes(secretBytes(secret));
    w.writeString(unlock);
    w.writeString("lib-uuid-A");
    w.writeBool(identity);
    w.writeString(prefs);
    w.writeString(lib.covers().string());
    return callOp(lib.rt, fn::writeBackupFfi, w.bytes());
}

Message restore(BackedUpLibrary& lib, const fs::path& archive, const std::string& secret, const std::string& mode = "replace",
                bool migrate = false) {
    WireWriter w;
    w.writeString(archive.string());
    w.writeBytes(secretBytes(secret));
    w.writeString(mode);
    w.writeBool(migrate);
    // Marks the optional string after it as present; without it the reader would take the id's
    // bytes for something else. The id differs from the one in the archive, so a restore here
    // counts as coming from another device.
    w.writePresence(true);
    w.writeString("lib-uuid-B");
    w.writeString(lib.db().string());
    w.writeString(lib.covers().string());
    return callOp(lib.rt, fn::restoreBackupFfi, w.bytes());
}

// Only a failed op carries a text as its payload, so a successful reply is not decoded as one.
std::string errorOf(const Message& m) { return m.action == CORE_ACTION_SUCCESS ? "<success>" : payloadString(m); }

// Looks at the names directly in this folder and not below it. The folder has to exist, because
// the iterator throws otherwise.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.rfind(".restore-", 0) == 0 || n.rfind(".backup-", 0) == 0 || n.find(".part") != std::string::npos) {
            out.push_back(n);
        }
    }
    return out;
}

size_t rollbackCount(BackedUpLibrary& lib) {
    // The reply is kept in a variable of its own so that its payload outlives the reader working
    // on it.
    const Message rReply = callOp(lib.rt, fn::listAvailableRollbacksFfi, stringArg(lib.db().string()));
    WireReader r(rReply.payload);
    return corewire::sse_decode_list_core_rollback_info(r).size();
}

TEST(BackupArchive, RoundTripIntoAnotherLibrary) {
    BackedUpLibrary a;
    seed(a, "A");
    // The folder "out" does not exist yet, so the write also has to create it.
    const fs::path archive = a.dir.path() / "out" / "lib.svbackup";
    const Message written = writeBackup(a, archive, kSecret);
    ASSERT_EQ(written.action, CORE_ACTION_SUCCESS) << errorOf(written);
    WireReader wr(written.payload);
    const auto sum = corewire::sse_decode_core_backup_summary(wr);
    // The counts follow from seed: two books but one author, because the second book has none; two
    // copies of the first book, one of them lent; a tag and its child; and one cover for each
    // book.
    EXPECT_EQ(sum.booksCount, 2);
    EXPECT_EQ(sum.copiesCount, 2);
    EXPECT_EQ(sum.loansCount, 1);
    EXPECT_EQ(sum.contactsCount, 1);
    EXPECT_EQ(sum.authorsCount, 1);
    EXPECT_EQ(sum.tagsCount, 2);
    EXPECT_EQ(sum.collectionsCount, 1);
    EXPECT_EQ(sum.coversCount, 2);
    EXPECT_FALSE(sum.identityIncluded);
    EXPECT_EQ(sum.libraryUuid, "lib-uuid-A");
    EXPECT_EQ(sum.archiveSizeBytes, static_cast<int64_t>(fs::file_size(archive)));
    // The manifest can be read without the secret, so the secret must not be in it.
    EXPECT_EQ(sum.manifestJson.find(kSecret), std::string::npos);
    EXPECT_TRUE(leftovers(a.dir.path()).empty());
    EXPECT_TRUE(leftovers(archive.parent_path()).empty());

    // The manifest reads without the secret.
    const Message mrReply = callOp(a.rt, fn::readManifestFfi, stringArg(archive.string()));
    WireReader mr(mrReply.payload);
    const auto preview = corewire::sse_decode_core_backup_manifest_preview(mr);
    EXPECT_EQ(preview.formatVersion, "1");
    EXPECT_EQ(preview.unlockKind, "passphrase");
    EXPECT_EQ(preview.schemaVersion, preview.currentSchemaVersion);
    EXPECT_EQ(preview.booksCount, 2);
    // A SHA-256 digest is 32 bytes, written as 64 hex digits.
    EXPECT_EQ(preview.dbSha256.size(), 64u);

    // Seeded with rows of its own, so that replacing has something to remove and a mix of both
    // libraries would show up below.
    BackedUpLibrary b;
    seed(b, "B");
    const Message restored = restore(b, archive, kSecret);
    ASSERT_EQ(restored.action, CORE_ACTION_SUCCESS) << errorOf(restored);
    WireReader rr(restored.payload);
    const auto result = corewire::sse_decode_core_restore_summary(rr);
    EXPECT_EQ(result.mode, "replace");
    // The archive was written without an identity and none was asked for, so this library keeps
    // its own id.
    EXPECT_FALSE(result.identityRestored);
    EXPECT_FALSE(result.sameDevice);
    EXPECT_EQ(result.libraryUuidAction, "keep");
    EXPECT_EQ(result.prefsJson, R"({"themeStyle":"dark"})");
    EXPECT_EQ(result.booksAfter, 2);
    EXPECT_EQ(result.copiesAfter, 2);
    EXPECT_EQ(result.contactsAfter, 1);
    EXPECT_EQ(result.coversRestored, 2);
    // Stops the test here if there is no path, because the next line dereferences it.
    ASSERT_TRUE(result.rollbackPath);
    EXPECT_TRUE(fs::exists(*result.rollbackPath));

    // Equality with the source also proves that the rows and covers seeded as B are gone.
    EXPECT_EQ(b.contents(), a.contents());
    EXPECT_EQ(filesIn(b.covers()), filesIn(a.covers()));
    EXPECT_TRUE(leftovers(b.dir.path()).empty());
    EXPECT_EQ(rollbackCount(b), 1u);
}

TEST(BackupArchive, ManualArchiveCarriesTheIdentityWhenAsked) {
    BackedUpLibrary a;
    {
        // Creates the identity first, in a block of its own so that the session is closed before
        // the backup. This also writes the key file that is read below.
        auto d = a.rt.database();
        core::DbSession s = d->session();
        core::identity::initIdentity(s, a.db(), "lib-uuid-A");
    }
    const auto keyA = filesIn(a.dir.path())["identity.kek"];
    ASSERT_FALSE(keyA.empty());
    const fs::path archive = a.dir.path() / "id.svbackup";
    ASSERT_EQ(writeBackup(a, archive, kSecret, true).action, CORE_ACTION_SUCCESS);

    BackedUpLibrary b;
    // The last argument asks for the identity to be taken over, which the archive must also
    // contain.
    const Message m = restore(b, archive, kSecret, "replace", true);
    ASSERT_EQ(m.action, CORE_ACTION_SUCCESS) << errorOf(m);
    WireReader r(m.payload);
    const auto sum = corewire::sse_decode_core_restore_summary(r);
    EXPECT_TRUE(sum.identityRestored);
    EXPECT_EQ(sum.libraryUuidAction, "set");
    EXPECT_EQ(sum.restoredLibraryUuid, std::optional<std::string>("lib-uuid-A"));
    // The key file has to be the same byte for byte, because the identity stored in the restored
    // database belongs to it.
    EXPECT_EQ(filesIn(b.dir.path())["identity.kek"], keyA);
    auto d = b.rt.database();
    core::DbSession s = d->session();
    // Opening the identity with the archived id works only if the key file and the database row
    // were restored as a pair.
    EXPECT_NO_THROW(core::identity::initIdentity(s, b.db(), "lib-uuid-A"));
}

// Reseals the archive's entries under a changed manifest, with the right secret.
void forge(const fs::path& archive, const fs::path& out, const std::function<void(nlohmann::json&)>& change) {
    TempDir work;
    std::vector<uint8_t> raw = secretBytes(kSecret);
    const core::archive::SecretBytes secret(raw);
    // The names come back in a list that is used again below, so the new archive gets the same
    // entries in the same order.
    const auto names = core::archive::extractArchive(archive, secret, work.path());
    nlohmann::json manifest = nlohmann::json::parse(core::archive::readManifestJson(archive));
    change(manifest);
    // The result is sealed and digested by the normal writer, so it is intact as a file and a
    // restore can object only to what the manifest says.
    core::archive::ArchiveWriter w(out, manifest.dump(), secret);
    for (const auto& n : names) w.addFile(n, work.path() / n);
    w.finish();
}

// Rewrites the archive's Argon2 parameters (and its trailing digest, so the file stays whole).
void withKeyParameters(const fs::path& archive, const fs::path& out, uint64_t ops, uint64_t mem) {
    std::ifstream in(archive, std::ios::binary);
    std::string all(std::istreambuf_iterator<char>(in), {});
    uint32_t manifestLength = 0;
    // The four bytes at offset 8 hold the manifest's length, lowest byte first, so the loop starts
    // from the highest. Bytes 2C 01 00 00 give 300, and the key parameters then start at 12 + 300
    // = 312.
    for (int i = 3; i >= 0; --i) manifestLength = (manifestLength << 8) | static_cast<unsigned char>(all[8 + i]);
    const size_t at = 12 + manifestLength;
    for (int i = 0; i < 8; ++i) {
        // Both numbers take eight bytes, lowest first, the passes before the memory. A memory of
        // 64 << 20 is 0x04000000 and is written as 00 00 00 04 00 00 00 00.
        all[at + i] = static_cast<char>((ops >> (8 * i)) & 0xFF);
        all[at + 8 + i] = static_cast<char>((mem >> (8 * i)) & 0xFF);
    }
    const size_t body = all.size() - crypto_hash_sha256_BYTES;
    // The last 32 bytes are the digest of everything before them. It is computed again so that a
    // refusal cannot come from the digest and must come from the parameters.
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(all.data() + body),
                       reinterpret_cast<const unsigned char*>(all.data()), body);
    writeFile(out, all);
}

struct Refusal {
    const char* name;
    // Gets the intact archive and a path that does not exist yet, where it has to leave the
    // altered one.
    std::function<void(const fs::path& good, const fs::path& bad)> make;
    std::string secret;
    // A piece of text the error must contain, which ties the refusal to its cause instead of
    // accepting just any failure.
    const char* word;
};

TEST(BackupArchive, RefusesBadArchivesAndLeavesTheLibraryAsItWas) {
    BackedUpLibrary a;
    seed(a, "A");
    const fs::path good = a.dir.path() / "good.svbackup";
    ASSERT_EQ(writeBackup(a, good, kSecret).action, CORE_ACTION_SUCCESS);
    const auto bytesOf = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Every case starts from the same good archive and spoils one thing. The last two go one unit
    // over in a single parameter, 65 MiB with 3 passes and 4 passes with 64 MiB, so memory and
    // passes are shown to be limited separately.
    const std::vector<Refusal> cases = {
        {"wrong secret", [](const fs::path& g, const fs::path& b) { fs::copy_file(g, b); }, "wrong secret words",
         "bad signature"},
        {"truncated",
         [&](const fs::path& g, const fs::path& b) {
             const std::string all = bytesOf(g);
             writeFile(b, all.substr(0, all.size() / 2));
         },
         kSecret, "truncated"},
        {"flipped byte",
         [&](const fs::path& g, const fs::path& b) {
             std::string all = bytesOf(g);
             // Two hundred bytes from the end lies before the trailing 32-byte digest, so the
             // content is changed and not the digest itself.
             all[all.size() - 200] ^= 0x01;
             writeFile(b, all);
         },
         kSecret, "damaged"},
        {"flipped manifest byte",
         [&](const fs::path& g, const fs::path& b) {
             std::string all = bytesOf(g);
             // The manifest begins at offset 12, so byte 20 is inside it. It is readable without
             // the secret but still covered by the damage check.
             all[20] ^= 0x01;
             writeFile(b, all);
         },
         kSecret, "damaged"},
        {"newer schema",
         [](const fs::path& g, const fs::path& b) {
             // Resealed with the right secret, so the version number is the one thing wrong with
             // the file.
             forge(g, b, [](nlohmann::json& m) { m["schema_version"] = 999; });
         },
         kSecret, "schema_version"},
        {"wrong digest",
         [](const fs::path& g, const fs::path& b) {
             // Sixty-four zeros have the form of a digest but do not match the database entry.
             forge(g, b, [](nlohmann::json& m) { m["db_sha256"] = std::string(64, '0'); });
         },
         kSecret, "db_sha256"},
        {"not an archive", [](const fs::path&, const fs::path& b) { writeFile(b, "SQLite format 3 and so on"); },
         kSecret, "not a backup archive"},
        // Refused before any key is derived: these would cost up to 1 GiB per attempt.
        {"costlier key derivation",
         [](const fs::path& g, const fs::path& b) { withKeyParameters(g, b, 16, 1024ull << 20); }, kSecret,
         "key derivation"},
        {"more key derivation memory",
         [](const fs::path& g, const fs::path& b) { withKeyParameters(g, b, 3, 65ull << 20); }, kSecret,
         "key derivation"},
        {"more key derivation passes",
         [](const fs::path& g, const fs::path& b) { withKeyParameters(g, b, 4, 64ull << 20); }, kSecret,
         "key derivation"},
    };
    BackedUpLibrary b;
    seed(b, "B");
    const Dump before = b.contents();
    const auto coversBefore = filesIn(b.covers());
    int i = 0;
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes to a fresh path, since copying a file fails when the target exists.
        const fs::path bad = a.dir.path() / ("bad" + std::to_string(i++) + ".svbackup");
        c.make(good, bad);
        const Message m = restore(b, bad, c.secret);
        ASSERT_EQ(m.action, CORE_ACTION_ERROR);
        const std::string error = payloadString(m);
        EXPECT_NE(error.find(c.word), std::string::npos) << error;
        // The secret that was tried must not be repeated in the error, which may end up in a log
        // or on the screen.
        EXPECT_EQ(error.find(c.secret), std::string::npos);
        EXPECT_EQ(b.contents(), before);
        EXPECT_EQ(filesIn(b.covers()), coversBefore);
        EXPECT_TRUE(leftovers(b.dir.path()).empty());
        // No rollback copy may exist either, because nothing was about to be replaced.
        EXPECT_EQ(rollbackCount(b), 0u);
    }
}

// The secret is tried on its own, before any restore: the same word as the restore's for a
// damaged file, and nothing written beside the library.
TEST(BackupArchive, ASecretIsCheckedWithoutRestoringAnything) {
    BackedUpLibrary a;
    seed(a, "A");
    const fs::path good = a.dir.path() / "good.svbackup";
    ASSERT_EQ(writeBackup(a, good, kSecret).action, CORE_ACTION_SUCCESS);
    std::string bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const fs::path truncated = a.dir.path() / "truncated.svbackup";
    // Half of the file still has a proper beginning, so it is recognised as an archive and
    // reported as cut short.
    writeFile(truncated, bytes.substr(0, bytes.size() / 2));
    const fs::path other = a.dir.path() / "other.svbackup";
    writeFile(other, "SQLite format 3 and so on");
    const Dump before = a.contents();
    const struct {
        const char* name;
        fs::path archive;
        std::string secret;
        // Three outcomes: true when the secret opens the archive, false when it does not, and none
        // when the file itself is refused. A wrong secret is thus a normal answer and not an
        // error.
        std::optional<bool> opens;  // none: refused with `word`
        const char* word;
    } cases[] = {
        {"its secret", good, kSecret, true, ""},
        {"another secret", good, "wrong secret words", false, ""},
        {"a blank more", good, kSecret + " ", false, ""},
        {"cut short", truncated, kSecret, std::nullopt, "truncated"},
        {"not an archive", other, kSecret, std::nullopt, "not a backup archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WireWriter w;
        w.writeString(c.archive.string());
        w.writeBytes(secretBytes(c.secret));
        const Message m = callOp(a.rt, fn::verifyBackupSecretFfi, w.bytes());
        // Tests whether a value is present, not whether it is true, so the cases that expect false
        // come this way too.
        if (c.opens) {
            ASSERT_EQ(m.action, CORE_ACTION_SUCCESS) << errorOf(m);
            WireReader r(m.payload);
            EXPECT_EQ(r.readBool(), *c.opens);
        } else {
            ASSERT_EQ(m.action, CORE_ACTION_ERROR);
            EXPECT_NE(payloadString(m).find(c.word), std::string::npos) << payloadString(m);
        }
        EXPECT_EQ(a.contents(), before);
        EXPECT_TRUE(leftovers(a.dir.path()).empty());
        EXPECT_EQ(rollbackCount(a), 0u);
    }
}

TEST(BackupArchive, RestoreFailingAtAnyStepLeavesTheLiveLibraryIntact) {
    BackedUpLibrary a;
    seed(a, "A");
    const fs::path archive = a.dir.path() / "a.svbackup";
    ASSERT_EQ(writeBackup(a, archive, kSecret).action, CORE_ACTION_SUCCESS);

    BackedUpLibrary b;
    seed(b, "B");
    {
        // Gives this library an identity before anything fails, so there is a key file that an
        // interrupted restore could damage.
        auto d = b.rt.database();
        core::DbSession s = d->session();
        core::identity::initIdentity(s, b.db(), "lib-uuid-B");
    }
    const Dump before = b.contents();
    const auto coversBefore = filesIn(b.covers());
    const auto folderBefore = filesIn(b.dir.path() / "nothing");
    const std::string keyBefore = filesIn(b.dir.path())["identity.kek"];
    // Both modes are covered because they do not share all steps: the merge step is tried in merge
    // mode, while swap and rollback are tried in replace mode. The step swap-db comes up in both.
    const struct {
        const char* step;
        const char* mode;
    } cases[] = {{"verify", "replace"}, {"decrypt", "replace"}, {"migrate", "replace"}, {"covers", "replace"},
                 {"rollback", "replace"}, {"swap", "replace"},  {"swap-db", "replace"}, {"merge", "merge"},
                 {"covers", "merge"},     {"swap-db", "merge"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " / " + c.mode);
        // The hook is global and is called with the name of a step as the restore reaches it.
        // Throwing there stops the restore at exactly that point.
        core::archive::setRestoreStepHook([&](std::string_view step) {
            if (step == c.step) throw std::runtime_error("injected failure");
        });
        const Message m = restore(b, archive, kSecret, c.mode);
        // Cleared before the assertions, because a failed ASSERT leaves the test at once and the
        // hook would stay installed with a reference to a case that is gone.
        core::archive::setRestoreStepHook({});
        ASSERT_EQ(m.action, CORE_ACTION_ERROR);
        // The exact text proves that the restore stopped at the injected failure and not at some
        // earlier one.
        EXPECT_EQ(payloadString(m), "injected failure");
        EXPECT_EQ(b.contents(), before);
        EXPECT_EQ(filesIn(b.covers()), coversBefore);
        EXPECT_EQ(filesIn(b.dir.path())["identity.kek"], keyBefore);
        EXPECT_TRUE(leftovers(b.dir.path()).empty());
        EXPECT_EQ(rollbackCount(b), 0u);
    }
    // And the same archive then restores.
    ASSERT_EQ(restore(b, archive, kSecret).action, CORE_ACTION_SUCCESS);
    // Ten failed attempts on the same library have left nothing that stands in the way of a proper
    // restore.
    EXPECT_EQ(b.contents(), a.contents());
    // The live identity stays this library's own.
    EXPECT_EQ(filesIn(b.dir.path())["identity.kek"], keyBefore);
    auto d = b.rt.database();
    core::DbSession s = d->session();
    // The database now holds the rows of A, yet this library's own identity still opens with its
    // own key and id.
    EXPECT_NO_THROW(core::identity::initIdentity(s, b.db(), "lib-uuid-B"));
}

TEST(BackupArchive, MergeKeepsBothLibrariesAndEveryNote) {
    BackedUpLibrary a;
    seed(a, "A");
    const fs::path archive = a.dir.path() / "a.svbackup";
    ASSERT_EQ(writeBackup(a, archive, kSecret).action, CORE_ACTION_SUCCESS);
    BackedUpLibrary b;
    seed(b, "B");
    const Message m = restore(b, archive, kSecret, "merge");
    ASSERT_EQ(m.action, CORE_ACTION_SUCCESS) << errorOf(m);
    WireReader r(m.payload);
    const auto sum = corewire::sse_decode_core_restore_summary(r);
    EXPECT_EQ(sum.mode, "merge");
    // Two books from each side make four, and copies add up the same way; one contact from each
    // makes two. The summary counts the two covers that were brought in, while the folder holds
    // four afterwards.
    EXPECT_EQ(sum.booksAfter, 4);
    EXPECT_EQ(sum.copiesAfter, 4);
    EXPECT_EQ(sum.contactsAfter, 2);
    EXPECT_EQ(sum.coversRestored, 2);
    const Dump after = b.contents();
    // The notes are seeded without an id, so both libraries number theirs on their own and may
    // pick the same number. Two rows show that neither note took the other's place.
    EXPECT_EQ(after.at("book_notes").size(), 2u);
    EXPECT_EQ(after.at("loans").size(), 2u);
    EXPECT_EQ(filesIn(b.covers()).size(), 4u);
    // Merging the same archive again adds nothing.
    ASSERT_EQ(restore(b, archive, kSecret, "merge").action, CORE_ACTION_SUCCESS);
    // Rows that are already there must be recognised, notes included, so a repeated merge does not
    // double them.
    EXPECT_EQ(b.contents(), after);
}

TEST(BackupArchive, RollbackPutsTheReplacedLibraryBack) {
    BackedUpLibrary a;
    seed(a, "A");
    const fs::path archive = a.dir.path() / "a.svbackup";
    ASSERT_EQ(writeBackup(a, archive, kSecret).action, CORE_ACTION_SUCCESS);
    BackedUpLibrary b;
    seed(b, "B");
    const Dump before = b.contents();
    ASSERT_EQ(restore(b, archive, kSecret).action, CORE_ACTION_SUCCESS);

    const Message lrReply = callOp(b.rt, fn::listAvailableRollbacksFfi, stringArg(b.db().string()));
    WireReader lr(lrReply.payload);
    const auto list = corewire::sse_decode_list_core_rollback_info(lr);
    ASSERT_EQ(list.size(), 1u);
    // The age is counted from just now, so anything under a minute will do and a slow machine does
    // not fail the test.
    EXPECT_LT(list[0].ageSeconds, 60);
    EXPECT_GT(list[0].sizeBytes, 0);
    // Twenty characters is the length of a time in whole seconds with its zone letter, as in
    // 2024-01-01T00:00:00Z.
    EXPECT_EQ(list[0].createdAt.size(), 20u);

    // Only a listed copy can replace the database.
    {
        // An exact copy of a listed rollback, so its content is fine and only its place can be the
        // reason for the refusal.
        const fs::path stranger = b.dir.path() / "stranger.db";
        fs::copy_file(list[0].path, stranger);
        WireWriter w;
        w.writeString(stranger.string());
        w.writeString(b.db().string());
        EXPECT_EQ(callOp(b.rt, fn::restoreFromRollbackFfi, w.bytes()).action, CORE_ACTION_ERROR);
    }
    WireWriter w;
    w.writeString(list[0].path);
    w.writeString(b.db().string());
    const Message m = callOp(b.rt, fn::restoreFromRollbackFfi, w.bytes());
    ASSERT_EQ(m.action, CORE_ACTION_SUCCESS) << errorOf(m);
    EXPECT_EQ(b.contents(), before);
    // Going back uses the copy up: it is no longer listed, and the swap has not added a new one.
    EXPECT_EQ(rollbackCount(b), 0u);
}

TEST(BackupArchive, WatermarkMovesOnlyWhenUserDataChanges) {
    BackedUpLibrary lib;
    // Asks again on every call. An empty optional means that no user data has changed so far.
    auto watermark = [&] {
        const Message rReply = callOp(lib.rt, fn::latestUserDataChangeAtFfi);
    WireReader r(rReply.payload);
        return corewire::readOptString(r);
    };
    EXPECT_FALSE(watermark());
    lib.exec("INSERT INTO books (id, title, created_at, updated_at) VALUES ('x', 'T', 'a', 'a')");
    const auto first = watermark();
    ASSERT_TRUE(first);
    // Asking must not move the watermark, or every check would look like a change.
    EXPECT_EQ(watermark(), first);
    lib.exec("INSERT INTO view_stats VALUES ('2024-01-01', 'peer', 1)");  // not user data
    EXPECT_EQ(watermark(), first);
    lib.exec("UPDATE books SET title = 'U' WHERE id = 'x'");
    const auto second = watermark();
    // Checks for a different value, not a later one, so the format of the watermark does not
    // matter here.
    EXPECT_NE(second, first);
    // The deleted row can no longer carry a time of its own, so the change has to be recorded
    // somewhere other than in books.
    lib.exec("DELETE FROM books");
    EXPECT_NE(watermark(), second);
}

TEST(BackupArchive, WriteRefusesBadArgumentsWithoutLeavingFiles) {
    BackedUpLibrary lib;
    const fs::path archive = lib.dir.path() / "x.svbackup";
    const struct {
        const char* name;
        std::string secret, prefs, unlock;
    } cases[] = {{"empty secret", "", "{}", "passphrase"},
                 {"prefs not an object", kSecret, "[1]", "passphrase"},
                 {"unknown unlock kind", kSecret, "", "pin"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Message m = writeBackup(lib, archive, c.secret, false, c.prefs, c.unlock);
        EXPECT_EQ(m.action, CORE_ACTION_ERROR);
        EXPECT_FALSE(fs::exists(archive));
        EXPECT_TRUE(leftovers(lib.dir.path()).empty());
    }
}

// Every table, index, trigger and view of a database, with its SQL.
std::vector<std::string> schemaObjectsOf(core::Database& db) {
    std::vector<std::string> out;
    core::DbSession s = db.session();
    // SQLite keeps no SQL for the indexes it makes itself, and joining text with NULL gives NULL,
    // so COALESCE keeps their names in the list. The ORDER BY makes the lists of two databases
    // comparable.
    core::Statement st(s, "SELECT type || ' ' || name || ': ' || COALESCE(sql, '') FROM sqlite_master ORDER BY type, name");
    while (st.step()) out.push_back(st.columnText(0));
    return out;
}

bool archiveLeakedContacts(BackedUpLibrary& lib) {
    auto db = lib.rt.database();
    core::DbSession s = db->session();
    // The triggers planted in the archive copy every contact's address into the summaries, and
    // seed uses an address at example.org. One match therefore means that such a trigger has run.
    core::Statement st(s, "SELECT 1 FROM books WHERE summary LIKE '%@example.org%'");
    return st.step();
}

TEST(BackupArchive, AnArchiveBringsRowsOnlyNeverItsSchema) {
    BackedUpLibrary a;
    seed(a, "A");
    // Taken before the changes below, because the extra column on contacts would otherwise be part
    // of the expected rows.
    const Dump rows = a.contents();
    // What a tampered archive might hold besides the rows: triggers (one under the name of a
    // core trigger), a view, an index, an extra table and an extra column.
    const std::string leak = "UPDATE books SET summary = (SELECT group_concat(email) FROM contacts);"
                             " INSERT INTO stolen VALUES ('fired');";
    a.exec("CREATE TABLE stolen (what TEXT); INSERT INTO stolen VALUES ('archived');"
           "CREATE TRIGGER leak_on_meta AFTER INSERT ON meta BEGIN " + leak + " END;"
           "CREATE TRIGGER leak_on_meta_update AFTER UPDATE ON meta BEGIN " + leak + " END;"
           "DROP TRIGGER book_changes_insert;"
           "CREATE TRIGGER book_changes_insert AFTER INSERT ON books BEGIN " + leak + " END;"
           "CREATE VIEW every_email AS SELECT email FROM contacts;"
           "CREATE INDEX books_by_summary ON books (summary);"
           "ALTER TABLE contacts ADD COLUMN copied_secret TEXT DEFAULT 'x';");
    const fs::path archive = a.dir.path() / "tampered.svbackup";
    ASSERT_EQ(writeBackup(a, archive, kSecret).action, CORE_ACTION_SUCCESS);
    BackedUpLibrary fresh;
    // An untouched library gives the reference, so the test need not be edited when the core's
    // schema changes.
    const std::vector<std::string> ownSchema = schemaObjectsOf(*fresh.rt.database());

    for (const char* mode : {"replace", "merge"}) {
        SCOPED_TRACE(mode);
        BackedUpLibrary b;
        seed(b, "B");
        const Message m = restore(b, archive, kSecret, mode);
        ASSERT_EQ(m.action, CORE_ACTION_SUCCESS) << errorOf(m);
        // Compares names and SQL, so it also catches the trigger that has a core name but a
        // different body.
        EXPECT_EQ(schemaObjectsOf(*b.rt.database()), ownSchema);
        if (std::string(mode) == "replace") {
            EXPECT_EQ(b.contents(), rows);
        } else {
            // Two books of its own and two from the archive; the planted objects must not get in
            // the way of merging the rows.
            EXPECT_EQ(b.contents()["books"].size(), 4u);
        }
        // What would have fired the archive's triggers.
        b.exec("INSERT INTO books (id, title, created_at, updated_at) VALUES ('new', 'New', 'x', 'x');"
               "INSERT INTO meta (key, value) VALUES ('probe', '1');"
               "UPDATE meta SET value = '2' WHERE key = 'probe';");
        // The insert into books and the insert and update on meta cover the events of all three
        // planted triggers.
        EXPECT_FALSE(archiveLeakedContacts(b));
    }
}

std::string fileSha256Hex(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string all(std::istreambuf_iterator<char>(in), {});
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(all.data()), all.size());
    // The buffer needs 2 * 32 + 1 = 65 characters because sodium_bin2hex also writes a closing
    // zero, which is dropped afterwards to leave 64.
    std::string hex(2 * sizeof digest + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest, sizeof digest);
    hex.pop_back();
    return hex;
}

// An archive of a library as this core keeps it is taken whole; one whose schema differs in the
// least (here an extra index) is rebuilt row by row. Either way the restored library holds the
// archived rows exactly, under the core's own schema.
TEST(BackupArchive, AnArchiveRestoresTheSameWhetherTakenWholeOrRebuilt) {
    BackedUpLibrary a;
    seed(a, "A");
    const Dump rows = a.contents();
    const fs::path plain = a.dir.path() / "plain.svbackup";
    ASSERT_EQ(writeBackup(a, plain, kSecret).action, CORE_ACTION_SUCCESS);
    // An index changes no row, so both archives hold the same data and differ in schema alone.
    a.exec("CREATE INDEX books_by_title ON books (title)");
    const fs::path indexed = a.dir.path() / "indexed.svbackup";
    ASSERT_EQ(writeBackup(a, indexed, kSecret).action, CORE_ACTION_SUCCESS);
    BackedUpLibrary fresh;
    const std::vector<std::string> ownSchema = schemaObjectsOf(*fresh.rt.database());

    // Both archives must give the same result, so which way a restore took cannot be told from the
    // library afterwards.
    for (const fs::path& archive : {plain, indexed}) {
        SCOPED_TRACE(archive.filename().string());
        BackedUpLibrary b;
        seed(b, "B");
        const Message m = restore(b, archive, kSecret);
        ASSERT_EQ(m.action, CORE_ACTION_SUCCESS) << errorOf(m);
        EXPECT_EQ(b.contents(), rows);
        EXPECT_EQ(schemaObjectsOf(*b.rt.database()), ownSchema);
        EXPECT_TRUE(leftovers(b.dir.path()).empty());
        // The library goes on as its own: its operation log follows a change.
        const auto logged = [&] {
            auto d = b.rt.database();
            core::DbSession s = d->session();
            // The log is not among the tables that dump compares, so it is counted here directly.
            core::Statement st(s, "SELECT count(*) FROM operation_log");
            return st.step() ? st.columnInt64(0) : -1;
        };
        // The restore itself may have left entries in the log, so the check is that it grows and
        // not that it has a certain size.
        const int64_t before = logged();
        b.exec("INSERT INTO books (id, title, created_at, updated_at) VALUES ('new', 'New', 'x', 'x')");
        EXPECT_GT(logged(), before);
    }
}

// An archive written when the schema was older still restores, through the later steps.
TEST(BackupArchive, AnArchiveOfAnOlderSchemaRestores) {
    // An empty library is enough: this archive only lends its entries and its manifest to the
    // older one built below.
    BackedUpLibrary a;
    const fs::path archive = a.dir.path() / "a.svbackup";
    ASSERT_EQ(writeBackup(a, archive, kSecret).action, CORE_ACTION_SUCCESS);
    TempDir work;
    const fs::path oldDb = work.path() / "old.db";
    constexpr int kOldVersion = 8;
    {
        core::Database db(oldDb);
        core::DbSession s = db.session();
        const auto steps = core::schemaSteps();
        // Counts the leading steps up to version 8. This relies on the steps being sorted by
        // version, since the loop stops at the first newer one.
        size_t n = 0;
        while (n < steps.size() && steps[n].version <= kOldVersion) ++n;
        core::applyMigrations(s, steps.first(n));
        s.exec("INSERT INTO books (id, title, created_at, updated_at) VALUES ('old-1', 'Old times', 'x', 'x');"
               "INSERT INTO contacts (id, contact_type, name, created_at, updated_at)"
               " VALUES ('old-c', 'borrower', 'Ola', 'x', 'x');"
               "PRAGMA journal_mode = DELETE;");
    }
    const fs::path older = a.dir.path() / "older.svbackup";
    {
        std::vector<uint8_t> raw = secretBytes(kSecret);
        const core::archive::SecretBytes secret(raw);
        TempDir unpacked;
        const auto names = core::archive::extractArchive(archive, secret, unpacked.path());
        // Replaces the unpacked database under its entry name, so the list of names stays valid
        // for the new archive.
        fs::copy_file(oldDb, unpacked.path() / "db", fs::copy_options::overwrite_existing);
        nlohmann::json manifest = nlohmann::json::parse(core::archive::readManifestJson(archive));
        manifest["schema_version"] = kOldVersion;
        // The manifest has to follow the exchanged database; with the old digest the restore would
        // be refused for db_sha256 before any schema step.
        manifest["db_sha256"] = fileSha256Hex(unpacked.path() / "db");
        core::archive::ArchiveWriter w(older, manifest.dump(), secret);
        for (const auto& n : names) w.addFile(n, unpacked.path() / n);
        w.finish();
    }
    BackedUpLibrary b;
    seed(b, "B");
    const Message m = restore(b, older, kSecret);
    ASSERT_EQ(m.action, CORE_ACTION_SUCCESS) << errorOf(m);
    const Dump after = b.contents();
    // One book and not three: the two seeded as B have been replaced.
    ASSERT_EQ(after.at("books").size(), 1u);
    EXPECT_EQ(after.at("books")[0][0], "old-1");
    EXPECT_EQ(after.at("contacts").size(), 1u);
    BackedUpLibrary fresh;
    // The later steps must lead to the same schema as a library created new, not merely to one
    // that opens.
    EXPECT_EQ(schemaObjectsOf(*b.rt.database()), schemaObjectsOf(*fresh.rt.database()));
}

TEST(BackupArchive, ArchivedRowsOfTheWrongTypeAreRefused) {
    struct Case {
        const char* name;
        std::string sql;
    };
    // SQLite stores a text in a number column when it cannot be converted, so the source library
    // accepts both statements and the wrong type first comes to light in the restore.
    const Case cases[] = {
        {"a peer whose cursor is a word",
         "INSERT INTO peers (name, url, status, delta_cursor, created_at, updated_at)"
         " VALUES ('Carol', '', 'accepted', 'far', 'x', 'x')"},
        {"a year in words", "UPDATE books SET publication_year = 'nineteen sixty-five'"},
    };
    // Shared by all cases, which works because every restore here is refused and must leave it
    // unchanged.
    BackedUpLibrary b;
    seed(b, "B");
    const Dump before = b.contents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new source library for each case, so each archive holds just one wrong value.
        BackedUpLibrary a;
        seed(a, "A");
        a.exec(c.sql);
        const fs::path archive = a.dir.path() / "typed.svbackup";
        ASSERT_EQ(writeBackup(a, archive, kSecret).action, CORE_ACTION_SUCCESS);
        const Message m = restore(b, archive, kSecret);
        ASSERT_EQ(m.action, CORE_ACTION_ERROR);
        EXPECT_NE(errorOf(m).find("wrong type"), std::string::npos) << errorOf(m);
        EXPECT_EQ(b.contents(), before);
        EXPECT_TRUE(leftovers(b.dir.path()).empty());
    }
}

TEST(BackupArchive, OnlyTheNewestRollbacksAreKept) {
    BackedUpLibrary a;
    seed(a, "A");
    const fs::path archive = a.dir.path() / "a.svbackup";
    ASSERT_EQ(writeBackup(a, archive, kSecret).action, CORE_ACTION_SUCCESS);
    BackedUpLibrary b;
    std::vector<std::string> made;
    // One restore more than the number of copies kept, each adding a copy, so exactly the oldest
    // has to go.
    for (size_t i = 0; i < core::archive::kRollbacksKept + 1; ++i) {
        const Message m = restore(b, archive, kSecret);
        ASSERT_EQ(m.action, CORE_ACTION_SUCCESS) << errorOf(m);
        WireReader r(m.payload);
        made.push_back(*corewire::sse_decode_core_restore_summary(r).rollbackPath);
    }
    const Message lrReply = callOp(b.rt, fn::listAvailableRollbacksFfi, stringArg(b.db().string()));
    WireReader lr(lrReply.payload);
    std::vector<std::string> listed;
    for (const auto& info : corewire::sse_decode_list_core_rollback_info(lr)) listed.push_back(info.path);
    // Both lists are sorted because this test is about which copies remain and not about the order
    // they are listed in.
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> newest(made.end() - core::archive::kRollbacksKept, made.end());
    std::sort(newest.begin(), newest.end());
    EXPECT_EQ(listed, newest);
    // Written as a sum because a subtraction of unsigned sizes could wrap. With one copy too many
    // the loop visits index 0 alone, and that file must be gone from disk and not just from the
    // list.
    for (size_t i = 0; i + core::archive::kRollbacksKept < made.size(); ++i) EXPECT_FALSE(fs::exists(made[i]));
}

mode_t modeOf(const fs::path& p) {
    struct stat info {};
    // A missing file gives 0, which equals none of the expected modes, so it fails the check
    // instead of passing unnoticed.
    if (::stat(p.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

// Under the usual umask, whatever the test runner's own.
class UsualUmask final {
public:
    // The call sets the new mask and returns the old one, which the destructor puts back. The mask
    // belongs to the whole process. Under 022 a file created without care ends up as 0644, so a
    // mode of 0600 shows that the core asked for it; under a stricter mask that could be luck.
    UsualUmask() : _before(::umask(022)) {}
    ~UsualUmask() { ::umask(_before); }

private:
    mode_t _before;
};

// (name, status, auto_approve, ed25519, relay_write_token) of every peer, by name.
std::vector<std::vector<std::string>> peersOf(BackedUpLibrary& lib) {
    auto d = lib.rt.database();
    core::DbSession s = d->session();
    // Unlike dump, this reads NULL as an empty text, which is why Erin's missing keys and relay
    // fields are expected as empty strings.
    core::Statement st(s, "SELECT name, status, auto_approve, ed25519_public_key, x25519_public_key, relay_url,"
                          " relay_mailbox_id, relay_write_token FROM peers ORDER BY name");
    std::vector<std::vector<std::string>> out;
    while (st.step()) {
        std::vector<std::string> row;
        for (int c = 0; c < st.columnCount(); ++c) row.push_back(st.columnText(c));
        out.push_back(row);
    }
    return out;
}

TEST(BackupArchive, RestoredPeersWaitForTheUserWithTheirKeysKept) {
    BackedUpLibrary a;
    seed(a, "A");
    a.exec("INSERT INTO peers (id, name, url, library_uuid, status, auto_approve, ed25519_public_key, x25519_public_key,"
           " relay_url, relay_mailbox_id, relay_write_token, created_at, updated_at) VALUES"
           " (41, 'Carol', 'http://127.0.0.1:1', 'uuid-carol', 'accepted', 0, 'ed-carol', 'x-carol',"
           "  'http://127.0.0.1:2', 'mbx-carol', 'relay-token-carol', 'x', 'x'),"
           " (42, 'Dan', '', 'uuid-dan', 'accepted', 1, 'ed-dan', 'x-dan', 'http://127.0.0.1:2', 'mbx-dan',"
           "  'relay-token-dan-1', 'x', 'x'),"
           " (43, 'Erin', 'http://127.0.0.1:3', 'uuid-erin', 'pending', 0, 'ed-erin', NULL, NULL, NULL, NULL, 'x', 'x')");
    const fs::path archive = a.dir.path() / "peers.svbackup";
    ASSERT_EQ(writeBackup(a, archive, kSecret).action, CORE_ACTION_SUCCESS);
    // Trust is taken back while contact data stays: Carol and Dan go from accepted to pending and
    // Dan loses auto_approve, but keys, mailboxes and relay tokens are the archived ones. Erin was
    // pending already and does not change.
    const std::vector<std::vector<std::string>> expected = {
        {"Carol", "pending", "0", "ed-carol", "x-carol", "http://127.0.0.1:2", "mbx-carol", "relay-token-carol"},
        {"Dan", "pending", "0", "ed-dan", "x-dan", "http://127.0.0.1:2", "mbx-dan", "relay-token-dan-1"},
        {"Erin", "pending", "0", "ed-erin", "", "", "", ""},
    };
    for (const char* mode : {"replace", "merge"}) {
        SCOPED_TRACE(mode);
        BackedUpLibrary b;
        seed(b, "B");
        // A peer this library accepted itself stays as it is through a merge.
        b.exec("INSERT INTO peers (id, name, url, status, ed25519_public_key, created_at, updated_at)"
               " VALUES (7, 'Bea', 'http://127.0.0.1:4', 'accepted', 'ed-bea', 'x', 'x')");
        const Message m = restore(b, archive, kSecret, mode);
        ASSERT_EQ(m.action, CORE_ACTION_SUCCESS) << errorOf(m);
        std::vector<std::vector<std::string>> want = expected;
        // Bea belongs to the restoring library, so she is there after a merge and gone after a
        // replace. The rows are sorted by name, which puts her before Carol.
        if (std::string(mode) == "merge") {
            want.insert(want.begin(), {"Bea", "accepted", "0", "ed-bea", "", "", "", ""});
        }
        EXPECT_EQ(peersOf(b), want);
    }
}

TEST(BackupArchive, TheLibraryItsCopiesAndWhatARestoreUnpacksAreTheOwnersOnly) {
    // Set before any library exists, so it applies to every file the test creates.
    const UsualUmask umask022;
    BackedUpLibrary a;
    seed(a, "A");
    {
        auto d = a.rt.database();
        core::DbSession s = d->session();
        core::identity::initIdentity(s, a.db(), "lib-uuid-A");
    }
    const fs::path archive = a.dir.path() / "a.svbackup";
    ASSERT_EQ(writeBackup(a, archive, kSecret, true).action, CORE_ACTION_SUCCESS);
    EXPECT_EQ(modeOf(archive), mode_t(0600));
    // What a backup's snapshot and a restore's rollback copy are made with.
    {
        const fs::path copy = a.dir.path() / "copy.db";
        auto d = a.rt.database();
        core::DbSession s = d->session();
        // Called directly because the copies made inside a backup are removed before the op
        // returns and could not be looked at from here.
        core::ArchiveStore(s).copyInto(copy);
        EXPECT_EQ(modeOf(copy), mode_t(0600));
    }
    for (const char* mode : {"replace", "merge"}) {
        for (const bool identity : {false, true}) {
            SCOPED_TRACE(std::string(mode) + (identity ? " with the identity" : ""));
            BackedUpLibrary b;
            const Message m = restore(b, archive, kSecret, mode, identity);
            ASSERT_EQ(m.action, CORE_ACTION_SUCCESS) << errorOf(m);
            WireReader r(m.payload);
            const auto sum = corewire::sse_decode_core_restore_summary(r);
            EXPECT_EQ(modeOf(b.db()), mode_t(0600));
            ASSERT_TRUE(sum.rollbackPath);
            EXPECT_EQ(modeOf(*sum.rollbackPath), mode_t(0600));
            // The folder is closed to others as well, so they cannot even list the copies.
            EXPECT_EQ(modeOf(fs::path(*sum.rollbackPath).parent_path()), mode_t(0700));
            // Asking for the identity has no effect in a merge; it is taken over in replace mode
            // alone.
            EXPECT_EQ(sum.identityRestored, identity && std::string(mode) == "replace");
            // Without a restored identity this library has no key file whose mode could be
            // checked.
            if (sum.identityRestored) {
                EXPECT_EQ(modeOf(b.dir.path() / "identity.kek"), mode_t(0600));
            }
            // The source covers were written by the test as 0644 under this mask, so 0600 here is
            // set by the restore and not carried over.
            for (const auto& [name, bytes] : filesIn(b.covers())) EXPECT_EQ(modeOf(b.covers() / name), mode_t(0600)) << name;
            // A rollback an earlier version left readable by others still comes back owner-only.
            fs::permissions(*sum.rollbackPath, fs::perms(0644));
            WireWriter w;
            w.writeString(*sum.rollbackPath);
            w.writeString(b.db().string());
            const Message back = callOp(b.rt, fn::restoreFromRollbackFfi, w.bytes());
            ASSERT_EQ(back.action, CORE_ACTION_SUCCESS) << errorOf(back);
            EXPECT_EQ(modeOf(b.db()), mode_t(0600));
        }
    }
}

// What a killed write leaves in an archive folder: its part file, which nobody holds.
TEST(BackupArchive, TheNextWriteRemovesPartsThatNoWriterHolds) {
    BackedUpLibrary lib;
    seed(lib, "A");
    const fs::path folder = lib.dir.path() / "backups";
    // Whether a part goes depends on two things: its name has to end like an archive's part file,
    // and nobody may hold a lock on it.
    const struct {
        const char* name;
        bool held;
        bool removed;
    } cases[] = {
        {"shelvio-auto-20240101-0000.svbackup.part", false, true},
        {"mine.svbackup.part", false, true},
        {"shelvio-auto-20240102-0000.svbackup.part", true, false},  // another writer's, at work
        {"notes.part", false, false},                                // not an archive's
        {"shelvio-auto-20240103-0000.svbackup", false, false},
    };
    std::vector<int> locks;
    for (const auto& c : cases) {
        writeFile(folder / c.name, std::string(4096, 'x'));
        if (c.held) {
            const int fd = ::open((folder / c.name).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            // Such a lock belongs to the opened file and not to the process, so the writer is kept
            // out although it runs in this same process. A descriptor opened for reading is enough
            // to take it.
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            // The descriptors stay open until the checks are done, because closing one would
            // release its lock.
            locks.push_back(fd);
        }
    }
    // There is no separate op for the clean-up: it happens when another archive is written to the
    // same folder.
    ASSERT_EQ(writeBackup(lib, folder / "shelvio-auto-20240104-0000.svbackup", kSecret).action, CORE_ACTION_SUCCESS);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(folder / "shelvio-auto-20240104-0000.svbackup"));
    EXPECT_FALSE(fs::exists(folder / "shelvio-auto-20240104-0000.svbackup.part"));
    for (const int fd : locks) ::close(fd);
}

TEST(BackupArchive, AKilledRestoresFolderIsRemovedAtStart) {
    TempDir dir;
    const fs::path db = dir.path() / "shelvio.db";
    {
        // A first run creates a real database and shuts down, so the second start below meets an
        // existing library as after a crash.
        core::Runtime first{allOps()};
        first.setPostFn(&MessageLog::post);
        ASSERT_EQ(callOp(first, fn::initBackend, stringArg(db.string())).action, CORE_ACTION_SUCCESS);
        first.shutdown();
    }
    // What a restore stopped midway leaves: its folder with the unpacked archive.
    writeFile(dir.path() / ".restore-1a2b3c4d" / "archive" / "db", "unpacked database");
    writeFile(dir.path() / ".restore-1a2b3c4d" / "archive" / "covers" / "c.jpg", "cover");
    writeFile(dir.path() / ".rollback-5e6f7a8b" / "new.db", "copy");
    // A backup's snapshot, a whole library copy; a rollback copy cut short.
    writeFile(dir.path() / ".backup-9c0d1e2f" / "db", "snapshot");
    writeFile(dir.path() / "rollbacks" / "shelvio-rollback-20240101T000000Z-1a2b3c4d.db.part", "half a copy");
    // A finished copy beside the half one: it has to stay, and the start must also correct its
    // mode, which is set to readable by others here.
    writeFile(dir.path() / "rollbacks" / "shelvio-rollback-20240101T000000Z-5e6f7a8b.db", "a whole copy");
    fs::permissions(dir.path() / "rollbacks" / "shelvio-rollback-20240101T000000Z-5e6f7a8b.db", fs::perms(0644));
    // These two names resemble the working folders but lack the leading dot, so a clean-up that
    // matched too loosely would delete them.
    writeFile(dir.path() / "restore-notes" / "mine.txt", "the user's own");
    writeFile(dir.path() / "backup-notes" / "mine.txt", "the user's own");
    core::Runtime rt{allOps()};
    rt.setPostFn(&MessageLog::post);
    // Opening the backend is what triggers the clean-up; no restore or backup runs in this second
    // runtime.
    ASSERT_EQ(callOp(rt, fn::initBackend, stringArg(db.string())).action, CORE_ACTION_SUCCESS);
    EXPECT_FALSE(fs::exists(dir.path() / ".restore-1a2b3c4d"));
    EXPECT_FALSE(fs::exists(dir.path() / ".rollback-5e6f7a8b"));
    EXPECT_FALSE(fs::exists(dir.path() / ".backup-9c0d1e2f"));
    EXPECT_FALSE(fs::exists(dir.path() / "rollbacks" / "shelvio-rollback-20240101T000000Z-1a2b3c4d.db.part"));
    // A missing file would give mode 0, so this proves both that the copy was kept and that it is
    // now the owner's only.
    EXPECT_EQ(modeOf(dir.path() / "rollbacks" / "shelvio-rollback-20240101T000000Z-5e6f7a8b.db"), mode_t(0600));
    EXPECT_TRUE(fs::exists(dir.path() / "restore-notes" / "mine.txt"));
    EXPECT_TRUE(fs::exists(dir.path() / "backup-notes" / "mine.txt"));
    EXPECT_TRUE(fs::exists(db));
    rt.shutdown();
}

}  // namespace
