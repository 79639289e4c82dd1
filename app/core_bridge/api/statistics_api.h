#pragma once

// Core operation: the figures of the statistics views.

#include <cstdint>

#include <QString>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_library_statistics.h"

namespace core_api {

QCoro::Task<corewire::CoreLibraryStatistics> getLibraryStatistics(const QString& today, int32_t authorLimit,
                                                                   int32_t listLimit);

}  // namespace core_api
