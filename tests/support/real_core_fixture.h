#pragma once

// Tests against the real stand-in core (the one built beside the test executable), each on a
// fresh database in a temporary folder.

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace test_support {

class RealCoreDatabaseTest : public ::testing::Test {
protected:
    // Loads the core once per process.
    static void SetUpTestSuite();
    // Opens a new database in `_dir`; TearDown shuts the backend down again.
    void SetUp() override;
    void TearDown() override;

    QTemporaryDir _dir;
};

}  // namespace test_support
