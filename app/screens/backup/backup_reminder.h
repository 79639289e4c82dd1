#pragma once

// The reminder, after an update to a new major or minor version, to export a copy of the
// catalogue before using it, unless recent automatic archives already cover the library. It
// keeps nothing but two preferences: the version last reminded about and when the user answered.

#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class PreferencesStore;
class QWidget;

struct BackupReminderEnv {
    PreferencesStore* preferences = nullptr;
    // This build's version; app_version::name() when unset.
    std::function<QString()> version;
    // The current time; the system's when unset.
    std::function<QDateTime()> now;
};

class BackupReminderService final {
public:
    static constexpr const char* kLastVersionKey = "last_app_version";
    static constexpr const char* kLastReminderKey = "last_backup_reminder";

    // A higher major, or the same major and a higher minor, compared as numbers; a version of
    // fewer than two parts never is.
    static bool isSignificantUpdate(const QString& stored, const QString& current);
    // Stores the version at first start and whenever recent automatic archives let the update pass.
    static bool shouldShowReminder(bool autoBackupEnabled, const std::optional<QDateTime>& lastAutoBackup,
                                   const BackupReminderEnv& env);
    static void acknowledgeVersion(const BackupReminderEnv& env);

    // The dialog, closed only by its buttons; both acknowledge the version, "export" then runs
    // `exportCatalogue` with the dialog's parent.
    static QCoro::Task<> showReminderDialog(QWidget* context, TranslateFn tr, BackupReminderEnv env,
                                            std::function<void(QWidget* context)> exportCatalogue);
};
