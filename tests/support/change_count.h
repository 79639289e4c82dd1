#pragma once

// Counts the change notifications (`changed`) of a holder while it lives.

#include <QObject>

namespace test_support {

template <typename Holder>
struct ChangeCount final {
    explicit ChangeCount(Holder* holder) { QObject::connect(holder, &Holder::changed, &context, [this] { ++value; }); }
    int count() const { return value; }
    QObject context;
    int value = 0;
};

}  // namespace test_support
