/*
 * Checks two rules of the lookup inputs: only the owned ISBNs and the owned title and author keys
 * decide whether there is an identity, and toOrderedSet drops later repeats without sorting.
 */
#include <gtest/gtest.h>

#include "models/discovery_lookup_inputs.h"

TEST(DiscoveryLookupInputs, HasNoIdentityOnlyWhenBothOwnedSetsAreEmpty) {
    struct Case {
        QStringList ownedIsbns;
        QStringList ownedKeys;
        bool lookupsPresent;
        bool expected;
    };
    const Case cases[] = {
        {{}, {}, false, true},
        {{}, {}, true, true},  // lookup lists do not count
        {{QStringLiteral("9780000000001")}, {}, false, false},
        {{}, {QStringLiteral("dune|frank herbert")}, false, false},
    };
    for (const Case& c : cases) {
        DiscoveryLookupInputs in;
        in.ownedIsbns = c.ownedIsbns;
        in.ownedTitleAuthorKeys = c.ownedKeys;
        if (c.lookupsPresent) {
            in.seriesLookups.append({QStringLiteral("k"), QStringLiteral("Series"), {}, {}, {}});
            in.readIsbns.append(QStringLiteral("9780000000002"));
        }
        EXPECT_EQ(in.hasNoIdentity(), c.expected);
    }
}

TEST(DiscoveryLookupInputs, SetsKeepFirstOccurrenceOrder) {
    // A sorted result would begin with a, and a plain copy would hold b twice, so this one input
    // rules out both.
    EXPECT_EQ(toOrderedSet({QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
              (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
}
