#pragma once

// Core operations: household readers and the import of their readings.

#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_household.h"

namespace core_api {

QCoro::Task<std::vector<corewire::CoreReader>> listHouseholdReaders();
// Nothing when no reader is current.
QCoro::Task<std::optional<corewire::CoreReader>> getCurrentHouseholdReader();
QCoro::Task<> setCurrentHouseholdReader(const QString& id);
QCoro::Task<> clearCurrentHouseholdReader();
QCoro::Task<corewire::CoreReader> createHouseholdReader(const QString& name);
QCoro::Task<> renameHouseholdReader(const QString& id, const QString& name);
QCoro::Task<> deleteHouseholdReader(const QString& id);
QCoro::Task<corewire::CoreReadingImportReport> importHouseholdReadings(const QString& catalogueJson);

}  // namespace core_api
