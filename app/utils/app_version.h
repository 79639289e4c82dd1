#pragma once

// The version of this build as users see it (the login screen, the feedback report, the
// application's own version): one string, defined by the build.

#include <QString>

namespace app_version {

// The version name and the build number, e.g. "0.5.0-alpha.2+2".
QString name();

}  // namespace app_version
