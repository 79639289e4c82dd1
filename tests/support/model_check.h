#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>

namespace test_support {

// Checks every change the model announces from now on, for as long as the model lives: a
// broken insert, remove or reset fails the test where it happens.
inline void checkModel(QAbstractItemModel* model) {
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, model);
}

}  // namespace test_support
