#pragma once

// The household's readers (who in the household read what) and the import of their readings,
// typed; see CatalogueBackend for the pattern. The readers are the core's own plain records.

#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_household.h"

class AccountBackend {
public:
    virtual ~AccountBackend() = default;

    // Every call fails with the core's error, or BackendError (Unsupported) where the mode keeps
    // no household.
    virtual QCoro::Task<std::vector<corewire::CoreReader>> listHouseholdReaders() = 0;
    // Nothing when no reader is current.
    virtual QCoro::Task<std::optional<corewire::CoreReader>> getCurrentHouseholdReader() = 0;
    virtual QCoro::Task<> setCurrentHouseholdReader(QString id) = 0;
    virtual QCoro::Task<> clearCurrentHouseholdReader() = 0;
    virtual QCoro::Task<corewire::CoreReader> createHouseholdReader(QString name) = 0;
    virtual QCoro::Task<> renameHouseholdReader(QString id, QString name) = 0;
    virtual QCoro::Task<> deleteHouseholdReader(QString id) = 0;
    // `catalogueJson`: a reading list exported by another library, as the core reads it.
    virtual QCoro::Task<corewire::CoreReadingImportReport> importHouseholdReadings(QString catalogueJson) = 0;

    // The core's judgement of a passphrase, as its JSON text: score (0 to 4), length, acceptable,
    // warning and suggestions. Computed on this device only; unsupported with a core server.
    virtual QCoro::Task<QString> checkPassphrase(QString passphrase) = 0;
};
