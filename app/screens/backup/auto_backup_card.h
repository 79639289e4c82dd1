#pragma once

// The automatic backups on screen: the status card at the top of the settings' backup section
// (how old the newest automatic archive is, green, amber or red) and the sheet it opens, where
// archives are turned on and off, run now, listed and restored, the last restore undone and
// every automatic archive deleted. Both follow the backup service's notifications.

#include <functional>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_backup.h"
#include "screens/backup/auto_backup_rules.h"
#include "utils/translation_lookup.h"
#include "widgets/controls/modal_overlay.h"

class AppContext;
class AuthService;
class BackupBackend;
class BackupSchedulerService;
class QLabel;
class QPushButton;
class QVBoxLayout;

struct AutoBackupUiDeps {
    BackupSchedulerService* service = nullptr;
    BackupBackend* backup = nullptr;
    AuthService* auth = nullptr;
    TranslateFn translate;
    // The current time; the system's when unset.
    std::function<QDateTime()> now;
    // The automatic archives' folder and the live database.
    QString archivesFolder;
    QString liveDbPath;
    // Opens the restore wizard on the archive and completes when it closes.
    std::function<QCoro::Task<>(QString archivePath)> openRestoreWizard;
    // The full archive on demand, in which the identity may be included; unset: no nudge export.
    std::function<void(QWidget* context)> runFullBackup;
    // Ends the application's process.
    std::function<void(int code)> exitProcess;
    // Asks a yes/no question; the application's dialog when unset.
    std::function<QCoro::Task<bool>(QWidget* context, QString title, QString text, QString confirm, bool destructive)> ask;
    // The activation sheet; the real one when unset.
    std::function<QCoro::Task<bool>(QWidget* context)> activate;

    // Everything from the application's context (null service in HTTP mode).
    static AutoBackupUiDeps fromContext(AppContext& context);
};

class AutoBackupStatusCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutoBackupStatusCard)

public:
    explicit AutoBackupStatusCard(AutoBackupUiDeps deps, QWidget* parent = nullptr);

    auto_backup::Badge badge() const { return _badge; }
    QString titleText() const;
    // Opens the sheet and completes when it closes.
    QCoro::Task<> openSheet();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    AutoBackupUiDeps _deps;
    auto_backup::Badge _badge = auto_backup::Badge::never;
    QLabel* _icon = nullptr;
    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    QLabel* _chevron = nullptr;
    QColor _background;
};

class AutoBackupSheet final : public WindowSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutoBackupSheet)

public:
    AutoBackupSheet(AutoBackupUiDeps deps, QWidget* parent);

    QSize sizeHint() const override;

    QCoro::Task<> refresh();
    QCoro::Task<> toggle(bool on);
    QCoro::Task<> runNow();
    QCoro::Task<> restoreArchive(QString path);
    QCoro::Task<> undoLastRestore();
    QCoro::Task<> clearAll();

    const std::vector<auto_backup::ArchiveEntry>& archives() const { return _archives; }
    const std::optional<corewire::CoreRollbackInfo>& rollback() const { return _rollback; }
    bool loading() const { return _loading; }
    bool running() const { return _running; }

protected:
    QWidget* initialFocus() const override;

private:
    void rebuild();
    QString tr(const QString& key) const { return _deps.translate(key); }
    QCoro::Task<bool> ask(QString titleKey, QString textKey, QString confirmKey, bool destructive);

    AutoBackupUiDeps _deps;
    std::vector<auto_backup::ArchiveEntry> _archives;
    std::optional<corewire::CoreRollbackInfo> _rollback;
    bool _loading = true;
    bool _running = false;
    QVBoxLayout* _host = nullptr;
    QPointer<QWidget> _content;
    QPointer<QWidget> _firstFocus;
};
