#pragma once

// Shared set-up of the start-up, root and router tests: a process-wide preferences file and an
// in-memory secret store per test, and the real core loaded once per process.

#include <memory>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "services/api_service.h"

class AppRoot;
class AuthService;

namespace startup_test {

class IsolatedStores final {
public:
    IsolatedStores();
    ~IsolatedStores();
    const QTemporaryDir& dir() const { return _dir; }

private:
    QTemporaryDir _dir;
};

// One service object for the tests' own reads and writes of the session.
AuthService& auth();

// Loads the real core unless this process already did.
void ensureCoreLoaded();

// The whole application over the real core in this process, its start-up run on a folder of
// its own with the onboarding tour already seen; quit and gone after each test.
class NativeAppTest : public ::testing::Test {
protected:
    NativeAppTest();
    ~NativeAppTest() override;
    void SetUp() override;
    void TearDown() override;

    IsolatedStores _stores;
    QTemporaryDir _dir;
    ApiPortSettings _savedPorts;
    std::unique_ptr<AppRoot> _root;
};

}  // namespace startup_test
