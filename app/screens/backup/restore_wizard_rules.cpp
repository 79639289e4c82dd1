/*
 * Holds the restore wizard's decisions as free functions that keep no state between calls, so they
 * can be used without any widget. One group maps a step to its progress or its back target,
 * another judges the archive's manifest, identifier and time text. Failures of the core are sorted
 * by searching the error text, and the message keys chosen there can be completed with fill.
 * Restored preferences pass through a fixed list of keys before they reach the store.
 */
#include "screens/backup/restore_wizard_rules.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "platform/preferences_store.h"
#include "utils/backup_prefs_whitelist.h"

namespace restore_wizard {

// The values grow in the order of the steps and reach 1.0 at the result. The switch has no
// default, so compilers that check enum switches can point out a newly added step.
double progressOf(Step step) {
    switch (step) {
    case Step::pickFile: return 0.05;
    case Step::preview: return 0.2;
    case Step::secret: return 0.35;
    case Step::mode: return 0.55;
    case Step::confirm: return 0.7;
    case Step::progress: return 0.9;
    case Step::result: return 1.0;
    }
    return 0;
}

// Going back is possible only between preview and confirm, for example from mode to secret. From
// progress on there is no return, and the first two steps have no earlier target either.
std::optional<Step> backOf(Step step) {
    switch (step) {
    case Step::secret: return Step::preview;
    case Step::mode: return Step::secret;
    case Step::confirm: return Step::mode;
    default: return std::nullopt;
    }
}

bool isSameDeviceRestore(const std::optional<QString>& local, const QString& archive) {
    // Only the stored side is trimmed: a stored " abc " matches an archive's "abc", but not "abc
    // ". An unset or blank identifier gives false, so two empty ones do not count as the same
    // device.
    const QString trimmed = local.value_or(QString()).trimmed();
    return !trimmed.isEmpty() && trimmed == archive;
}

QString formatRfc3339(const QString& text) {
    // The form with milliseconds is tried first, then the plain one. For example,
    // "2024-03-05T07:09:00Z" reads "2024-03-05 08:09" on a machine one hour ahead of UTC.
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid()) at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid()) return text;
    const QDateTime local = at.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

bool defaultMigrateIdentity(const corewire::CoreBackupManifestPreview& manifest) {
    return manifest.identityIncluded && manifest.unlockKind == "passphrase";
}

bool schemaTooNew(const corewire::CoreBackupManifestPreview& manifest) {
    // With 12 here and 13 in the archive the result is true; 13 and 13 give false.
    return manifest.currentSchemaVersion < manifest.schemaVersion;
}

// The tests run in order and the first match decides, so "bad signature" wins over the other
// markers. It leads back to the secret step only if the secret was filled in automatically; a
// secret the user typed gives an error message instead. The markers must match the core's wording,
// otherwise the generic message appears with the raw error as its value.
RestoreFailure restoreFailureOf(const QString& coreError, bool autoUnlocked) {
    RestoreFailure out;
    const bool badSecret = coreError.contains(QLatin1String("bad signature"));
    if (badSecret && autoUnlocked) {
        out.backToSecret = true;
        out.messageKey = QStringLiteral("wizard_restore_secret_auto_unlock_failed");
        return out;
    }
    if (badSecret) {
        out.messageKey = QStringLiteral("wizard_restore_error_bad_secret");
    } else if (coreError.contains(QLatin1String("schema_version"))) {
        out.messageKey = QStringLiteral("wizard_restore_error_schema_too_new_short");
    } else if (coreError.contains(QLatin1String("db_sha256"))) {
        out.messageKey = QStringLiteral("wizard_restore_error_db_hash_mismatch");
    } else {
        out.messageKey = QStringLiteral("wizard_restore_error_generic");
        out.errorValue = coreError;
    }
    return out;
}

// Replaces every occurrence, pair by pair: "{age} ago" with age set to "5 h" becomes "5 h ago".
// Placeholders without a pair stay in the text.
QString fill(QString text, const std::vector<std::pair<QString, QString>>& values) {
    for (const auto& [name, value] : values) text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return text;
}

namespace {

QString restoredPrefTypeName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool: return QStringLiteral("bool");
    case QJsonValue::Double: return QStringLiteral("double");
    case QJsonValue::Array: return QStringLiteral("list");
    case QJsonValue::Object: return QStringLiteral("map");
    default: return QStringLiteral("unknown");
    }
}

// A JSON number that is a whole number within int's range.
std::optional<int> restoredPrefInteger(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    if (d != static_cast<double>(static_cast<long long>(d))) return std::nullopt;
    if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(d);
}

}  // namespace

// The loop walks the whitelist rather than the JSON, so a key outside the list is ignored without
// a log line. Valid JSON that is not an object is ignored silently too.
void applyPrefs(const QString& json, PreferencesStore& store, const std::function<void(const QString&)>& log) {
    try {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
        // Thrown so that a parse error takes the same logging path as a failure in the loop.
        if (error.error != QJsonParseError::NoError) throw std::runtime_error(error.errorString().toStdString());
        if (!doc.isObject()) return;
        const QJsonObject prefs = doc.object();
        for (const char* name : kWhitelistedPrefKeys) {
            const QString key = QString::fromLatin1(name);
            const QJsonValue value = prefs.value(key);
            if (value.isUndefined() || value.isNull()) continue;
            if (value.isString()) {
                store.setString(key, value.toString());
            } else if (const std::optional<int> whole = restoredPrefInteger(value)) {
                // JSON has a single number type, so 3.0 is stored as the integer 3, while 3.5
                // falls through to the log.
                store.setInt(key, *whole);
            } else if (log) {
                // The line names the key and the type but leaves out the value.
                log(QStringLiteral("applyPrefs: dropped \"") + key + QStringLiteral("\", unhandled type ") +
                    restoredPrefTypeName(value));
            }
        }
    } catch (const std::exception& e) {
        // Preferences stored before the failure stay; nothing here undoes them.
        if (log) log(QStringLiteral("applyPrefs: ") + QString::fromUtf8(e.what()));
    }
}

void wipe(QByteArray& secret) {
    if (!secret.isEmpty()) {
        secret.detach();
        explicit_bzero(secret.data(), static_cast<size_t>(secret.size()));
    }
    secret.clear();
}

}  // namespace restore_wizard
