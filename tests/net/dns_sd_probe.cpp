// One side of the local-network round trip (dns_sd_round_trip.sh): the real MdnsService over the
// system's avahi-daemon, in a network namespace of its own.
//
//   dns_sd_probe announce NAME PORT LIBRARY_ID STOP_FILE
//       announces, then stops the announcement once STOP_FILE exists.
//   dns_sd_probe browse NAME PORT IP LIBRARY_ID STOP_FILE
//       announces a library of its own and browses; checks that the library NAME is found and
//       resolved (address, port, TXT), creates STOP_FILE, then waits for the library to be lost.
//       Its own announcement must never be listed.
//
// Exit status 0 on success; the reason on stderr otherwise.

#include <cstdio>
#include <functional>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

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
    if (args.size() != 7) return probeFail(QStringLiteral("browse NAME PORT IP LIBRARY_ID STOP_FILE"));
    const QString name = args[2];
    const int port = args[3].toInt();
    const QString ip = args[4];
    const QString libraryId = args[5];
    const QString stopFile = args[6];
    bool started = false;
    zone::spawn(probeBrowse(&started));
    bool found = false;
    return probeLoop(app, [&]() -> std::optional<int> {
        const QList<DiscoveredPeer> peers = MdnsService::peers();
        for (const DiscoveredPeer& peer : peers) {
            if (peer.name == kBrowserName) return probeFail(QStringLiteral("the browser listed its own library"));
        }
        const auto it = std::find_if(peers.begin(), peers.end(), [&](const DiscoveredPeer& p) { return p.name == name; });
        if (!found) {
            if (it == peers.end()) return std::nullopt;
            const QString seen = QStringLiteral("%1 at %2:%3 id=%4 ed=%5 x=%6 device=%7")
                                     .arg(it->name, it->host)
                                     .arg(it->port)
                                     .arg(it->libraryId.value_or(QStringLiteral("null")),
                                          it->ed25519PublicKey.value_or(QStringLiteral("null")),
                                          it->x25519PublicKey.value_or(QStringLiteral("null")),
                                          it->deviceName.value_or(QStringLiteral("null")));
            if (it->host != ip || it->port != port || it->libraryId != libraryId || it->ed25519PublicKey != kProbeEd25519 ||
                it->x25519PublicKey != kProbeX25519 || !it->deviceName || !MdnsService::isUrlDiscovered(it->httpUrl().toString())) {
                return probeFail(QStringLiteral("found with the wrong details: ") + seen);
            }
            std::printf("found %s\n", seen.toUtf8().constData());
            std::fflush(stdout);
            found = true;
            QFile touch(stopFile);
            if (!touch.open(QIODevice::WriteOnly)) return probeFail(QStringLiteral("cannot write ") + stopFile);
            return std::nullopt;
        }
        if (it != peers.end()) return std::nullopt;
        std::printf("lost %s\n", name.toUtf8().constData());
        return started ? 0 : probeFail(QStringLiteral("the browser's own announcement did not start"));
    });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("announce")) return runAnnounce(app, args);
    if (mode == QLatin1String("browse")) return runBrowse(app, args);
    return probeFail(QStringLiteral("usage: dns_sd_probe announce|browse ..."));
}
