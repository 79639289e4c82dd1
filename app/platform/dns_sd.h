#pragma once

// DNS-SD as the local-network discovery sees it: one announced service, one browse of a service
// type, and ".local" host-name look-ups, all delivered on the Qt event loop. Behind an interface
// so that tests fire chosen events without a daemon. The system's one sits on Avahi
// (dns_sd_avahi.h).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QPair>
#include <QString>
#include <qcoro/qcorotask.h>

// TXT attributes as key/value text pairs, in the order they are announced.
using DnsSdTxt = QList<QPair<QString, QString>>;

struct DnsSdAnnouncement {
    QString name;  // the instance name, UTF-8 on the wire
    QString type;  // e.g. "_shelvio._tcp"
    int port = 0;
    DnsSdTxt txt;
};

enum class DnsSdEventKind { Found, Resolved, Lost };

// One browse event. Found and Resolved carry the port, the TXT attributes and, where known, an
// IPv4 host address; Lost carries the name only.
struct DnsSdEvent {
    DnsSdEventKind kind = DnsSdEventKind::Found;
    QString name;
    int port = 0;
    DnsSdTxt txt;
    std::optional<QString> host;

    std::optional<QString> attribute(const QString& key) const;
};

// The event's type as the discovery log names it: "serviceFound", "serviceResolved", "serviceLost".
QString dnsSdEventKindName(DnsSdEventKind kind);

// A DNS label holds at most 63 bytes: `name` cut at a character boundary so that its UTF-8 form
// with `reserveBytes` more fits, trailing whitespace dropped.
QString fitDnsSdLabel(const QString& name, int reserveBytes = 0);
// The name tried after the `attempt`-th conflict (attempt 2 → "Name (2)"): peers strip a trailing
// "(digits)" before they compare names, so a renamed instance still reads as the same library.
QString dnsSdConflictName(const QString& name, int attempt);

class DnsSdBackend {
public:
    struct BrowseHandlers {
        std::function<void(const DnsSdEvent&)> onEvent;
        // The browse has ended with this error; no more events follow.
        std::function<void(const QString& error)> onError;
    };

    DnsSdBackend() = default;
    virtual ~DnsSdBackend() = default;
    DnsSdBackend(const DnsSdBackend&) = delete;
    DnsSdBackend& operator=(const DnsSdBackend&) = delete;

    // Starts announcing `service` in place of any earlier announcement. The error text when the
    // announcement could not be started; a later failure (the daemon going away, conflicts that
    // cannot be settled) goes to `onFailure`.
    virtual std::optional<QString> announce(const DnsSdAnnouncement& service,
                                            std::function<void(const QString& error)> onFailure) = 0;
    virtual void stopAnnouncing() = 0;

    // Browses `type` in place of any earlier browse; the error text when it could not start.
    virtual std::optional<QString> browse(const QString& type, BrowseHandlers handlers) = 0;
    virtual void stopBrowsing() = 0;

    // The IPv4 addresses of `hostName` (a ".local" name); throws on failure or time-out.
    virtual QCoro::Task<QList<QString>> lookupHost(QString hostName, std::chrono::milliseconds timeout) = 0;

    // The process's DNS-SD: Avahi unless a test set another.
    static DnsSdBackend& current();
    static void setCurrent(std::shared_ptr<DnsSdBackend> backend);
};
