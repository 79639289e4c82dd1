/*
 * Mirrors the household's readers, the current reader and the shared-view flag from the backend
 * and the preferences, and emits changed when they are reloaded or the busy flag is set. The
 * reader edits pass a small coroutine to run, which refuses overlapping edits, awaits the action,
 * reloads through load and then clears the busy flag. load, run and importReadings can outlive the
 * holder while they wait, so each keeps a QPointer to it and tests that before touching members
 * again.
 */
#include "state/household_provider.h"

#include <QPointer>

#include "backends/account_backend.h"
#include "platform/preferences_store.h"

HouseholdProvider::HouseholdProvider(AccountBackend& backend, PreferencesStore& preferences, QObject* parent)
    : HouseholdFlashHost(parent), _backend(backend), _preferences(preferences) {}

bool HouseholdProvider::needsReaderChoice() const {
    // Having no current reader is ambiguous by itself; the flag tells a deliberate shared view
    // from a choice not yet made.
    return !_readers.empty() && !_currentReaderId && !_sharedViewChosen;
}

void HouseholdProvider::setBusy(bool busy) {
    _busy = busy;
    emit changed();
}

QCoro::Task<> HouseholdProvider::load() {
    QPointer<HouseholdProvider> self(this);
    try {
        _sharedViewChosen = _preferences.getBool(QLatin1String(kSharedViewChosenKey)).value_or(false);
    } catch (...) {
        // An unreadable store keeps the flag as it was.
    }
    std::optional<std::vector<corewire::CoreReader>> readers;
    // The outer optional says whether the call returned, the inner one whether a reader is
    // current.
    std::optional<std::optional<corewire::CoreReader>> current;
    try {
        QCoro::Task<std::vector<corewire::CoreReader>> listed = _backend.listHouseholdReaders();
        readers = co_await std::move(listed);
        if (!self) co_return;
        QCoro::Task<std::optional<corewire::CoreReader>> asked = _backend.getCurrentHouseholdReader();
        current = co_await std::move(asked);
    } catch (...) {
        // The backend logged it; both stay as they were.
        readers.reset();
    }
    if (!self) co_return;
    if (readers && current) {
        _readers = std::move(*readers);
        _currentReaderId = *current ? std::optional<QString>(QString::fromStdString((*current)->id)) : std::nullopt;
    }
    emit changed();
}

// action is held in this coroutine's frame, which keeps the lambda's captures (id, name) alive
// while its own coroutine is suspended.
QCoro::Task<bool> HouseholdProvider::run(std::function<QCoro::Task<>()> action) {
    if (_busy) co_return false;
    QPointer<HouseholdProvider> self(this);
    // Set before the first wait, so a second edit started meanwhile is refused with false and
    // reloads nothing.
    setBusy(true);
    bool ok = true;
    try {
        co_await action();
    } catch (...) {
        ok = false;
    }
    if (!self) co_return ok;
    // Reloading before the flag clears means that listeners who see busy turn false already have
    // the new readers.
    co_await load();
    if (!self) co_return ok;
    setBusy(false);
    co_return ok;
}

// Called inside the actions, ahead of run's reload: load reads the flag back from the store, so
// the write has to come first.
void HouseholdProvider::rememberSharedViewChosen(bool value) {
    _sharedViewChosen = value;
    try {
        _preferences.setBool(QLatin1String(kSharedViewChosenKey), value);
    } catch (...) {
        // The flag in memory stays.
    }
}

QCoro::Task<bool> HouseholdProvider::createReader(QString name) {
    return run([this, name]() -> QCoro::Task<> {
        co_await _backend.createHouseholdReader(name);
        rememberSharedViewChosen(false);
    });
}

QCoro::Task<bool> HouseholdProvider::renameReader(QString id, QString name) {
    return run([this, id, name]() -> QCoro::Task<> { co_await _backend.renameHouseholdReader(id, name); });
}

// Leaves the shared-view flag alone, so needsReaderChoice may turn true after the reload if no
// reader is current.
QCoro::Task<bool> HouseholdProvider::deleteReader(QString id) {
    return run([this, id]() -> QCoro::Task<> { co_await _backend.deleteHouseholdReader(id); });
}

QCoro::Task<bool> HouseholdProvider::selectReader(QString id) {
    return run([this, id]() -> QCoro::Task<> {
        co_await _backend.setCurrentHouseholdReader(id);
        // Reached only when the backend call succeeded; a throw skips it and the earlier choice
        // stands.
        rememberSharedViewChosen(false);
    });
}

QCoro::Task<bool> HouseholdProvider::leaveReader() {
    return run([this]() -> QCoro::Task<> {
        co_await _backend.clearCurrentHouseholdReader();
        // Without this, needsReaderChoice would ask for a reader again right after the user left
        // one.
        rememberSharedViewChosen(true);
    });
}

QCoro::Task<corewire::CoreReadingImportReport> HouseholdProvider::importReadings(QString text) {
    QPointer<HouseholdProvider> self(this);
    setBusy(true);
    // The error is stored because co_await is not allowed inside a catch block, and the reload has
    // to run before the error is passed on.
    std::exception_ptr failure;
    corewire::CoreReadingImportReport report;
    try {
        QCoro::Task<corewire::CoreReadingImportReport> imported = _backend.importHouseholdReadings(text);
        report = co_await std::move(imported);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        co_await load();
        if (self) setBusy(false);
    }
    // Outside the holder test, so the caller gets the error or the report even if the holder has
    // gone.
    if (failure) std::rethrow_exception(failure);
    co_return report;
}
