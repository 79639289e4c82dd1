#pragma once

// The household over the core in this process.

#include "backends/account_backend.h"

class FfiService;

class NativeAccountBackend final : public AccountBackend {
public:
    explicit NativeAccountBackend(FfiService& core) : _core(core) {}

    QCoro::Task<std::vector<corewire::CoreReader>> listHouseholdReaders() override;
    QCoro::Task<std::optional<corewire::CoreReader>> getCurrentHouseholdReader() override;
    QCoro::Task<> setCurrentHouseholdReader(QString id) override;
    QCoro::Task<> clearCurrentHouseholdReader() override;
    QCoro::Task<corewire::CoreReader> createHouseholdReader(QString name) override;
    QCoro::Task<> renameHouseholdReader(QString id, QString name) override;
    QCoro::Task<> deleteHouseholdReader(QString id) override;
    QCoro::Task<corewire::CoreReadingImportReport> importHouseholdReadings(QString catalogueJson) override;
    QCoro::Task<QString> checkPassphrase(QString passphrase) override;

private:
    FfiService& _core;
};
