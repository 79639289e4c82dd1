#include "providers/pending_peers_provider.h"

#include <QDebug>
#include <QJsonObject>
#include <QPointer>

#include "platform/http_types.h"
#include "services/api_service.h"
#include "utils/errors.h"

PendingPeersProvider::PendingPeersProvider(ApiService& api, QObject* parent) : QObject(parent), _api(api) {}

QCoro::Task<> PendingPeersProvider::refresh() {
    QPointer<PendingPeersProvider> self(this);
    QJsonArray peers;
    try {
        const HttpResponse reply = co_await _api.getPendingPeers();
        if (!self) co_return;
        const QJsonValue body = reply.body.value_or(QJsonValue());
        peers = body.isObject() ? body.toObject().value(QStringLiteral("requests")).toArray() : QJsonArray();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("PendingPeersProvider: Error fetching pending peers: ") +
                                    errorText(std::current_exception());
        co_return;
    }
    _peers = peers;
    if (int(peers.size()) != _count) {
        _count = int(peers.size());
        emit changed();
    }
    for (const QJsonValue& value : std::as_const(peers)) {
        const QJsonObject peer = value.toObject();
        const QJsonValue id = peer.value(QStringLiteral("id"));
        if (!id.isDouble() || _seen.contains(id.toInt())) continue;
        _seen.insert(id.toInt());
        if (newPeerCallback()) newPeerCallback()(peer);
        if (!self) co_return;
    }
}
