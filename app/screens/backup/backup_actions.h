#pragma once

// The data section's actions: the full encrypted archive made on demand, the catalogue exports
// (CSV and JSON), the legacy restore of a JSON export and the three reset levels. Each takes
// the widget it was started from, shows its own dialogs, overlay and messages, and never fails
// outward.

#include <functional>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QHash>
#include <QString>
#include <qcoro/qcorotask.h>

#include "backends/backup_backend.h"
#include "utils/translation_lookup.h"

class AppContext;
class AuthService;
class BackupBackend;
class BookRefreshNotifier;
class CatalogueBackend;
class CollectionsBackend;
class FlashMessageProvider;
class PreferencesStore;
class QWidget;
class ThemeProvider;

// What the passphrase dialog hands over. `passphrase` holds the UTF-8 bytes and must be its
// bytes' only holder: the receiver overwrites it with zeros when done.
struct FullBackupPassphraseInput {
    QByteArray passphrase;
    QString unlockKind = QStringLiteral("passphrase");
    bool includeIdentity = false;
};

// The core's judgement of a passphrase: score 0 to 4 and the length it counted.
struct BackupPassphraseStrength {
    int score = 0;
    int length = 0;
};

// A save or open dialog's question.
struct BackupFileChoice {
    QString title;
    // Save dialogs only.
    QString proposedName;
    // Without the dot: "csv", "json", "svbackup".
    QString extension;
};

struct BackupActionServices {
    BackupBackend* backup = nullptr;
    CatalogueBackend* catalogue = nullptr;
    CollectionsBackend* collections = nullptr;
    ThemeProvider* settings = nullptr;
    AuthService* auth = nullptr;
    PreferencesStore* prefs = nullptr;
    // Optional: the banners forgotten and the book lists refreshed after a reset.
    FlashMessageProvider* flashes = nullptr;
    BookRefreshNotifier* bookRefresh = nullptr;
    TranslateFn translate;
    // Where a full reset ends.
    std::function<void()> goToBooks;
    // Run, not awaited, by the full reset; optional.
    std::function<void()> clearNotifications;
    std::function<void()> stopDiscovery;
    // The strength meter's source; the meter stays empty without it.
    std::function<QCoro::Task<BackupPassphraseStrength>(QString)> checkPassphrase;
    // The platform's dialogs when unset. None when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QWidget*, BackupFileChoice)> pickSaveFile;
    std::function<QCoro::Task<std::optional<QString>>(QWidget*, BackupFileChoice)> pickOpenFile;
    // The passphrase dialog; the real one when unset.
    std::function<QCoro::Task<std::optional<FullBackupPassphraseInput>>(QWidget*, const BackupActionServices&)>
        askPassphrase;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // The application-support folder; its "covers" folder goes into the full archive.
    QString appSupportDir;
};

class BackupActions final {
public:
    BackupActions() = delete;

    // The application's backends and holders, with texts in the chosen language.
    static BackupActionServices servicesOf(AppContext& context);

    static QCoro::Task<> runFullBackup(QWidget* context, BackupActionServices services);
    static QCoro::Task<std::optional<FullBackupPassphraseInput>> showFullBackupPassphraseDialog(
        QWidget* context, const BackupActionServices& services);
    static QCoro::Task<> exportCatalogCsv(QWidget* context, BackupActionServices services);
    static QCoro::Task<> exportCatalogJson(QWidget* context, BackupActionServices services);
    static QString catalogueCsvFilename(const QDateTime& time);
    static QCoro::Task<> showResetDialog(QWidget* context, BackupActionServices services);
    static QCoro::Task<> restoreCatalogJson(QWidget* context, BackupActionServices services);
    // The message of a failed legacy restore: the table's entry for the reply's error code, else
    // the generic one with `fallback` in place of {error}. The reply's detail goes to the log only.
    static QString restoreErrorMessage(const QHash<QString, QString>& messages,
                                       const std::optional<CatalogueImportReply::Failure>& failure, const QString& fallback);

    // Texts of the reset levels: the second level's title for collections on or off, the full
    // reset's warning, and a failed level's message.
    static QString booksAndShelvesTitle(const TranslateFn& translate, bool collections);
    static QString fullResetMessage(const TranslateFn& translate);
    static QString resetErrorText(const TranslateFn& translate, const QString& error);

    // The reset levels after their confirmation; each shows its own outcome.
    static QCoro::Task<> _performResetBooks(QWidget* context, BackupActionServices services);
    static QCoro::Task<> _performResetBooksShelvesCollections(QWidget* context, BackupActionServices services);
    static QCoro::Task<> _performFullReset(QWidget* context, BackupActionServices services);
    // True only for the confirming button: "reset_confirm_delete_all" in red when destructive,
    // else "confirm" in orange, unless `confirmLabel` names it.
    static QCoro::Task<bool> _showConfirmationDialog(QWidget* context, TranslateFn translate, QString title, QString message,
                                                     bool isDestructive = false,
                                                     std::optional<QString> confirmLabel = std::nullopt);
    static QCoro::Task<std::optional<QString>> platformSaveFile(QWidget* context, BackupFileChoice choice);
    static QCoro::Task<std::optional<QString>> platformOpenFile(QWidget* context, BackupFileChoice choice);
};
