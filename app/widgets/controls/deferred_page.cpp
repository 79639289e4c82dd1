/*
 * Shows a busy page while a builder coroutine runs once, then switches the stack to the built
 * widget or to a label with the failure. Questions about leaving are passed on to the content.
 */
#include "widgets/controls/deferred_page.h"

#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/busy_page.h"

DeferredPage::DeferredPage(Builder build, QWidget* parent) : QWidget(parent), _build(std::move(build)) {
    setObjectName(QStringLiteral("deferredPage"));
    _stack = new QStackedLayout(this);
    _stack->addWidget(makeBusyPage(QStringLiteral("deferredPageProgress"), this));
    // The zero timer delays the builder until the event loop runs, after construction; with this
    // page as context, it does not fire if the page is gone.
    QTimer::singleShot(0, this, [this] { zone::spawn(load()); });
}

QCoro::Task<> DeferredPage::load() {
    QPointer<DeferredPage> self(this);
    QWidget* built = nullptr;
    QString failure;
    try {
        built = co_await _build();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) {
        // The content has no parent yet, so nothing else would delete it once the page is gone.
        delete built;
        co_return;
    }
    if (!built) {
        // A builder that returns null without throwing leaves no text, hence the placeholder.
        _failure = failure.isEmpty() ? QStringLiteral("?") : failure;
        auto* message = new QLabel(_failure, this);
        message->setObjectName(QStringLiteral("deferredPageFailure"));
        message->setAlignment(Qt::AlignCenter);
        message->setWordWrap(true);
        message->setTextFormat(Qt::PlainText);
        _stack->addWidget(message);
        _stack->setCurrentWidget(message);
        co_return;
    }
    _content = built;
    _stack->addWidget(built);
    _stack->setCurrentWidget(built);
    setWindowTitle(built->windowTitle());
}

QCoro::Task<bool> DeferredPage::confirmLeave() {
    auto* guard = dynamic_cast<LeaveGuard*>(_content.data());
    // Content that is null, as during the load or after a failure, or that is no LeaveGuard, does
    // not hold up leaving.
    if (!guard) co_return true;
    co_return co_await guard->confirmLeave();
}
