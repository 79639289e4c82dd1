#pragma once

// The household's readers: who reads in this household, which of them reads here now, and
// whether the user still has to pick one (or chose the shared view, with no reader current).
// Every operation reloads the state from the core afterwards, whether it succeeded or not.

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_household.h"
#include "state/flash_hosts.h"

class AccountBackend;
class PreferencesStore;

class HouseholdProvider final : public HouseholdFlashHost {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HouseholdProvider)

public:
    static constexpr const char* kSharedViewChosenKey = "household_shared_view_chosen";

    // Both outlive the holder.
    HouseholdProvider(AccountBackend& backend, PreferencesStore& preferences, QObject* parent = nullptr);

    const std::vector<corewire::CoreReader>& readers() const { return _readers; }
    const std::optional<QString>& currentReaderId() const { return _currentReaderId; }
    bool sharedViewChosen() const { return _sharedViewChosen; }
    bool busy() const { return _busy; }
    bool needsReaderChoice() const override;

    // Keeps the previous readers and current reader when either call fails; notifies anyway.
    QCoro::Task<> load();
    // True when the core did it; false when it failed or another operation was running.
    QCoro::Task<bool> createReader(QString name);
    QCoro::Task<bool> renameReader(QString id, QString name);
    QCoro::Task<bool> deleteReader(QString id);
    QCoro::Task<bool> selectReader(QString id);
    QCoro::Task<bool> leaveReader();
    // Not guarded by the busy flag (the caller waits for it to clear); fails with the core's
    // error, after the reload.
    QCoro::Task<corewire::CoreReadingImportReport> importReadings(QString text);

private:
    QCoro::Task<bool> run(std::function<QCoro::Task<>()> action);
    void rememberSharedViewChosen(bool value);
    void setBusy(bool busy);

    AccountBackend& _backend;
    PreferencesStore& _preferences;
    std::vector<corewire::CoreReader> _readers;
    std::optional<QString> _currentReaderId;
    bool _sharedViewChosen = false;
    bool _busy = false;
};
