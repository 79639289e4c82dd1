#pragma once

// Images by URL for small views (avatars): fetched once, then served from the pixmap cache.

#include <functional>

#include <QPixmap>
#include <QString>

class QObject;

namespace network_image {

// Hands the image (a null pixmap when it cannot be fetched or decoded) to `done`, unless
// `context` is gone by then. A URL that is not http(s) gives a null pixmap at once.
void load(const QString& url, QObject* context, std::function<void(const QPixmap&)> done);

}  // namespace network_image
