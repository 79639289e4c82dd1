/*
 * Gets an image over http or https and hands it to a callback, with QPixmapCache, keyed by the URL
 * string, asked before the network. A refused URL or a cache hit calls back before load returns; a
 * download calls back later, from the reply's finished signal.
 */
#include "widgets/controls/network_image.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmapCache>
#include <QPointer>
#include <QUrl>

#include "platform/http_client.h"

namespace network_image {

void load(const QString& url, QObject* context, std::function<void(const QPixmap&)> done) {
    const QUrl parsed(url);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http"))) {
        done(QPixmap());
        return;
    }
    QPixmap cached;
    if (QPixmapCache::find(url, &cached)) {
        done(cached);
        return;
    }
    static QNetworkAccessManager* manager = [] {
        auto* made = new QNetworkAccessManager;
        closeWithApplication(made);
        return made;
    }();
    QNetworkRequest request(parsed);
    request.setTransferTimeout(15000);
    QNetworkReply* reply = manager->get(request);
    QPointer<QObject> guard(context);
    // The reply itself is the connection's context, so a finished download still fills the cache
    // when the caller's object is gone; just the callback is skipped.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, url, guard, done = std::move(done)] {
        reply->deleteLater();
        QPixmap pixmap;
        if (reply->error() == QNetworkReply::NoError && pixmap.loadFromData(reply->readAll())) {
            QPixmapCache::insert(url, pixmap);
        } else {
            pixmap = QPixmap();
        }
        if (guard) done(pixmap);
    });
}

}  // namespace network_image
