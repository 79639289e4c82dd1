// Function ids: binding numbers, the ids never sent, and the rule behind the numbering.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "corewire/function_ids.h"

namespace fn = corewire::fn;

namespace {

// Pairs a generated constant with its own spelling, so that the constant and the lookup by number
// can be checked against each other.
struct IdCase {
    int32_t id;
    const char* name;
};

const IdCase kIds[] = {
    {fn::accountAuthorizeDeviceFfi, "accountAuthorizeDeviceFfi"},
    {fn::accountSyncCapableFfi, "accountSyncCapableFfi"},
    {fn::getAllBooks, "getAllBooks"},
    {fn::initBackend, "initBackend"},
    {fn::startServer, "startServer"},
    {fn::subscribeRelayNudges, "subscribeRelayNudges"},
    {fn::tryPeerAvatarPull, "tryPeerAvatarPull"},
    {fn::tryPeerCatalogDeltaDetailed, "tryPeerCatalogDeltaDetailed"},
    {fn::writeBackupFfi, "writeBackupFfi"},
    {fn::localServerOwnerSecret, "localServerOwnerSecret"},
};
// Matched to kIds by index, so an entry added to one table needs its counterpart at the same
// position in the other.
const int32_t kWantIds[] = {1, 12, 58, 131, 215, 220, 222, 224, 234, 235};

TEST(FunctionIds, BindingNumbers) {
    for (size_t i = 0; i < std::size(kIds); ++i) {
        EXPECT_EQ(kIds[i].id, kWantIds[i]) << kIds[i].name;
        // EXPECT_STREQ accepts a null pointer and reports a mismatch, so an id without a name
        // fails here instead of crashing.
        EXPECT_STREQ(fn::name(kIds[i].id), kIds[i].name);
    }
}

TEST(FunctionIds, ExactlyTheThirtySixUnusedIdsHaveNoName) {
    const std::set<int32_t> unused{15,  22,  26,  31,  46,  48,  53,  55,  56,  57,  65,  67,
                                   69,  71,  78,  85,  87,  91,  92,  95,  103, 133, 136, 152,
                                   162, 176, 177, 178, 194, 199, 205, 206, 209, 216, 223, 232};
    int named = 0;
    for (int32_t id = 1; id <= 234; ++id) {
        // Comparing the two conditions catches both kinds of slip: a listed id that has a name,
        // and an unlisted id that has none.
        EXPECT_EQ(fn::name(id) == nullptr, unused.count(id) == 1) << "id " << id;
        if (fn::name(id)) ++named;
    }
    // 234 ids less the 36 in the set.
    EXPECT_EQ(named, 198);
    // The stand-in core's own operations follow the list.
    EXPECT_NE(fn::name(235), nullptr);
    EXPECT_NE(fn::name(236), nullptr);
    EXPECT_NE(fn::name(237), nullptr);
    EXPECT_NE(fn::name(238), nullptr);
    EXPECT_NE(fn::name(239), nullptr);
    EXPECT_NE(fn::name(240), nullptr);
    EXPECT_NE(fn::name(241), nullptr);
    EXPECT_NE(fn::name(280), nullptr);
    // The 198 named above plus 235 to 241 and 280, which is 198 + 7 + 1.
    EXPECT_EQ(fn::kOperationCount, 206);
    EXPECT_EQ(fn::name(0), nullptr);
    EXPECT_EQ(fn::name(242), nullptr);
    EXPECT_EQ(fn::name(-1), nullptr);
}

// Stops at 234 because later ids leave the order: localServerOwnerSecret is 235 but sorts before
// writeBackupFfi at 234. The strict comparison also excludes duplicate names.
TEST(FunctionIds, IdsFollowTheAlphabeticalOrderOfNames) {
    const char* previous = nullptr;
    for (int32_t id = 1; id <= 234; ++id) {
        const char* name = fn::name(id);
        // Skipping without touching previous compares neighbours across a gap, for example 14 with
        // 16.
        if (!name) continue;
        if (previous) {
            EXPECT_LT(std::strcmp(previous, name), 0) << previous << " before " << name;
        }
        previous = name;
    }
}

}  // namespace
