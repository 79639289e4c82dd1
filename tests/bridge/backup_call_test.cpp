// The backup operations' requests byte for byte (the fault core stands in for the core), and
// the caller's secret buffer zero-filled whatever the reply.

#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "core_bridge/api/backup_api.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

using namespace bridge_test;
namespace fn = corewire::fn;

namespace {

// Clearing before each test drops requests an earlier one left behind, so take() returns what the
// test itself sent.
class BackupCall : public testing::Test {
protected:
    static void SetUpTestSuite() { ensureCoreLoaded(); }
    void SetUp() override { FaultCore::instance().clear(); }
};

// Encodes a string as its length in four little-endian bytes, then its text: str("u") is 01 00 00
// 00 75.
std::vector<uint8_t> str(const std::string& s) {
    corewire::WireWriter w;
    w.writeString(s);
    return w.bytes();
}

// Joins the parts with nothing between them. A braced part such as {0} is a vector holding that
// one byte, not an empty vector.
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(BackupCall, WriteBackupPutsTheSecretSecondAsBytesAndWipesIt) {
    QByteArray secret("pw");
    auto call = core_api::writeBackupFfi(QStringLiteral("/a.svbackup"), secret, QStringLiteral("passphrase"),
                                         QStringLiteral("u"), true, QStringLiteral("{}"), QStringLiteral("/covers"));
    const auto d = FaultCore::instance().take();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->funcId, fn::writeBackupFfi);
    // The secret is spelled out by hand: length 2 in four bytes, then p and w. The {1} is the true
    // argument.
    EXPECT_EQ(d->bytes, cat({str("/a.svbackup"), {2, 0, 0, 0, 'p', 'w'}, str("passphrase"), str("u"), {1}, str("{}"),
                             str("/covers")}));
    // Action 1 is an error reply, so the wipe is checked on a call that fails.
    ASSERT_TRUE(FaultCore::instance().post(d->port, stringMessage(1, "disk full")));
    EXPECT_TRUE(failureOf(std::move(call)));
    // The buffer must keep its length of two; an emptied array would not match.
    EXPECT_EQ(secret, QByteArray(2, '\0'));
}

TEST_F(BackupCall, RestoreWithoutALibraryUuidSendsOneZeroByteFifthAndWipesTheSecret) {
    QByteArray secret("code");
    auto call = core_api::restoreBackupFfi(QStringLiteral("/a"), secret, QStringLiteral("merge"), false, std::nullopt,
                                           QStringLiteral("/db"), QStringLiteral("/c"));
    const auto d = FaultCore::instance().take();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->funcId, fn::restoreBackupFfi);
    // The first {0} is the false flag, the second the absent uuid.
    EXPECT_EQ(d->bytes, cat({str("/a"), {4, 0, 0, 0, 'c', 'o', 'd', 'e'}, str("merge"), {0}, {0}, str("/db"), str("/c")}));
    ASSERT_TRUE(FaultCore::instance().post(d->port, stringMessage(1, "bad signature: no")));
    EXPECT_TRUE(failureOf(std::move(call)));
    EXPECT_EQ(secret, QByteArray(4, '\0'));
}

}  // namespace
