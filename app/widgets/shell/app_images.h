#pragma once

// The application's own pictures compiled into the resources: the window icon in several sizes
// and the white logo of the app bar.

#include <QIcon>

namespace app_images {

// Registers the picture resource (the static library gives the linker no other reason to).
void ensureLoaded();
// The application icon, every shipped size.
QIcon applicationIcon();

}  // namespace app_images
