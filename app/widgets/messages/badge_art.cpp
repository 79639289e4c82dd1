#include "widgets/messages/badge_art.h"

#include <QFile>

static void initBadgeResources() { Q_INIT_RESOURCE(badges); }

namespace badge_art {

QStringList names() {
    return {QStringLiteral("curieux"), QStringLiteral("initie"), QStringLiteral("bibliophile"), QStringLiteral("erudit")};
}

QString resourcePath(const QString& nameOrAssetPath) {
    // The resource lives in a static library: nothing else references it, so it is pulled in here.
    static const bool loaded = [] {
        initBadgeResources();
        return true;
    }();
    Q_UNUSED(loaded);
    QString name = nameOrAssetPath;
    const QString prefix = QStringLiteral("assets/images/badges/");
    if (name.startsWith(prefix) && name.endsWith(QLatin1String(".svg"))) name = name.mid(prefix.size()).chopped(4);
    if (!names().contains(name)) return {};
    return QStringLiteral(":/") + prefix + name + QStringLiteral(".svg");
}

}  // namespace badge_art
