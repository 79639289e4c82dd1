#pragma once

// A page whose content needs a load first (a route opened by its address alone, with only an id
// in the path): a progress circle until the content is built, then the content, or a sentence
// when the load failed. Closing the window asks the content as it would ask the page itself.

#include <functional>

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "widgets/controls/leave_guard.h"

class QStackedLayout;

class DeferredPage final : public QWidget, public LeaveGuard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeferredPage)

public:
    // Builds the content, parented to nothing; a failure's text is shown in its place.
    using Builder = std::function<QCoro::Task<QWidget*>()>;

    explicit DeferredPage(Builder build, QWidget* parent = nullptr);

    // The content once built; null before and after a failure.
    QWidget* content() const { return _content; }
    // The failure's sentence; empty while none.
    QString failure() const { return _failure; }

    QCoro::Task<bool> confirmLeave() override;

private:
    QCoro::Task<> load();

    Builder _build;
    QStackedLayout* _stack = nullptr;
    QPointer<QWidget> _content;
    QString _failure;
};
