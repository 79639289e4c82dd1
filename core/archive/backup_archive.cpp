#include "backup_archive.h"

#include <sodium.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <system_error>
#include <tuple>

#include "archive_format.h"
#include "sha256.h"
#include "core/db/archive_store.h"
#include "core/db/books_store.h"
#include "core/db/catalog_epoch.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/operation_log.h"
#include "core/db/restore_store.h"
#include "core/db/schema.h"
#include "core/db/user_data_changes.h"
#include "core/identity/identity_store.h"
#include "core/runtime/runtime.h"
#include "corewire/bounded_json.h"
#include "shelvio_version.h"


namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace core::archive {

namespace {

std::mutex gHookMutex;
std::function<void(std::string_view)> gHook;

void step(std::string_view name) {
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard lock(gHookMutex);
        hook = gHook;
    }
    if (hook) hook(name);
}

// The names of this process's working folders still at work (each name is made unique): what
// removeUnfinishedRestores leaves alone.
std::mutex gWorkDirsMutex;
std::set<std::string> gWorkDirs;

constexpr fs::perms kOwnerOnlyFile = fs::perms::owner_read | fs::perms::owner_write;

// A copy of the library, or a file of one, is the owner's alone, as the library is.
void ownerOnly(const fs::path& file) { fs::permissions(file, kOwnerOnlyFile, fs::perm_options::replace); }

// A working folder (owner-only) removed with everything in it, whatever happens.
class WorkDir final {
public:
    explicit WorkDir(const fs::path& beside, const char* prefix)
        : _path(beside / (std::string(prefix) + newUuid().substr(0, 8))) {
        {
            std::lock_guard lock(gWorkDirsMutex);
            gWorkDirs.insert(_path.filename().string());
        }
        try {
            fs::create_directories(_path);
            fs::permissions(_path, fs::perms::owner_all, fs::perm_options::replace);
        } catch (...) {
            forget();
            throw;
        }
    }
    ~WorkDir() {
        std::error_code ignored;
        fs::remove_all(_path, ignored);
        forget();
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const fs::path& path() const { return _path; }

private:
    void forget() {
        std::lock_guard lock(gWorkDirsMutex);
        gWorkDirs.erase(_path.filename().string());
    }

    fs::path _path;
};

bool atWork(const fs::path& dir) {
    std::lock_guard lock(gWorkDirsMutex);
    return gWorkDirs.count(dir.filename().string()) > 0;
}

std::string rfc3339(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Regular files directly in the cover folder whose names can travel in an archive.
std::vector<fs::path> coverFiles(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return out;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (e.is_regular_file(ec) && isEntryName("covers/" + e.path().filename().string())) out.push_back(e.path());
    }
    return out;
}

// Makes a closed database file self-contained (no WAL beside it).
void settle(Database& db) {
    DbSession s = db.session();
    RestoreStore(s).useRollbackJournal();
}

bool samePath(const fs::path& a, const fs::path& b) {
    std::error_code e1, e2;
    const fs::path ca = fs::weakly_canonical(a, e1);
    const fs::path cb = fs::weakly_canonical(b, e2);
    return !e1 && !e2 && ca == cb;
}

// The live database: the runtime's when it has that one open, else the file itself.
std::shared_ptr<Database> liveDatabase(Runtime& runtime, const fs::path& liveDbPath, bool& runtimeOwned) {
    runtimeOwned = false;
    try {
        auto db = runtime.database();
        if (samePath(db->path(), liveDbPath)) {
            runtimeOwned = true;
            return db;
        }
    } catch (const std::exception&) {
    }
    std::error_code ec;
    if (!fs::is_regular_file(liveDbPath, ec)) throw std::runtime_error("restore: no database at the given live path");
    return std::make_shared<Database>(liveDbPath);
}

fs::path rollbackDir(const fs::path& liveDbPath) { return liveDbPath.parent_path() / "rollbacks"; }

std::string rollbackPrefix(const fs::path& liveDbPath) { return liveDbPath.stem().string() + "-rollback-"; }

void linkOrCopy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Puts a finished database file (and optionally a cover folder and an identity key file) in
// place of the live ones. Every rename done is undone when a later one fails.
struct Swap {
    fs::path newDb;
    std::optional<fs::path> newCovers;
    std::optional<fs::path> newKeyFile;
};

void swapIn(Runtime& runtime, const fs::path& liveDbPath, const fs::path& coversDir, const Swap& swap,
            const fs::path& work) {
    step("swap");
    std::vector<std::function<void()>> undo;
    auto rollbackAll = [&] {
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
            try {
                (*it)();
            } catch (...) {
            }
        }
    };
    bool reopen = false;
    try {
        if (swap.newCovers) {
            const fs::path old = work / "old-covers";
            if (fs::exists(coversDir)) {
                fs::rename(coversDir, old);
                undo.push_back([=] { fs::rename(old, coversDir); });
            }
            fs::create_directories(coversDir.parent_path());
            fs::rename(*swap.newCovers, coversDir);
            undo.push_back([=] {
                fs::rename(coversDir, *swap.newCovers);
            });
        }
        if (swap.newKeyFile) {
            const fs::path keyFile = identity::keyFilePath(liveDbPath);
            const fs::path old = work / "old-identity.kek";
            if (fs::exists(keyFile)) {
                fs::rename(keyFile, old);
                undo.push_back([=] { fs::rename(old, keyFile); });
            }
            fs::rename(*swap.newKeyFile, keyFile);
            undo.push_back([=] { fs::rename(keyFile, *swap.newKeyFile); });
        }
        step("swap-db");
        try {
            if (samePath(runtime.database()->path(), liveDbPath)) {
                runtime.closeDatabase();
                reopen = true;
            }
        } catch (const std::exception&) {
        }
        fs::rename(swap.newDb, liveDbPath);
    } catch (...) {
        rollbackAll();
        if (reopen) runtime.openDatabase(liveDbPath);
        throw;
    }
    std::error_code ignored;
    fs::remove(fs::path(liveDbPath.string() + "-wal"), ignored);
    fs::remove(fs::path(liveDbPath.string() + "-shm"), ignored);
    if (reopen) runtime.openDatabase(liveDbPath);
}

fs::path keepRollback(DbSession& live, const fs::path& liveDbPath) {
    const fs::path dir = rollbackDir(liveDbPath);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    const fs::path target = dir / (rollbackPrefix(liveDbPath) + stamp + "-" + newUuid().substr(0, 8) + ".db");
    const fs::path part = fs::path(target.string() + ".part");
    try {
        ArchiveStore(live).copyInto(part);
        syncFile(part);
        fs::rename(part, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove(part, ignored);
        throw;
    }
    return target;
}

// keepRollback on a thread of its own from construction; the copy is removed on destruction
// unless kept.
class PendingRollback final {
public:
    PendingRollback(Database& live, const fs::path& liveDbPath)
        : _copy(std::async(std::launch::async, [&live, liveDbPath] {
              DbSession s = live.session();
              return keepRollback(s, liveDbPath);
          })) {}
    ~PendingRollback() {
        if (_kept) return;
        try {
            const fs::path p = path();
            std::error_code ignored;
            fs::remove(p, ignored);
        } catch (...) {
        }
    }
    PendingRollback(const PendingRollback&) = delete;
    PendingRollback& operator=(const PendingRollback&) = delete;

    // Waits for the copy; throws what making it met.
    const fs::path& path() {
        if (!_path) _path = _copy.get();
        return *_path;
    }
    void keep() { _kept = true; }

private:
    std::future<fs::path> _copy;
    std::optional<fs::path> _path;
    bool _kept = false;
};

json parseManifest(const std::string& text) {
    std::string refusal;
    json j = corewire::parseBoundedJson<json>(text, &refusal);
    if (!refusal.empty()) throw ArchiveDamaged("archive manifest is unreadable: " + refusal);
    if (!j.is_object()) throw ArchiveDamaged("archive manifest is unreadable");
    return j;
}

corewire::CoreBackupManifestPreview previewOf(const json& m) {
    corewire::CoreBackupManifestPreview p;
    try {
        p.formatVersion = m.at("format_version").get<std::string>();
        p.schemaVersion = m.at("schema_version").get<int64_t>();
        p.exportedAt = m.at("exported_at").get<std::string>();
        p.libraryUuid = m.at("library_uuid").get<std::string>();
        p.identityIncluded = m.at("identity_included").get<bool>();
        p.unlockKind = m.at("unlock_kind").get<std::string>();
        p.appVersion = m.at("app_version").get<std::string>();
        const json& c = m.at("counts");
        p.booksCount = c.at("books").get<int64_t>();
        p.copiesCount = c.at("copies").get<int64_t>();
        p.loansCount = c.at("loans").get<int64_t>();
        p.contactsCount = c.at("contacts").get<int64_t>();
        p.authorsCount = c.at("authors").get<int64_t>();
        p.tagsCount = c.at("tags").get<int64_t>();
        p.collectionsCount = c.at("collections").get<int64_t>();
        p.peersCount = c.at("peers").get<int64_t>();
        p.salesCount = c.at("sales").get<int64_t>();
        p.coversCount = c.at("covers").get<int64_t>();
        p.dbSha256 = m.at("db_sha256").get<std::string>();
    } catch (const json::exception&) {
        throw ArchiveDamaged("archive manifest is incomplete");
    }
    p.currentSchemaVersion = currentSchemaVersion();
    return p;
}

// Each value of an archived row checked against its column's type.
void refuseWrongTypes(RestoreStore& store, const TableCopy& c) {
    switch (store.checkTypes(c)) {
    case RestoreStore::TypeCheck::Fine:
        return;
    case RestoreStore::TypeCheck::WrongType:
        throw std::runtime_error("restore: the archive's table " + c.table + " holds a value of the wrong type");
    case RestoreStore::TypeCheck::Unreadable:
        break;
    }
    throw ArchiveDamaged("archive database is unreadable");
}

// Opens `archived` as "arc" on a connection that runs nothing of an attached schema, and reads
// its tables and schema version. Throws for an archive without a version this core knows.
struct ArchivedDb {
    std::map<std::string, ArchivedTable> tables;
    int64_t version = 0;
    size_t knownSteps = 0;
};

ArchivedDb attachArchived(RestoreStore& store, const fs::path& archived) {
    store.attachForReading(archived);
    ArchivedDb out;
    try {
        out.tables = store.archivedTables();
        if (out.tables.count("meta") && out.tables["meta"].columns.count("key") &&
            out.tables["meta"].columns.count("value")) {
            const auto version = store.archivedSchemaVersion();
            if (version) out.version = std::strtoll(version->c_str(), nullptr, 10);
        }
    } catch (const DbError&) {
        throw ArchiveDamaged("archive database is unreadable");
    }
    const std::span<const SchemaStep> steps = schemaSteps();
    if (out.version < 1 || out.version > steps.back().version) {
        throw std::runtime_error("restore: the archived database has no schema version this core knows");
    }
    while (out.knownSteps < steps.size() && steps[out.knownSteps].version <= out.version) ++out.knownSteps;
    return out;
}

// A working database holding the core's current schema as it stands in an opened library: what
// an archive is compared with. Made beside the key's derivation, before the archive is readable.
struct OwnSchema {
    std::unique_ptr<Database> db;
    SchemaObjects opened;  // the schema steps' objects and the triggers a library gets on opening
};

OwnSchema makeOwnSchema(const fs::path& path) {
    OwnSchema own;
    own.db = std::make_unique<Database>(path, Database::Scratch{});
    DbSession s = own.db->session();
    applyMigrations(s, schemaSteps());
    syncOperationLogTriggers(s);
    own.opened = RestoreStore(s).schemaObjects("main");
    return own;
}

// An archive of this core's current schema, exactly as this core makes it when it opens a
// library (every table, index and trigger the same, nothing more), with every value of its
// column's type and a file that checks whole, is already what a rebuild would make of it and
// opening it would add nothing: it is used as it is. The triggers a library gets on opening stay
// (the same as opening would make); what is written into it before it opens goes only to meta,
// which they leave alone. Returns false for any other.
bool useArchivedAsIs(const fs::path& archived, const fs::path& target, OwnSchema own) {
    {
        // The longest check runs beside the others.
        ArchiveIntegrityCheck integrity(archived);
        DbSession s = own.db->session();
        RestoreStore store(s);
        // Attached only now: the schema steps never ran with the archive in reach.
        const ArchivedDb arc = attachArchived(store, archived);
        if (arc.knownSteps != schemaSteps().size()) return false;
        try {
            if (store.schemaObjects("arc") != own.opened || store.textEncoding("arc") != store.textEncoding("main")) {
                return false;
            }
            for (const TableCopy& c : store.tableCopies(arc.tables)) refuseWrongTypes(store, c);
            if (!integrity.passed()) throw ArchiveDamaged("archive database is damaged");
        } catch (const DbError&) {
            throw ArchiveDamaged("archive database is unreadable");
        }
        store.detach();
    }
    own.db.reset();
    fs::rename(archived, target);
    return true;
}

// Rebuilds the archived database at `archived` into `target` from the core's own schema: the
// schema steps up to the archive's version, the rows of the core's tables and columns copied
// table by table (each value checked against its column's type), then the remaining steps.
// Nothing of the archive's own schema (triggers, views, indexes, extra tables or columns) is
// kept or run. The core's own triggers stay quiet while the rows are copied: what they wrote
// when the rows were made is among the archived rows already. `archived` may be moved.
void rebuildFromArchive(const fs::path& archived, const fs::path& target, OwnSchema own) {
    if (useArchivedAsIs(archived, target, std::move(own))) return;
    Database next(target, Database::Scratch{});
    {
        DbSession s = next.session();
        RestoreStore store(s);
        const ArchivedDb arc = attachArchived(store, archived);
        const std::span<const SchemaStep> steps = schemaSteps();
        // Never attached while the schema steps run: a name they use must not reach the archive.
        store.detach();
        applyMigrations(s, steps.first(arc.knownSteps));
        store.attach(archived);

        // The rows go in as the archive holds them, as a file restored whole would have.
        store.pauseTriggersAndForeignKeys();
        {
            Transaction tx(s);
            for (const TableCopy& c : store.tableCopies(arc.tables)) {
                refuseWrongTypes(store, c);
                store.copyTable(c);
            }
            tx.commit();
        }
        store.resumeTriggersAndForeignKeys();
        store.detach();
        applyMigrations(s, steps);
    }
}

}  // namespace

int64_t currentSchemaVersion() {
    int64_t v = 0;
    for (const SchemaStep& st : schemaSteps()) v = std::max<int64_t>(v, st.version);
    return v;
}

void setRestoreStepHook(std::function<void(std::string_view)> hook) {
    std::lock_guard lock(gHookMutex);
    gHook = std::move(hook);
}

corewire::CoreBackupSummary writeBackup(Runtime& runtime, const WriteParams& params, const SecretBytes& secret) {
    if (params.unlockKind != "recovery_code" && params.unlockKind != "passphrase") {
        throw std::runtime_error("backup: unlockKind must be \"recovery_code\" or \"passphrase\"");
    }
    if (params.archivePath.empty()) throw std::runtime_error("backup: no archive path");
    if (secret.empty()) throw std::runtime_error("backup: the secret is empty");
    if (!params.prefsJson.empty()) {
        const bool object = corewire::parseBoundedJson<json>(params.prefsJson).is_object();
        if (!object) throw std::runtime_error("backup: prefsJson is not a JSON object");
    }
    auto live = runtime.database();
    fs::create_directories(params.archivePath.parent_path().empty() ? fs::path(".") : params.archivePath.parent_path());
    // The key derives (most of a second) while the snapshot is taken.
    ArchiveWriter writer(params.archivePath, secret);
    WorkDir work(live->path().parent_path(), ".backup-");
    const fs::path snapshot = work.path() / "db";
    std::optional<CountedLibrary> counted;
    {
        DbSession s = live->session();
        // The snapshot is a working file: the archive is synced once it is whole. The manifest's
        // counts are read from the library while it is copied.
        counted = countWhileCopying(live->path(), [&] { ArchiveStore(s).copyInto(snapshot); });
    }
    const fs::path keyFile = identity::keyFilePath(live->path());
    std::error_code ec;
    const bool withIdentity = params.includeIdentity && fs::is_regular_file(keyFile, ec);
    if (!withIdentity || !counted) {
        Database snap(snapshot, Database::Scratch{});
        DbSession s = snap.session();
        ArchiveStore store(s);
        if (!withIdentity) store.dropIdentityRows();
        if (!counted) counted = CountedLibrary{store.counts(), schemaVersion(s)};
    }
    const LibraryCounts counts = counted->counts;
    const int64_t schema = counted->schemaVersion;
    const std::vector<fs::path> covers = coverFiles(params.coversDir);

    corewire::CoreBackupSummary sum;
    sum.archivePath = params.archivePath.string();
    sum.identityIncluded = withIdentity;
    sum.exportedAt = rfc3339(std::chrono::system_clock::now());
    sum.libraryUuid = params.libraryUuid;
    sum.schemaVersion = schema;
    sum.formatVersion = kFormatVersion;
    sum.booksCount = counts.books;
    sum.copiesCount = counts.copies;
    sum.loansCount = counts.loans;
    sum.contactsCount = counts.contacts;
    sum.authorsCount = counts.authors;
    sum.tagsCount = counts.tags;
    sum.collectionsCount = counts.collections;
    sum.peersCount = counts.peers;
    sum.salesCount = counts.sales;
    sum.coversCount = static_cast<int64_t>(covers.size());

    json manifest;
    manifest["format_version"] = kFormatVersion;
    manifest["schema_version"] = schema;
    manifest["exported_at"] = sum.exportedAt;
    manifest["library_uuid"] = params.libraryUuid;
    manifest["identity_included"] = withIdentity;
    manifest["unlock_kind"] = params.unlockKind;
    manifest["app_version"] = SHELVIO_VERSION;
    manifest["counts"] = {{"books", counts.books},     {"copies", counts.copies},
                          {"loans", counts.loans},     {"contacts", counts.contacts},
                          {"authors", counts.authors}, {"tags", counts.tags},
                          {"collections", counts.collections}, {"peers", counts.peers},
                          {"sales", counts.sales},     {"covers", sum.coversCount}};
    // The snapshot's bytes are final: its digest is taken while it is sealed. Whatever the
    // bytes, the digest has 64 hex digits, so the manifest's size is known now and its text once
    // the digest is; the head goes in the room kept for it.
    manifest["db_sha256"] = std::string(64, '0');
    const size_t manifestBytes = manifest.dump().size();
    std::shared_future<std::string> manifestJson = std::async(std::launch::async, [manifest, snapshot]() mutable {
        manifest["db_sha256"] = fileSha256Hex(snapshot);
        return manifest.dump();
    }).share();
    writer.beginWithLaterManifest(manifestBytes, manifestJson);
    writer.addFile("db", snapshot);
    if (!params.prefsJson.empty()) writer.addBytes("prefs.json", params.prefsJson);
    if (withIdentity) writer.addFile("identity.kek", keyFile);
    for (const fs::path& c : covers) writer.addFile("covers/" + c.filename().string(), c);
    sum.archiveSizeBytes = writer.finish();
    sum.manifestJson = manifestJson.get();
    return sum;
}

corewire::CoreBackupManifestPreview readManifest(const fs::path& archivePath) {
    return previewOf(parseManifest(readManifestJson(archivePath)));
}

corewire::CoreRestoreSummary restoreBackup(Runtime& runtime, const RestoreParams& params, const SecretBytes& secret) {
    if (params.mode != "replace" && params.mode != "merge") {
        throw std::runtime_error("restore: mode must be \"replace\" or \"merge\"");
    }
    step("verify");
    // The key derives while the file is checked, the live library copied aside and the restore
    // prepared.
    ArchiveReader reader(params.archivePath, secret);
    const corewire::CoreBackupManifestPreview preview = previewOf(parseManifest(reader.manifestJson()));
    if (preview.formatVersion != kFormatVersion) {
        throw std::runtime_error("restore: archive format " + preview.formatVersion + " is not supported");
    }
    if (preview.schemaVersion > preview.currentSchemaVersion) {
        throw std::runtime_error("restore: archive schema_version " + std::to_string(preview.schemaVersion) +
                                 " is newer than this library's " + std::to_string(preview.currentSchemaVersion));
    }
    bool runtimeOwned = false;
    std::shared_ptr<Database> live = liveDatabase(runtime, params.liveDbPath, runtimeOwned);
    WorkDir work(params.liveDbPath.parent_path(), ".restore-");
    const fs::path unpacked = work.path() / "archive";
    fs::create_directories(unpacked);
    // The rollback copy is the library as it is before the restore: taken meanwhile, and thrown
    // away unless the restore succeeds.
    PendingRollback rollback(*live, params.liveDbPath);
    std::future<OwnSchema> ownSchema =
        std::async(std::launch::async, [path = work.path() / "own-schema.db"] { return makeOwnSchema(path); });

    step("decrypt");
    // Each entry is hashed as it is written out.
    std::map<std::string, std::string> digests;
    const std::vector<std::string> names = reader.extract(unpacked, &digests);
    const std::set<std::string> has(names.begin(), names.end());
    if (!has.count("db")) throw ArchiveDamaged("archive holds no database");
    if (digests["db"] != preview.dbSha256) {
        throw std::runtime_error("restore: db_sha256 mismatch: the archived database does not match its manifest");
    }

    step("migrate");
    const fs::path rebuilt = work.path() / "rebuilt.db";
    rebuildFromArchive(unpacked / "db", rebuilt, ownSchema.get());
    {
        // Whoever reads the archive must not get this library's trust along with it: its peers
        // come back waiting for the user, their keys kept.
        Database archived(rebuilt, Database::Scratch{});
        DbSession s = archived.session();
        RestoreStore(s).returnPeersToPending();
    }

    corewire::CoreRestoreSummary sum;
    sum.mode = params.mode;
    const std::string localUuid = params.localLibraryUuid.value_or("");
    sum.sameDevice = !preview.libraryUuid.empty() && localUuid == preview.libraryUuid;
    const bool replace = params.mode == "replace";
    sum.identityRestored = replace && params.migrateIdentity && preview.identityIncluded && has.count("identity.kek");

    const fs::path newDb = work.path() / "new.db";
    if (replace) {
        fs::rename(rebuilt, newDb);
    } else {
        step("merge");
        {
            DbSession s = live->session();
            ArchiveStore(s).copyInto(newDb);
        }
    }
    {
        Database next(newDb, Database::Scratch{});
        {
            DbSession s = next.session();
            if (replace) {
                if (!sum.identityRestored) {
                    DbSession l = live->session();
                    ArchiveStore(s).replaceIdentityRows(ArchiveStore(l).identityRows());
                }
            } else {
                RestoreStore merging(s);
                merging.attach(rebuilt);
                merging.mergeArchivedRows();
                merging.detach();
            }
            RestoreStore(s).dropMalformedRelayFields();
            markUserDataChanged(s);
            // The change counter now follows another history: peers' cursors must not match it.
            int64_t liveEpoch = 0;
            {
                DbSession l = live->session();
                liveEpoch = catalog_epoch::current(l);
            }
            catalog_epoch::renew(s, liveEpoch);
            ArchiveStore restored(s);
            sum.booksAfter = restored.books();
            sum.copiesAfter = restored.copies();
            sum.contactsAfter = restored.contacts();
        }
    }
    // The one sync of the new library, before it can take the live one's place.
    ownerOnly(newDb);
    syncFile(newDb);

    step("covers");
    const fs::path newCovers = work.path() / "covers";
    fs::create_directories(newCovers);
    std::set<std::string> present;
    if (!replace) {
        for (const fs::path& c : coverFiles(params.coversDir)) {
            linkOrCopy(c, newCovers / c.filename());
            present.insert(c.filename().string());
        }
    }
    for (const fs::path& c : coverFiles(unpacked / "covers")) {
        if (present.count(c.filename().string())) continue;
        fs::rename(c, newCovers / c.filename());
        ++sum.coversRestored;
    }

    if (has.count("prefs.json")) {
        std::ifstream in(unpacked / "prefs.json", std::ios::binary);
        sum.prefsJson.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const bool object = corewire::parseBoundedJson<json>(sum.prefsJson).is_object();
        if (!object) sum.prefsJson.clear();
    }
    if (replace && (sum.identityRestored || sum.sameDevice) && !preview.libraryUuid.empty()) {
        sum.libraryUuidAction = "set";
        sum.restoredLibraryUuid = preview.libraryUuid;
    } else {
        sum.libraryUuidAction = "keep";
    }

    step("rollback");
    sum.rollbackPath = rollback.path().string();
    live.reset();

    Swap swap;
    swap.newDb = newDb;
    swap.newCovers = params.coversDir.empty() ? std::nullopt : std::optional<fs::path>(newCovers);
    if (sum.identityRestored) swap.newKeyFile = unpacked / "identity.kek";
    swapIn(runtime, params.liveDbPath, params.coversDir, swap, work.path());
    rollback.keep();
    // The newest copies only: each is a whole library.
    const auto kept = listRollbacks(params.liveDbPath);
    for (size_t i = kRollbacksKept; i < kept.size(); ++i) {
        if (samePath(kept[i].path, *sum.rollbackPath)) continue;
        std::error_code ignored;
        fs::remove(kept[i].path, ignored);
    }
    return sum;
}

void removeUnfinishedRestores(const fs::path& liveDbPath) {
    if (liveDbPath.empty()) return;
    std::error_code ec;
    const fs::path dir = fs::absolute(liveDbPath, ec).parent_path();
    if (ec || !fs::is_directory(dir, ec)) return;
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        const bool working =
            name.rfind(".restore-", 0) == 0 || name.rfind(".rollback-", 0) == 0 || name.rfind(".backup-", 0) == 0;
        if (working && e.is_directory(ec) && !atWork(e.path())) found.push_back(e.path());
    }
    for (const fs::path& p : found) fs::remove_all(p, ec);
    // Rollback copies cut short, and those an earlier version left readable by others.
    const fs::path rollbacks = rollbackDir(dir / liveDbPath.filename());
    if (!fs::is_directory(rollbacks, ec)) return;
    fs::permissions(rollbacks, fs::perms::owner_all, fs::perm_options::replace, ec);
    const std::string prefix = rollbackPrefix(liveDbPath);
    std::vector<fs::path> parts;
    for (const auto& e : fs::directory_iterator(rollbacks, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) != 0 || !e.is_regular_file(ec)) continue;
        if (e.path().extension() == ".part") {
            parts.push_back(e.path());
        } else {
            fs::permissions(e.path(), kOwnerOnlyFile, fs::perm_options::replace, ec);
        }
    }
    // A restore of this process at work may be writing one.
    {
        std::lock_guard lock(gWorkDirsMutex);
        if (!gWorkDirs.empty()) return;
    }
    for (const fs::path& p : parts) fs::remove(p, ec);
}

