#include "support/loopback_hosts.h"

#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include "models/avatar_config.h"
#include "platform/url_opener.h"
#include "services/api_service.h"
#include "services/book_url_helper.h"
#include "services/quote_service.h"
#include "support/fake_dns_sd.h"
#include "utils/bookshop_portals.h"
#include "utils/cover_url_resolver.h"

namespace test_support {

namespace {

// No browser in tests: opening an address fails, as on a machine without one.
class NoBrowser final : public UrlOpener {
public:
    bool open(const QUrl&) override { return false; }
};

}  // namespace

ApiPortSettings ownLocalPorts() {
    static const int port = [] {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return static_cast<int>(probe.serverPort());
    }();
    return {.defaultPort = port, .probeFirst = port, .probeLast = port, .foreignPort = port};
}

void pointDefaultHostsAtLoopback() {
    const QString host = QString::fromLatin1(kClosedLoopbackHost);
    const QString base = QStringLiteral("http://") + host;
    CoverUrlResolver::setCoverServiceHost(host);
    ApiService::setBuiltInHubUrl(base);
    AvatarConfig::setServiceBaseUrl(base);
    BookUrlHelper::setInventaireHost(host);
    BookUrlHelper::setOpenLibraryHost(host);
    QuoteService::setBuiltInWikiBaseUrl(base);
    for (const BookshopPortal& portal : bookshop_portals::all()) bookshop_portals::setHost(portal.id, host);
    static NoBrowser noBrowser;
    UrlOpener::setCurrent(&noBrowser);
    // The local server's ports are this process's own: the suite runs in parallel, and a server one
    // test starts on the shipped port would answer another test that expects none there.
    ApiService::setPortSettings(ownLocalPorts());
    // No local network either: the discovery browses an empty one.
    DnsSdBackend::setCurrent(std::make_shared<FakeDnsSd>());
}

ShippedHosts::ShippedHosts() {
    CoverUrlResolver::setCoverServiceHost(QString::fromLatin1(CoverUrlResolver::kShippedCoverServiceHost));
    ApiService::setBuiltInHubUrl(QString::fromLatin1(ApiService::kShippedHubUrl));
    bookshop_portals::resetHosts();
}

ShippedHosts::~ShippedHosts() { pointDefaultHostsAtLoopback(); }

}  // namespace test_support
