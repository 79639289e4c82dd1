#pragma once

// The full-screen restore of an encrypted archive (".svbackup") into this installation, in
// seven steps: pick the file, see what it holds, unlock it (the core tries the secret at once,
// typed or saved, so a wrong one is told there), choose replace or merge (and what becomes of
// the library's identity), confirm, let the core restore, and the result. After a
// successful restore the process ends so that the application starts on the restored library;
// until then the route refuses to be left. A refused or failed restore changes nothing here: the
// core keeps the live library until its last step and puts it back when that step fails.
//
// The secret lives only in a buffer the wizard owns (the typed text is cleared from its field
// once copied) and is zero-filled whenever it is replaced, dropped, or the restore ends.

#include <functional>
#include <optional>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_backup.h"
#include "screens/backup/restore_wizard_rules.h"
#include "utils/translation_lookup.h"

class AuthService;
class BackupBackend;
class PreferencesStore;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class ThemeProvider;

struct RestoreWizardDeps {
    BackupBackend* backup = nullptr;
    // The secure store: the stored secrets and the library identifier.
    AuthService* auth = nullptr;
    // Where the restored preferences go.
    PreferencesStore* preferences = nullptr;
    ThemeProvider* theme = nullptr;
    TranslateFn translate;
    // The platform's open-file dialog for one ".svbackup" file; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& title)> pickArchive;
    // The application-support folder, which holds the live database and its covers.
    QString dataFolder;
    // Ends the application's process with the code.
    std::function<void(int code)> exitProcess;
    // Closes the wizard's route.
    std::function<void()> close;
};

class BackupRestoreWizardScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackupRestoreWizardScreen)

public:
    using Step = restore_wizard::Step;

    BackupRestoreWizardScreen(RestoreWizardDeps deps, std::optional<QString> initialArchivePath = std::nullopt,
                              QWidget* parent = nullptr);
    ~BackupRestoreWizardScreen() override;

    // False on the result of a successful restore (the hint is shown then): only ending the
    // process leaves it. Closing the window stays possible: it ends the process too.
    bool canLeave();

    Step step() const { return _step; }
    const std::optional<corewire::CoreBackupManifestPreview>& manifest() const { return _manifest; }
    const std::optional<corewire::CoreRestoreSummary>& summary() const { return _summary; }
    std::optional<QString> errorMessage() const { return _errorMessage; }
    std::optional<QString> secretError() const { return _secretError; }
    bool hasSecret() const { return _secret.has_value(); }
    // A secret, typed or saved, is being tried on the archive.
    bool isVerifying() const { return _verifying; }
    bool autoUnlocked() const { return _autoUnlocked; }
    bool sameDevice() const { return _sameDevice; }
    bool migrateIdentity() const { return _migrateIdentity; }
    QString restoreMode() const { return _mode; }

    // The steps' actions, as their buttons run them.
    QCoro::Task<> pickFile();
    QCoro::Task<> loadManifest();
    QCoro::Task<> verifySecret();
    QCoro::Task<> runRestore();
    void setArchivePath(const QString& path) { _archivePath = path; }
    void setRestoreMode(const QString& mode);
    void setMigrateIdentity(bool migrate);
    void goTo(Step step);
    // The back arrow and Escape: leaves the route unless the step forbids it.
    void requestLeave();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    QWidget* buildPickFileStep();
    QWidget* buildPreviewStep();
    QWidget* buildSecretStep();
    QWidget* buildModeStep();
    QWidget* buildIdentityChoice(QWidget* parent);
    QWidget* autoUnlockedChip(QWidget* parent);
    QWidget* identityNote(bool sameDevice, QWidget* parent);
    QWidget* buildConfirmStep();
    QWidget* buildProgressStep();
    QWidget* buildResultStep();
    QWidget* kvRow(const QString& label, const QString& value, QWidget* parent);
    QCoro::Task<> maybeAutoUnlock(corewire::CoreBackupManifestPreview manifest);
    // Whether the core opens the archive with `secret`; the buffer itself stays as it is.
    QCoro::Task<bool> secretOpensArchive(QString archive, const QByteArray& secret);
    void replaceSecret(QByteArray bytes);
    void dropSecret();
    void forceRestart();
    QString tr(const QString& key) const { return _deps.translate(key); }
    void spawnAction(QCoro::Task<> task);

    RestoreWizardDeps _deps;
    Step _step = Step::pickFile;
    std::optional<QString> _archivePath;
    std::optional<corewire::CoreBackupManifestPreview> _manifest;
    std::optional<QByteArray> _secret;
    QString _mode = QStringLiteral("replace");
    bool _migrateIdentity = false;
    std::optional<QString> _localLibraryUuid;
    bool _sameDevice = false;
    bool _secretHidden = true;
    std::optional<QString> _secretError;
    bool _verifying = false;
    bool _autoUnlocked = false;
    QString _progressMessage;
    std::optional<QString> _errorMessage;
    std::optional<corewire::CoreRestoreSummary> _summary;

    QToolButton* _back = nullptr;
    QProgressBar* _progress = nullptr;
    QVBoxLayout* _bodyHost = nullptr;
    QPointer<QWidget> _body;
    QPointer<QLineEdit> _secretField;
};
