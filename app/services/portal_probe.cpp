#include "portal_probe.h"

#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

namespace {

constexpr qsizetype kEnoughBytes = 256 * 1024;
constexpr int kTimeoutMs = 10'000;
constexpr int kMaxRedirects = 5;
const QString kWitness = QStringLiteral("petit prince");

// The reply finishes inside its own signals: both go only once the event loop is back.
struct DeleteLater {
    void operator()(QObject* object) const {
        object->disconnect();
        object->deleteLater();
    }
};

bool isHttps(const QUrl& url) {
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

}  // namespace

QCoro::Task<bool> probePortalWitness(QString url) {
    // Qt reads file:, qrc: and data: URLs too: a pasted address must not reach local files.
    const QUrl target(url);
    if (!isHttps(target)) co_return false;

    const std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager);
    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(kTimeoutMs);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(manager->get(request));
    QNetworkReply* r = reply.get();
    QByteArray buffer;
    bool enough = false;
    QObject::connect(r, &QNetworkReply::redirected, r, [r](const QUrl& next) {
        if (isHttps(next)) {
            emit r->redirectAllowed();
        } else {
            r->abort();
        }
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, [&buffer, &enough, r] {
        if (enough) return;
        // Never more than the limit, however large the network's chunks.
        buffer += r->read(kEnoughBytes - buffer.size());
        if (buffer.size() >= kEnoughBytes) {
            enough = true;
            r->abort();
        }
    });
    co_await r;
    if (!enough) {
        if (r->error() != QNetworkReply::NoError) co_return false;
        buffer += r->read(kEnoughBytes - buffer.size());
    }
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300) co_return false;
    co_return QString::fromUtf8(buffer).toLower().contains(kWitness);
}
