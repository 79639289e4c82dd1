#pragma once

// The status badges' artwork: SVG files compiled into the application's resources under
// ":/assets/images/badges/", one per badge name (curieux, initie, bibliophile, erudit).

#include <QString>
#include <QStringList>

namespace badge_art {

// The four badge names, lowest tier first.
QStringList names();
// The resource holding a badge's artwork, from its name ("initie") or its asset path
// ("assets/images/badges/initie.svg"); empty for anything else.
QString resourcePath(const QString& nameOrAssetPath);

}  // namespace badge_art
