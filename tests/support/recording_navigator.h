#pragma once

// A shell navigator that moves nowhere and records every move a screen asks for.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "widgets/shell/shell_navigator.h"

namespace test_support {

class RecordingNavigator final : public ShellNavigator {
public:
    explicit RecordingNavigator(QString here = QStringLiteral("/books/x")) : _here(std::move(here)) {}

    QString location() const override { return _here; }
    void go(const QString& location) override { gone << location; }
    QCoro::Task<QVariant> push(const QString& location, const QVariant& extra) override {
        pushed << location;
        extras << extra;
        co_return pushAnswer;
    }
    bool canPop() const override { return true; }
    void pop(const QVariant& result) override { popped << result; }

    QStringList gone, pushed;
    QList<QVariant> extras, popped;
    // What every push answers.
    QVariant pushAnswer;

private:
    QString _here;
};

}  // namespace test_support
