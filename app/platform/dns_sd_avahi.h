#pragma once

// DNS-SD through the system's avahi-daemon (libavahi-client over the system bus), on the Qt
// event loop. IPv4 only: an IPv6 link-local host would give peers addresses they cannot use.
// The daemon is reached only when something is announced, browsed or looked up; without one,
// those calls fail with the daemon's error.

#include <memory>

#include <QObject>

#include "platform/dns_sd.h"

class AvahiDnsSd final : public DnsSdBackend {
public:
    AvahiDnsSd();
    ~AvahiDnsSd() override;

    std::optional<QString> announce(const DnsSdAnnouncement& service,
                                    std::function<void(const QString& error)> onFailure) override;
    void stopAnnouncing() override;
    std::optional<QString> browse(const QString& type, BrowseHandlers handlers) override;
    void stopBrowsing() override;
    QCoro::Task<QList<QString>> lookupHost(QString hostName, std::chrono::milliseconds timeout) override;

    struct State;

private:
    std::unique_ptr<State> _state;
};

// One host-name look-up in flight; `finished` once it has an answer, an error or ran out of time.
class AvahiHostLookup final : public QObject {
    Q_OBJECT
public:
    void finish(QList<QString> addresses, QString error);

    void* resolver = nullptr;  // the AvahiHostNameResolver, freed by the owner
    bool done = false;
    QList<QString> addresses;
    QString error;

signals:
    void finished();
};
