#pragma once

// The restore wizard's rules, apart from its widgets: the steps and their progress values, where
// back and continue lead, which library counts as this device's, how the archive's time reads,
// what a refused restore tells the user, and which restored preferences are taken back.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "corewire/records/core_backup.h"

class PreferencesStore;

namespace restore_wizard {

enum class Step { pickFile, preview, secret, mode, confirm, progress, result };

// The value of the progress bar under the app bar.
double progressOf(Step step);
// Where the step's back button leads; none where there is no back button (the route closes or
// the step has none).
std::optional<Step> backOf(Step step);

// True when the stored identifier, trimmed, is non-empty and equals the archive's exactly.
bool isSameDeviceRestore(const std::optional<QString>& local, const QString& archive);
// "yyyy-MM-dd HH:mm" in local time; a text that is not a time stays as it is.
QString formatRfc3339(const QString& text);
// An archive carrying the identity and opened by passphrase migrates it unless the user says no.
bool defaultMigrateIdentity(const corewire::CoreBackupManifestPreview& manifest);
// The archive's database is newer than this installation opens (equal versions are fine).
bool schemaTooNew(const corewire::CoreBackupManifestPreview& manifest);

// What a failed restore leads to: back to the secret step (the stored secret did not open the
// archive), or the failure result with a message key and its {error} value.
struct RestoreFailure {
    bool backToSecret = false;
    QString messageKey;
    QString errorValue;
};
RestoreFailure restoreFailureOf(const QString& coreError, bool autoUnlocked);

// Replaces each {name} of the text by its value.
QString fill(QString text, const std::vector<std::pair<QString, QString>>& values);

// Takes the restored whitelisted preferences back into the store: texts as texts, integers as
// integers, null or missing kept, any other kind skipped with a log line. A failure ends it early.
void applyPrefs(const QString& json, PreferencesStore& store, const std::function<void(const QString&)>& log);

// Overwrites every byte of the buffer with zeros, and then empties it.
void wipe(QByteArray& secret);

}  // namespace restore_wizard
