/*
 * Rereads the connection kinds when the system signals a change of reachability or medium, and
 * tells whether a list of kinds counts as unmetered.
 */
#include "services/audiobook_connectivity.h"

#include <QNetworkInformation>

SystemConnectivitySource::SystemConnectivitySource(QObject* parent) : ConnectivitySource(parent) {
    if (!QNetworkInformation::instance()) QNetworkInformation::loadDefaultBackend();
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return;
    const auto reread = [this] {
        // currentKinds may throw, and an exception must not leave a slot that Qt calls.
        try {
            emit kindsChanged(currentKinds());
        } catch (...) {
            // Unreadable now: the next change reads again.
        }
    };
    connect(info, &QNetworkInformation::reachabilityChanged, this, reread);
    connect(info, &QNetworkInformation::transportMediumChanged, this, reread);
}

QList<NetworkConnectionKind> SystemConnectivitySource::currentKinds() { return NetworkEnvironment::current().connectionKinds(); }

// One Wifi or Ethernet entry is enough; an empty list counts as metered.
bool isUnmetered(const QList<NetworkConnectionKind>& kinds) {
    return kinds.contains(NetworkConnectionKind::Wifi) || kinds.contains(NetworkConnectionKind::Ethernet);
}
