#pragma once

// Shared set-up of the start-up, root and router tests: a process-wide preferences file and an
// in-memory secret store per test, and the real core loaded once per process.

#include <memory>

#include <QTemporaryDir>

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

}  // namespace startup_test
