/*
 * Keeps the ownership filter and the declined flag in memory and mirrors them to the preferences
 * store. load() reads both back; until it runs the defaults stand. Each setter ignores a value
 * that changes nothing, and otherwise updates memory, emits changed() and then writes to the
 * store.
 */
#include "state/ownership_preference_provider.h"

#include "platform/preferences_store.h"

namespace {

const QString kScopeKey = QStringLiteral("library_ownership_scope");
const QString kDeclinedKey = QStringLiteral("library_ownership_declined");

// An unknown value, such as "mine", becomes absent, so passing one to setScope() clears the
// choice.
std::optional<QString> validScope(const std::optional<QString>& scope) {
    if (scope == QStringLiteral("library") || scope == QStringLiteral("not_owned") || scope == QStringLiteral("all")) {
        return scope;
    }
    return std::nullopt;
}

}  // namespace

OwnershipPreferenceProvider::OwnershipPreferenceProvider(PreferencesStore& store, QObject* parent)
    : QObject(parent), _store(store) {}

void OwnershipPreferenceProvider::load() {
    _ownershipScope = validScope(_store.getString(kScopeKey));
    _ownershipDeclined = _store.getBool(kDeclinedKey).value_or(false);
    emit changed();
}

void OwnershipPreferenceProvider::setScope(const std::optional<QString>& scope) {
    const std::optional<QString> next = validScope(scope);
    if (next == _ownershipScope) return;
    _ownershipScope = next;
    emit changed();
    if (next) _store.setString(kScopeKey, *next);
    else _store.remove(kScopeKey);
}

void OwnershipPreferenceProvider::markOwnershipDeclined() {
    if (_ownershipDeclined) return;
    _ownershipDeclined = true;
    emit changed();
    _store.setBool(kDeclinedKey, true);
}
