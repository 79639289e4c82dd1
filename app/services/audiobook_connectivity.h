#pragma once

// The kinds of network connection that are up, and a signal when they change, for the
// audiobook corner's "play only on an unmetered connection" rule. Behind an interface so tests
// drive Wi-Fi, Ethernet and neither.

#include <memory>

#include <QList>
#include <QObject>

#include "platform/network_environment.h"

class ConnectivitySource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // The kinds up now; throws when they cannot be read.
    virtual QList<NetworkConnectionKind> currentKinds() = 0;

signals:
    void kindsChanged(const QList<NetworkConnectionKind>& kinds);
};

// The machine's interfaces (NetworkEnvironment), read again whenever the system's network
// information reports a change; without that backend the first reading stays.
class SystemConnectivitySource final : public ConnectivitySource {
    Q_OBJECT

public:
    explicit SystemConnectivitySource(QObject* parent = nullptr);
    QList<NetworkConnectionKind> currentKinds() override;
};

// Wi-Fi or a wired connection: both count as unmetered, so a desktop on Ethernet may stream.
bool isUnmetered(const QList<NetworkConnectionKind>& kinds);
