#pragma once

// The household with a core server, which keeps none: every call is unsupported.

#include "backends/account_backend.h"

class HttpAccountBackend final : public AccountBackend {
public:
    QCoro::Task<std::vector<corewire::CoreReader>> listHouseholdReaders() override;
    QCoro::Task<std::optional<corewire::CoreReader>> getCurrentHouseholdReader() override;
    QCoro::Task<> setCurrentHouseholdReader(QString id) override;
    QCoro::Task<> clearCurrentHouseholdReader() override;
    QCoro::Task<corewire::CoreReader> createHouseholdReader(QString name) override;
    QCoro::Task<> renameHouseholdReader(QString id, QString name) override;
    QCoro::Task<> deleteHouseholdReader(QString id) override;
    QCoro::Task<corewire::CoreReadingImportReport> importHouseholdReadings(QString catalogueJson) override;
    QCoro::Task<QString> checkPassphrase(QString passphrase) override;
};
