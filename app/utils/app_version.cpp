#include "utils/app_version.h"

#ifndef SHELVIO_VERSION
#error "the build defines SHELVIO_VERSION for this file"
#endif

namespace app_version {

QString name() { return QStringLiteral(SHELVIO_VERSION); }

}  // namespace app_version
