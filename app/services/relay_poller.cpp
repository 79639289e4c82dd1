#include "relay_poller.h"

#include <QJsonObject>
#include <QPointer>

#include "api_service.h"
#include "platform/http_types.h"
#include "utils/guarded_zone.h"

RelayPoller::RelayPoller(Poll poll, std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), _poll(std::move(poll)), _interval(interval) {
    _timer.setInterval(_interval);
    connect(&_timer, &QTimer::timeout, this, [this] { zone::spawn(tick()); });
}

RelayPoller::Poll RelayPoller::pollThrough(ApiService& api) {
    return [&api]() -> QCoro::Task<bool> {
        QCoro::Task<HttpResponse> reading = api.getRelayConfig();
        const HttpResponse config = co_await reading;
        const bool configured = config.statusCode == 200 && config.body && config.body->isObject() &&
                                !config.body->toObject().value(QStringLiteral("relay_url")).isNull() &&
                                !config.body->toObject().value(QStringLiteral("relay_url")).isUndefined();
        // Without a relay there is nothing to read: not a failure.
        if (!configured) co_return true;
        QCoro::Task<HttpResponse> polling = api.pollRelayNow();
        const HttpResponse reply = co_await polling;
        co_return reply.statusCode == 200;
    };
}

void RelayPoller::start() { _timer.start(); }

void RelayPoller::stop() { _timer.stop(); }

QCoro::Task<> RelayPoller::tick() {
    if (_busy) co_return;
    _busy = true;
    const QPointer<RelayPoller> self(this);
    bool reached = false;
    try {
        QCoro::Task<bool> poll = _poll();
        reached = co_await poll;
    } catch (...) {
        // Logged by the poll itself; the slower pace is the answer.
    }
    if (!self) co_return;
    _busy = false;
    ++_polls;
    const auto next = reached ? _interval : std::min(kSlowest, std::chrono::milliseconds(_timer.interval() * 2));
    _timer.setInterval(next);
}
