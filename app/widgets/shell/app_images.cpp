/*
 * Loads the compiled-in pictures on first use and builds the window icon from them.
 */
#include "widgets/shell/app_images.h"

#include <QString>

// Q_INIT_RESOURCE has to expand outside any namespace, so this wrapper sits at file level.
static void initImageResources() { Q_INIT_RESOURCE(images); }

namespace app_images {

void ensureLoaded() {
    static const bool loaded = [] {
        initImageResources();
        return true;
    }();
    (void)loaded;
}

QIcon applicationIcon() {
    ensureLoaded();
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/assets/images/shelvio-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace app_images
