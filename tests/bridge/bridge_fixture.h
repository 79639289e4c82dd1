#pragma once

// What the bridge tests share: the fault core's control functions, reply builders, and ways to
// wait for queued deliveries and to read a task's failure.

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "fault_core.h"
#include "support/async_test.h"

namespace corewire {
class WireWriter;
}

namespace bridge_test {

// Folders holding the two builds of the fault core under the core library's file name.
QString okCoreDir();
QString noHashCoreDir();

struct Dispatch {
    int32_t funcId = 0;
    int64_t port = 0;
    int32_t capacity = 0;
    int32_t allocCapacity = 0;
    int32_t growCount = 0;
    int32_t knownCapacity = 0;
    std::vector<uint8_t> bytes;
};

// The loaded fault core ("ok" build); the same handle CoreLib gets when it opens that file.
class FaultCore final {
public:
    static FaultCore& instance();

    void setHash(int32_t hash) const { _setHash(hash); }
    int32_t dispatchCount() const { return _count(); }
    std::optional<Dispatch> take() const;
    void clear() const { _clear(); }
    // Posts from a thread of the core's own; the post function's answer.
    bool post(int64_t port, const std::vector<uint8_t>& message) const;
    int32_t runtimeVersion() const { return _runtimeVersion(); }

private:
    FaultCore();
    FaultCoreSetHashFn _setHash = nullptr;
    FaultCoreDispatchCountFn _count = nullptr;
    FaultCoreTakeDispatchFn _take = nullptr;
    FaultCoreClearFn _clear = nullptr;
    FaultCorePostFn _post = nullptr;
    FaultCoreRuntimeVersionFn _runtimeVersion = nullptr;
};

// Initialises CoreLib over the ok fault core unless this process already did.
void ensureCoreLoaded();

// Sets an environment variable for the scope, restoring the previous state afterwards.
class EnvGuard final {
public:
    EnvGuard(const char* name, const QString& value);
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    const char* _name;
    std::optional<QByteArray> _previous;
};

// Runs the deliveries that core threads have already queued for the UI thread.
void deliverQueued();

// A reply or event message: the action byte, then the payload.
std::vector<uint8_t> message(uint8_t action, const std::function<void(corewire::WireWriter&)>& payload = {});
std::vector<uint8_t> stringMessage(uint8_t action, const std::string& text);
std::vector<uint8_t> hexMessage(const char* hex);

// The failure of `task`, or nullptr when it succeeded.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task) {
    try {
        test_support::waitFor(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Checks a failure's type and its text form (exact, or a part of it).
using FailureCheck = std::function<void(const std::exception_ptr&)>;

template <typename E>
FailureCheck failsWith(std::string text, bool exact = true) {
    return [text, exact](const std::exception_ptr& error) {
        ASSERT_TRUE(error) << "succeeded instead of failing";
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            if (exact) {
                EXPECT_EQ(std::string(e.what()), text);
            } else {
                EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << "failed with another type: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "failed with a non-exception";
        }
    };
}

}  // namespace bridge_test
