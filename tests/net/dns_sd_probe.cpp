// One side of the local-network round trip (dns_sd_round_trip.sh): the real MdnsService over the
// system's avahi-daemon, in a network namespace of its own.
//
//   dns_sd_probe announce NAME PORT LIBRARY_ID STOP_FILE
//       announces, then stops the announcement once STOP_FILE exists.
//   dns_sd_probe browse NAME PORTS IP LIBRARY_ID STOP_FILE
//       announces a library of its own and browses; checks that the library NAME is found and
//       resolved (address, TXT) on each of the comma-separated PORTS, creates STOP_FILE, then
//       waits for all of them to be lost. NAME was announced once per port, in that order: the
//       first under the cleaned name cut to one DNS label, each later one under the conflict
//       name "<name> (n)". The announcer's host name must resolve to IP through the daemon. Its
//       own announcement must never be listed.
//
// Exit status 0 on success; the reason on stderr otherwise.

#include <cstdio>
#include <functional>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include "platform/dns_sd.h"
#include "services/mdns_service.h"
#include "utils/guarded_zone.h"

namespace {

constexpr int kProbeTickMs = 50;
const QString kProbeEd25519 = QStringLiteral("ed-key-of-the-announcer");
const QString kProbeX25519 = QStringLiteral("x-key-of-the-announcer");
const QString kBrowserName = QStringLiteral("Browsing Library");

int probeFail(const QString& why) {
    std::fprintf(stderr, "dns_sd_probe: %s\n", why.toUtf8().constData());
    return 1;
}

// Calls `step` every tick until it returns an exit status.
int probeLoop(QCoreApplication& app, std::function<std::optional<int>()> step) {
    QTimer timer;
    int status = 0;
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
        if (const auto done = step()) {
            status = *done;
            timer.stop();
            app.quit();
        }
    });
    timer.start(kProbeTickMs);
    app.exec();
    return status;
}

QCoro::Task<> probeAnnounce(QString name, int port, QString libraryId, bool* started) {
    *started = co_await MdnsService::startAnnouncing(name, port, libraryId,
                                                     MdnsService::PublicKeys{kProbeEd25519, kProbeX25519});
}

// The announcer's host name looked up through the daemon, as peers without an address need it.
QCoro::Task<> probeLookup(QString hostName, QString* answer) {
    try {
        QCoro::Task<QList<QString>> lookup = DnsSdBackend::current().lookupHost(hostName, std::chrono::seconds(2));
        const QList<QString> addresses = co_await lookup;
        *answer = addresses.value(0, QStringLiteral("none"));
    } catch (const std::exception& e) {
        *answer = QStringLiteral("failed: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> probeBrowse(bool* started) {
    const bool announced = co_await MdnsService::startAnnouncing(kBrowserName, 9, QStringLiteral("browser-library"));
    const bool browsing = co_await MdnsService::startDiscovery();
    *started = announced && browsing;
}

int runAnnounce(QCoreApplication& app, const QStringList& args) {
    if (args.size() != 6) return probeFail(QStringLiteral("announce NAME PORT LIBRARY_ID STOP_FILE"));
    bool started = false;
    zone::spawn(probeAnnounce(args[2], args[3].toInt(), args[4], &started));
    const QString stopFile = args[5];
    int afterStop = -1;
    return probeLoop(app, [&]() -> std::optional<int> {
        if (afterStop >= 0) {
            // A few ticks for the withdrawal to reach the daemon before the process ends.
            return ++afterStop > 4 ? std::optional<int>(0) : std::nullopt;
        }
        if (!QFile::exists(stopFile)) return std::nullopt;
        if (!started) return probeFail(QStringLiteral("the announcement did not start"));
        zone::spawn(MdnsService::stop());
        afterStop = 0;
        return std::nullopt;
    });
}

int runBrowse(QCoreApplication& app, const QStringList& args) {
    if (args.size() != 7) return probeFail(QStringLiteral("browse NAME PORTS IP LIBRARY_ID STOP_FILE"));
    const QString cleaned = MdnsService::serviceNameFor(args[2]);
    QList<int> ports;
    QStringList names;  // the table name expected on each port
    for (const QString& port : args[3].split(QLatin1Char(','))) {
        ports << port.toInt();
        const int attempt = static_cast<int>(ports.size());
        names << (attempt == 1 ? fitDnsSdLabel(cleaned) : MdnsService::withoutNameSuffix(dnsSdConflictName(cleaned, attempt)));
    }
    const QString ip = args[4];
    const QString libraryId = args[5];
    const QString stopFile = args[6];
    bool started = false;
    zone::spawn(probeBrowse(&started));
    bool found = false;
    QString lookedUp;
    return probeLoop(app, [&]() -> std::optional<int> {
        const QList<DiscoveredPeer> peers = MdnsService::peers();
        for (const DiscoveredPeer& peer : peers) {
            if (peer.name == kBrowserName) return probeFail(QStringLiteral("the browser listed its own library"));
        }
        QList<DiscoveredPeer> named;
        for (const DiscoveredPeer& peer : peers) {
            if (names.contains(peer.name)) named << peer;
        }
        if (found) {
            if (!named.isEmpty() || lookedUp.isEmpty()) return std::nullopt;
            if (lookedUp != ip) return probeFail(QStringLiteral("the host name look-up gave ") + lookedUp);
            std::printf("looked up %s\n", lookedUp.toUtf8().constData());
            std::printf("lost %s\n", names.join(QStringLiteral(", ")).toUtf8().constData());
            return started ? 0 : probeFail(QStringLiteral("the browser's own announcement did not start"));
        }
        if (named.size() < ports.size()) return std::nullopt;
        for (const DiscoveredPeer& peer : named) {
            const QString seen = QStringLiteral("%1 at %2:%3 id=%4 ed=%5 x=%6 device=%7")
                                     .arg(peer.name, peer.host)
                                     .arg(peer.port)
                                     .arg(peer.libraryId.value_or(QStringLiteral("null")),
                                          peer.ed25519PublicKey.value_or(QStringLiteral("null")),
                                          peer.x25519PublicKey.value_or(QStringLiteral("null")),
                                          peer.deviceName.value_or(QStringLiteral("null")));
            const qsizetype at = ports.indexOf(peer.port);
            if (peer.host != ip || at < 0 || peer.name != names.at(at) || peer.libraryId != libraryId ||
                peer.ed25519PublicKey != kProbeEd25519 || peer.x25519PublicKey != kProbeX25519 || !peer.deviceName ||
                !MdnsService::isUrlDiscovered(peer.httpUrl().toString())) {
                return probeFail(QStringLiteral("found with the wrong details: ") + seen);
            }
            std::printf("found %s\n", seen.toUtf8().constData());
        }
        std::fflush(stdout);
        found = true;
        zone::spawn(probeLookup(*named.first().deviceName + QStringLiteral(".local"), &lookedUp));
        QFile touch(stopFile);
        if (!touch.open(QIODevice::WriteOnly)) return probeFail(QStringLiteral("cannot write ") + stopFile);
        return std::nullopt;
    });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    int status = 0;
    if (mode == QLatin1String("announce")) {
        status = runAnnounce(app, args);
    } else if (mode == QLatin1String("browse")) {
        status = runBrowse(app, args);
    } else {
        return probeFail(QStringLiteral("usage: dns_sd_probe announce|browse ..."));
    }
    // Let go of the daemon while the event loop's objects still exist.
    zone::spawn(MdnsService::stop());
    QCoreApplication::processEvents();
    return status;
}