std::vector<corewire::CoreRollbackInfo> listRollbacks(const fs::path& liveDbPath) {
    std::vector<corewire::CoreRollbackInfo> out;
    const fs::path dir = rollbackDir(liveDbPath);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    const std::string prefix = rollbackPrefix(liveDbPath);
    const auto now = std::chrono::system_clock::now();
    std::vector<std::pair<std::chrono::system_clock::time_point, corewire::CoreRollbackInfo>> found;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file(ec) || name.rfind(prefix, 0) != 0 || e.path().extension() != ".db") continue;
        const auto mtime = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(e.last_write_time(ec)));
        const int64_t age = std::chrono::duration_cast<std::chrono::seconds>(now - mtime).count();
        if (age > kRollbackKeepSeconds) {
            fs::remove(e.path(), ec);
            continue;
        }
        corewire::CoreRollbackInfo info;
        info.path = e.path().string();
        info.createdAt = rfc3339(mtime);
        info.ageSeconds = std::max<int64_t>(0, age);
        info.sizeBytes = static_cast<int64_t>(e.file_size(ec));
        found.emplace_back(mtime, info);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

void restoreFromRollback(Runtime& runtime, const fs::path& rollbackPath, const fs::path& liveDbPath) {
    bool known = false;
    for (const auto& r : listRollbacks(liveDbPath)) known = known || samePath(r.path, rollbackPath);
    if (!known) throw std::runtime_error("rollback: no such rollback copy for this database");
    WorkDir work(liveDbPath.parent_path(), ".rollback-");
    const fs::path newDb = work.path() / "new.db";
    fs::copy_file(rollbackPath, newDb);
    ownerOnly(newDb);
    {
        Database db(newDb);
        {
            DbSession s = db.session();
            if (!RestoreStore(s).quickCheckPasses()) throw std::runtime_error("rollback: the copy is damaged");
        }
        {
            DbSession s = db.session();
            applyMigrations(s, schemaSteps());
            markUserDataChanged(s);
            bool runtimeOwned = false;
            const std::shared_ptr<Database> live = liveDatabase(runtime, liveDbPath, runtimeOwned);
            DbSession l = live->session();
            catalog_epoch::renew(s, catalog_epoch::current(l));
        }
        settle(db);
    }
    Swap swap;
    swap.newDb = newDb;
    swapIn(runtime, liveDbPath, {}, swap, work.path());
    std::error_code ignored;
    fs::remove(rollbackPath, ignored);
}

}  // namespace core::archive
