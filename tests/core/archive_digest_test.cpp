// The archive's digests: SHA-256 values that other tools agree on, each entry's digest taken as
// it is written out, and a file whose trailing digest was checked once not read for it again.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/archive/archive_format.h"
#include "core/archive/secret_bytes.h"
#include "core/archive/sha256.h"
#include "core_test_support.h"

namespace {

using namespace core_test;
namespace archive = core::archive;

std::string sha256Of(const std::string& bytes) {
    archive::Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return archive::hexOf(sha.finish());
}

TEST(ArchiveDigest, KnownValues) {
    struct Case {
        std::string input;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(sha256Of(c.input), c.hex) << c.input.size();
}

TEST(ArchiveDigest, EntriesAreHashedAsTheyAreWrittenOut) {
    TempDir dir;
    const std::string big(3 * 65536 + 17, 'd');
    {
        std::ofstream(dir.path() / "db.src", std::ios::binary) << big;
    }
    std::vector<uint8_t> raw{'s', 'e', 'c', 'r', 'e', 't', '-', 'k', 'e', 'y'};
    const archive::SecretBytes secret(raw);
    const auto path = dir.path() / "a.svbackup";
    {
        archive::ArchiveWriter w(path, [] { return std::string(R"({"format_version":"1"})"); }, secret);
        w.addFile("db", dir.path() / "db.src");
        w.addBytes("prefs.json", "{}");
        w.finish();
    }
    EXPECT_EQ(archive::readManifestJson(path), R"({"format_version":"1"})");
    std::filesystem::create_directories(dir.path() / "out");
    std::map<std::string, std::string> digests;
    const auto names = archive::extractArchive(path, secret, dir.path() / "out",
                                               archive::ExtractOptions{.wholeChecked = true, .sha256 = &digests});
    EXPECT_EQ(names, (std::vector<std::string>{"db", "prefs.json"}));
    EXPECT_EQ(digests["db"], sha256Of(big));
    EXPECT_EQ(digests["db"], archive::fileSha256Hex(dir.path() / "out" / "db"));
    EXPECT_EQ(digests["prefs.json"], sha256Of("{}"));

    // A damaged byte in the sealed content is still refused when the whole-file check is skipped.
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        const auto middle = static_cast<std::streamoff>(std::filesystem::file_size(path) / 2);
        f.seekg(middle);
        const char byte = static_cast<char>(f.get());
        f.seekp(middle);
        f.put(static_cast<char>(byte ^ 0x5a));
    }
    EXPECT_THROW(archive::extractArchive(path, secret, dir.path() / "out", archive::ExtractOptions{.wholeChecked = true}),
                 archive::ArchiveDamaged);
    EXPECT_THROW(archive::readManifestJson(path), archive::ArchiveDamaged);
}

// The head written last, in the room kept for it, once the manifest is known: with more sealed
// bytes before it than the writer holds back, the file opens and reads as one written in order;
// a manifest of another size or none at all leaves no file.
TEST(ArchiveDigest, AManifestKnownOnlyAfterTheEntriesMakesTheSameFile) {
    TempDir dir;
    std::string big(30 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 131 % 251);
    {
        std::ofstream(dir.path() / "db.src", std::ios::binary) << big;
    }
    std::vector<uint8_t> raw{'s', 'e', 'c', 'r', 'e', 't', '-', 'k', 'e', 'y'};
    const archive::SecretBytes secret(raw);
    const std::string manifest = R"({"format_version":"1","db_sha256":")" + sha256Of(big) + R"("})";
    const auto path = dir.path() / "a.svbackup";
    {
        std::promise<std::string> later;
        archive::ArchiveWriter w(path, secret);
        w.beginWithLaterManifest(manifest.size(), later.get_future().share());
        // Given once most of the entry is on the disk already, without the manifest.
        std::thread giving([&] {
            const auto part = std::filesystem::path(path.string() + ".part");
            std::error_code ec;
            while (std::filesystem::file_size(part, ec) < (20u << 20)) std::this_thread::yield();
            later.set_value(manifest);
        });
        w.addFile("db", dir.path() / "db.src");
        w.addBytes("prefs.json", "{}");
        giving.join();
        w.finish();
    }
    EXPECT_EQ(archive::readManifestJson(path), manifest);
    std::filesystem::create_directories(dir.path() / "out");
    std::map<std::string, std::string> digests;
    const auto names =
        archive::extractArchive(path, secret, dir.path() / "out", archive::ExtractOptions{.sha256 = &digests});
    EXPECT_EQ(names, (std::vector<std::string>{"db", "prefs.json"}));
    EXPECT_EQ(digests["db"], sha256Of(big));
    EXPECT_EQ(digests["prefs.json"], sha256Of("{}"));

    struct Case {
        const char* what;
        std::function<void(std::promise<std::string>&)> give;
    };
    const Case cases[] = {
        {"a manifest of another size", [&](std::promise<std::string>& p) { p.set_value(manifest + " "); }},
        {"no manifest", [](std::promise<std::string>& p) {
             p.set_exception(std::make_exception_ptr(std::runtime_error("the digest failed")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto failed = dir.path() / "failed.svbackup";
        {
            std::promise<std::string> later;
            archive::ArchiveWriter w(failed, secret);
            w.beginWithLaterManifest(manifest.size(), later.get_future().share());
            w.addBytes("prefs.json", "{}");
            c.give(later);
            EXPECT_ANY_THROW(w.finish());
        }
        EXPECT_FALSE(std::filesystem::exists(failed));
        EXPECT_FALSE(std::filesystem::exists(failed.string() + ".part"));
    }
}

}  // namespace
