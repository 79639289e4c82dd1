/*
 * Turns the build's version macro into a QString at compile time.
 */
#include "utils/app_version.h"

#include "shelvio_version.h"

namespace app_version {

QString name() { return QStringLiteral(SHELVIO_VERSION_NAME); }

}  // namespace app_version
