/*
 * Leads the user through restoring an encrypted archive: choose it, see its contents, unlock it,
 * choose a mode, confirm, wait and read the outcome. The fields hold the whole state, and goTo and
 * render rebuild the current page from them, so page widgets are disposable. The actions are
 * coroutines that call the core, change the fields and move to the next step. After each wait they
 * check that the screen still exists before touching it. The secret is kept as bytes that are
 * overwritten before release, and it is moved out of the screen when the restore starts.
 */
#include "screens/backup/backup_restore_wizard_screen.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "backends/backup_backend.h"
#include "platform/preferences_store.h"
#include "state/theme_provider.h"
#include "services/auth_service.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/plain_text_label.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

using restore_wizard::Step;

QLabel* wizardTitle(const QString& text, QWidget* parent) { return plainTextLabel(text, "restoreStepTitle", parent, 20, true); }

// The colours are written into the style sheet when the button is made, so a theme change reaches
// it only because render builds the page anew. A filled button is the step's main one and becomes
// the default. The radius of 20 is half the minimum height of 40, which gives round ends.
QPushButton* wizardButton(const QString& text, const char* name, const QString& icon, bool filled, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumHeight(40);
    const ColorSchemeSpec& c = ThemeData::current().colors;
    if (!icon.isEmpty()) button->setIcon(material_icon::icon(icon, filled ? c.onPrimary : c.primary, 18));
    if (filled) {
        button->setDefault(true);
        button->setStyleSheet(style_sheets::filledButton(c.primary, c.onPrimary, {.radius = 20, .paddingV = 0, .paddingH = 20, .weight = 600})
                            + style_sheets::disabledFill(c.outlineVariant)
                            + style_sheets::focusRing(c.onSurface));
    } else {
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                             " border-radius: 20px; padding: 0 20px; }"
                                             "QPushButton:focus { border: 2px solid %1; }")
                                  .arg(cssColor(c.primary), cssColor(c.outline)));
    }
    return button;
}

// The buttons at the bottom of a step, the main one last.
QHBoxLayout* wizardButtonRow(QVBoxLayout* column) {
    // The first stretch takes the spare height and the second the spare width, so the buttons sit
    // at the bottom right. Callers add theirs to the returned row, which the column already owns.
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    column->addLayout(row);
    return row;
}

// The rule selects by object name, so the background and the rounded corners do not spread to the
// labels inside the box. The name must therefore be one that can stand in a selector.
QWidget* wizardRoundedBox(const char* name, const QColor& background, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(QLatin1String(name));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 8px; }").arg(QLatin1String(name), cssColor(background)));
    return box;
}

QString wizardDecimal(int64_t n) { return QString::number(n); }

// A step's page: its column, edge to edge.
QVBoxLayout* wizardStepColumn(QWidget* page, const char* name, int spacing) {
    page->setObjectName(QLatin1String(name));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// The step's main button takes the keyboard once the new page is up.
void wizardFocusOnceShown(QWidget* button) {
    // The button is the timer's context, so nothing runs once it is destroyed. The visibility
    // check covers a page that render has already hidden but Qt has not yet deleted.
    QTimer::singleShot(0, button, [button] {
        if (button->isVisible()) button->setFocus();
    });
}

}  // namespace

// Builds the fixed frame: the bar with the back arrow, the thin progress line and the scrolling
// host whose single page render replaces. The first render needs all three in place, so it comes
// after them.
BackupRestoreWizardScreen::BackupRestoreWizardScreen(RestoreWizardDeps deps, std::optional<QString> initialArchivePath,
                                                     QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("backupRestoreWizardScreen"));
    // Without a lookup the keys themselves are shown. This has to precede the first text request
    // below.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("restoreAppBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 12, 6);
    _back = new QToolButton(bar);
    _back->setObjectName(QStringLiteral("restoreBack"));
    _back->setToolTip(tr(QStringLiteral("back")));
    _back->setAccessibleName(tr(QStringLiteral("back")));
    _back->setAutoRaise(true);
    connect(_back, &QToolButton::clicked, this, [this] { requestLeave(); });
    barRow->addWidget(_back);
    QLabel* title = plainTextLabel(tr(QStringLiteral("wizard_restore_app_bar_title")), "restoreAppBarTitle", bar, 20, true);
    title->setWordWrap(false);
    barRow->addWidget(title, 1);
    root->addWidget(bar);

    _progress = new QProgressBar(this);
    _progress->setObjectName(QStringLiteral("restoreProgressBar"));
    // QProgressBar counts in whole numbers, so the step's fraction is shown in thousandths: 0.5
    // becomes 500.
    _progress->setRange(0, 1000);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(2);
    root->addWidget(_progress);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("restoreScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(style_sheets::clearScrollArea());
    auto* host = new QWidget(scroll);
    _bodyHost = new QVBoxLayout(host);
    _bodyHost->setContentsMargins(24, 24, 24, 24);
    scroll->setWidget(host);
    root->addWidget(scroll, 1);

    // The pages carry their colours in style sheets and icons made beforehand, so a change of
    // appearance needs a full redraw.
    if (_deps.theme) _deps.theme->onChange({ThemeProvider::Setting::Appearance}, this, [this] { render(); });
    render();

    // An empty path counts as none and leaves the first page in front.
    if (initialArchivePath && !initialArchivePath->isEmpty()) {
        _archivePath = *initialArchivePath;
        // After the first frame, and only while the wizard is still shown.
        QTimer::singleShot(0, this, [this] { spawnAction(loadManifest()); });
    }
}

// Overwrites what the screen still holds, both the stored bytes and the typed text. A restore that
// is under way is not affected: it has moved the secret into its own frame and wipes it there.
BackupRestoreWizardScreen::~BackupRestoreWizardScreen() {
    dropSecret();
    if (_secretField) _secretField->clear();
}

// A QCoro task starts at the call, so the action has already run up to its first wait when it
// arrives here. Button handlers use this because they cannot wait themselves.
void BackupRestoreWizardScreen::spawnAction(QCoro::Task<> task) { zone::spawn(std::move(task)); }

// The earlier secret is overwritten before the new one takes its place. The bytes are moved in, so
// the caller hands over its buffer and has nothing left to wipe.
void BackupRestoreWizardScreen::replaceSecret(QByteArray bytes) {
    dropSecret();
    _secret = std::move(bytes);
}

// Resetting alone would free the memory with the bytes still in it, hence the wipe first. Without
// a secret this does nothing.
void BackupRestoreWizardScreen::dropSecret() {
    if (_secret) restore_wizard::wipe(*_secret);
    _secret.reset();
}

// The page is built at once from the fields, so a caller sets the manifest, error or summary that
// the new step shows before calling this.
void BackupRestoreWizardScreen::goTo(Step step) {
    _step = step;
    render();
}

// Needs a redraw because the identity choice on the mode page appears for "replace" and not for
// "merge".
void BackupRestoreWizardScreen::setRestoreMode(const QString& mode) {
    _mode = mode;
    render();
}

void BackupRestoreWizardScreen::setMigrateIdentity(bool migrate) {
    _migrateIdentity = migrate;
    render();
}

// Leaving is refused in one case, a finished restore, where the application has to end first. A
// failed restore has no summary and can be left, and so can a running one, which goes on without
// the screen.
bool BackupRestoreWizardScreen::canLeave() {
    if (_step == Step::result && _summary) {
        AppSnackBar::info(this, tr(QStringLiteral("wizard_restore_must_restart_hint")));
        return false;
    }
    return true;
}

// The way out for the back arrow and Escape. The pages' own cancel and close buttons skip the
// check, as they appear where no summary holds the user back.
void BackupRestoreWizardScreen::requestLeave() {
    if (canLeave() && _deps.close) _deps.close();
}

void BackupRestoreWizardScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        requestLeave();
        // Accepted even when leaving was refused, so that a parent does not act on the same key.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BackupRestoreWizardScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The label column follows the width: redrawn when the window crosses the narrow bound.
    const bool narrow = event->size().width() < 400;
    // Going from 420 to 390 pixels redraws, going from 390 to 380 does not. The first resize has
    // no valid old size and is left out, so the page is not built twice for it.
    if (event->oldSize().isValid() && narrow != (event->oldSize().width() < 400)) render();
}

void BackupRestoreWizardScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The secret page may have been built while the screen was hidden, when render does not set
    // the focus.
    if (_secretField) _secretField->setFocus();
}

// ---- Actions

QCoro::Task<> BackupRestoreWizardScreen::pickFile() {
    // The page hides its browse button when the core offers no local tools; the same test here
    // keeps the action from running by another route.
    if (!_deps.pickArchive || (_deps.backup && !_deps.backup->localToolsAvailable())) co_return;
    const QString chosen = _deps.pickArchive(this, tr(QStringLiteral("wizard_restore_picker_dialog_title")));
    // Cancelling keeps the path and any message from before.
    if (chosen.isEmpty()) co_return;
    _archivePath = chosen;
    _errorMessage.reset();
    co_await loadManifest();
}

// Reads the archive's manifest, which needs no secret, and shows it as the preview. An archive
// with too new a schema, or one that cannot be read, goes to the result page with a message and no
// summary, which that page takes as failure. After the preview is up, a saved secret is tried.
QCoro::Task<> BackupRestoreWizardScreen::loadManifest() {
    if (!_archivePath || !_deps.backup) co_return;
    // Turns null when the screen is destroyed. It is checked after the waits below, because the
    // coroutine's frame outlives the screen.
    QPointer<BackupRestoreWizardScreen> self(this);
    const QString path = *_archivePath;
    BackupBackend* backup = _deps.backup;
    AuthService* auth = _deps.auth;
    std::optional<QString> failure;
    try {
        const corewire::CoreBackupManifestPreview manifest = co_await backup->readManifest(path);
        if (!self) co_return;
        if (restore_wizard::schemaTooNew(manifest)) {
            _errorMessage = restore_wizard::fill(tr(QStringLiteral("wizard_restore_error_schema_too_new")),
                                                 {{QStringLiteral("schema"), wizardDecimal(manifest.schemaVersion)},
                                                  {QStringLiteral("current"), wizardDecimal(manifest.currentSchemaVersion)}});
            // The result page shows success whenever there is a summary, so it has to be empty for
            // the message to appear.
            _summary.reset();
            goTo(Step::result);
            co_return;
        }
        const bool migrate = restore_wizard::defaultMigrateIdentity(manifest);
        std::optional<QString> local;
        if (auth) local = co_await auth->peekLibraryUuid();
        if (!self) co_return;
        // The fields are set together after the last wait, so a redraw in between cannot show a
        // new manifest with the device comparison of an older one.
        _manifest = manifest;
        _migrateIdentity = migrate;
        _localLibraryUuid = local;
        _sameDevice = restore_wizard::isSameDeviceRestore(local, QString::fromStdString(manifest.libraryUuid));
        // The preview comes first and the saved secret is tried behind it, so the contents can be
        // read while the core is busy.
        goTo(Step::preview);
        co_await maybeAutoUnlock(manifest);
        co_return;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self || !failure) co_return;
    _errorMessage = restore_wizard::fill(tr(QStringLiteral("wizard_restore_error_unreadable")), {{QStringLiteral("error"), *failure}});
    _summary.reset();
    goTo(Step::result);
}

// Answers whether the secret opens the archive, and lets the core's errors through to the caller.
// The secret comes by reference, so the caller keeps its buffer alive until the task ends; both
// callers hold it in their own frame. The screen itself is not used after the wait, so it may
// disappear meanwhile.
QCoro::Task<bool> BackupRestoreWizardScreen::secretOpensArchive(QString archive, const QByteArray& secret) {
    // The core wipes what it is given: it gets a copy of its own, not a share of the buffer.
    QByteArray probe(secret.constData(), secret.size());
    co_return co_await _deps.backup->verifyBackupSecret(archive, probe);
}

// Tries a secret saved on this device, so that the user need not type it. The manifest's unlock
// kind picks which one: "recovery_code" the saved recovery code, "passphrase" the passphrase of
// the automatic archives. For another kind, or with nothing saved, the user is asked on the secret
// page as usual. The manifest is taken by value because the caller's copy need not last through
// the waits.
QCoro::Task<> BackupRestoreWizardScreen::maybeAutoUnlock(corewire::CoreBackupManifestPreview manifest) {
    if (!_deps.auth || !_archivePath) co_return;
    QPointer<BackupRestoreWizardScreen> self(this);
    AuthService* auth = _deps.auth;
    const QString archive = *_archivePath;
    std::optional<QString> stored;
    if (manifest.unlockKind == "recovery_code") {
        stored = co_await auth->getHubRecoveryCode();
    } else if (manifest.unlockKind == "passphrase") {
        stored = co_await auth->getAutoBackupPassphrase();
    }
    if (!self || !stored || stored->isEmpty()) {
        if (stored) stored->fill(QChar(0));
        co_return;
    }
    QByteArray bytes = stored->toUtf8();
    // The text form is no longer needed once the bytes exist, so it is overwritten here and not
    // left in freed memory.
    stored->fill(QChar(0));
    // Said unlocked only once the core has opened the archive with it.
    _verifying = true;
    // The redraw builds the preview with its continue button disabled while the check runs.
    render();
    bool opens = false;
    try {
        // An error counts like a secret that does not fit: the flag stays false, the reason goes
        // to the log, and the user can still type the secret.
        opens = co_await secretOpensArchive(archive, bytes);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("The saved secret could not be tried on the archive: ") + errorText(std::current_exception());
    }
    // The bytes belong to this coroutine until replaceSecret takes them, so each way out before
    // that has to wipe them, also when the screen is gone.
    if (!self) {
        restore_wizard::wipe(bytes);
        co_return;
    }
    _verifying = false;
    // An answer for an archive that is no longer the chosen one is thrown away, even a positive
    // one. The message is stored only while the path is still the same, so it cannot appear beside
    // another archive.
    if (!opens || _archivePath != archive) {
        restore_wizard::wipe(bytes);
        if (_archivePath == archive) _secretError = tr(QStringLiteral("wizard_restore_secret_auto_unlock_failed"));
        render();
        co_return;
    }
    replaceSecret(std::move(bytes));
    // The flag and the secret go together: the preview's continue button skips the secret page
    // when both are there, and the chip on the preview and mode pages follows the flag.
    _autoUnlocked = true;
    // The preview stays in front: what the archive holds is seen before anything is replaced.
    render();
}

// Checks the typed secret against the archive itself. A missing or wrong one leaves the user on
// the secret page with a message, a fitting one is stored and leads to the mode page. The page's
// buttons are disabled through _verifying during the check.
QCoro::Task<> BackupRestoreWizardScreen::verifySecret() {
    if (!_archivePath || !_secretField) co_return;
    QString typed = _secretField->text();
    if (typed.isEmpty()) {
        _secretError = tr(QStringLiteral("wizard_restore_secret_required"));
        render();
        co_return;
    }
    _verifying = true;
    _secretError.reset();
    // The secret goes on as UTF-8 bytes, the form the core gets. The typed text is overwritten at
    // once, so from here the bytes are what has to be wiped.
    QByteArray bytes = typed.toUtf8();
    typed.fill(QChar(0));
    if (bytes.isEmpty() || !_deps.backup) {
        restore_wizard::wipe(bytes);
        _verifying = false;
        _secretError = tr(QStringLiteral("wizard_restore_error_bad_secret"));
        render();
        co_return;
    }
    QPointer<BackupRestoreWizardScreen> self(this);
    const QString archive = *_archivePath;
    // Cleared before the redraw, which would otherwise carry the typed text over into the new
    // field. A wrong secret therefore leaves an empty field to type into.
    _secretField->clear();
    render();
    // Tried now, so that a wrong secret is told here and not after the choices of the next steps.
    std::optional<QString> failure;
    bool opens = false;
    try {
        opens = co_await secretOpensArchive(archive, bytes);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) {
        restore_wizard::wipe(bytes);
        co_return;
    }
    // Reset before the redraw on failure, or the new page would come up with its buttons still
    // disabled.
    _verifying = false;
    if (!opens || _archivePath != archive) {
        restore_wizard::wipe(bytes);
        // An error from the core is translated into its own message, with the detail put in place
        // of {error}. Without an error the core has simply said no, and the secret is reported as
        // wrong.
        if (failure) {
            const restore_wizard::RestoreFailure mapped = restore_wizard::restoreFailureOf(*failure, false);
            _secretError = restore_wizard::fill(tr(mapped.messageKey), {{QStringLiteral("error"), mapped.errorValue}});
        } else {
            _secretError = tr(QStringLiteral("wizard_restore_error_bad_secret"));
        }
        render();
        co_return;
    }
    replaceSecret(std::move(bytes));
    goTo(Step::mode);
}

// Runs the restore and then brings the device's own records in line with it: the library's
// identifier and the preferences. The steps after the core's work do not depend on the screen,
// because the library has changed whether or not anyone is still watching. The screen is used
// again only at the end, to show the outcome.
QCoro::Task<> BackupRestoreWizardScreen::runRestore() {
    // A second call stops here too, since the first one has taken the secret out of the screen
    // before its first wait.
    if (!_archivePath || !_secret || !_manifest || !_deps.backup) co_return;
    QPointer<BackupRestoreWizardScreen> self(this);
    _progressMessage = tr(QStringLiteral("wizard_restore_progress_verifying"));
    // The progress page has no buttons, so nothing on it can start the restore again.
    goTo(Step::progress);
    // Everything the run needs after the wait is its own: the wizard may be gone by then.
    BackupBackend* backup = _deps.backup;
    AuthService* auth = _deps.auth;
    PreferencesStore* preferences = _deps.preferences;
    const QString archive = *_archivePath;
    const QString mode = _mode;
    const bool migrate = _migrateIdentity;
    const std::optional<QString> local = _localLibraryUuid;
    const QDir data(_deps.dataFolder);
    const QString liveDb = data.filePath(QStringLiteral("shelvio.db"));
    const QString covers = data.filePath(QStringLiteral("covers"));
    // The run becomes the secret's holder, so a destroyed screen does not wipe the bytes under the
    // core's hands. Moving leaves the optional filled with an emptied array, hence the reset,
    // which makes the later tests of _secret fail.
    QByteArray secret = std::move(*_secret);
    _secret.reset();
    _progressMessage = tr(mode == QLatin1String("replace") ? QStringLiteral("wizard_restore_progress_replacing")
                                                           : QStringLiteral("wizard_restore_progress_merging"));
    render();

    std::optional<QString> failure;
    std::optional<corewire::CoreRestoreSummary> summary;
    try {
        corewire::CoreRestoreSummary done = co_await backup->restoreBackup(archive, secret, mode, migrate, local, liveDb, covers);
        // Overwritten as soon as the core is done, before the waits on the identifier stores.
        restore_wizard::wipe(secret);
        if (auth) {
            // The core has decided what happens to this device's library identifier: "set" writes
            // the restored one, "clear" removes the present one, and another value leaves it
            // untouched.
            if (done.libraryUuidAction == "set" && done.restoredLibraryUuid) {
                const QString restoredUuid = QString::fromStdString(*done.restoredLibraryUuid);
                co_await auth->setLibraryUuidDualWrite(restoredUuid);
            } else if (done.libraryUuidAction == "clear") {
                co_await auth->clearLibraryUuidBothStores();
            }
        }
        // An archive without preferences gives an empty text and leaves the present ones alone.
        if (!done.prefsJson.empty() && preferences) {
            restore_wizard::applyPrefs(QString::fromStdString(done.prefsJson), *preferences,
                                       [](const QString& line) { qInfo().noquote() << line; });
        }
        summary = std::move(done);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Covers the case where restoreBackup threw and the wipe after it was not reached.
    restore_wizard::wipe(secret);
    if (!self) co_return;
    // Moved into the field before goTo, since its presence makes the result page a success and
    // also blocks leaving.
    if (summary) {
        _summary = std::move(summary);
        _errorMessage.reset();
        goTo(Step::result);
        co_return;
    }
    // The mapping is told whether the secret came from the device's store, as a failure then may
    // need another message and a return to the secret page.
    const restore_wizard::RestoreFailure mapped = restore_wizard::restoreFailureOf(failure.value_or(QString()), _autoUnlocked);
    if (mapped.backToSecret) {
        // The saved secret has been used up and did not lead to a restore, so the flag goes as
        // well; otherwise the pages would still claim that the archive is unlocked.
        _autoUnlocked = false;
        _secretError = tr(mapped.messageKey);
        _errorMessage.reset();
        goTo(Step::secret);
        co_return;
    }
    _errorMessage = restore_wizard::fill(tr(mapped.messageKey), {{QStringLiteral("error"), mapped.errorValue}});
    _summary.reset();
    goTo(Step::result);
}

// Asks for the process to end with code 0. Nothing in this method starts the application again.
void BackupRestoreWizardScreen::forceRestart() {
    if (_deps.exitProcess) _deps.exitProcess(0);
}

// ---- Views

void BackupRestoreWizardScreen::render() {
    // Everything below is rebuilt on each call, so whatever has to survive a redraw must be in a
    // field and not in a widget. The typed secret is the exception and is carried over by hand.
    _progress->setValue(static_cast<int>(restore_wizard::progressOf(_step) * 1000));
    const ColorSchemeSpec& c = ThemeData::current().colors;
    _progress->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; }"
                                            "QProgressBar::chunk { background: %2; }")
                                 .arg(cssColor(c.outlineVariant), cssColor(c.primary)));
    _back->setIcon(material_icon::icon(QStringLiteral("arrow_back"), c.onSurface, 22));
    // Hidden in the same case in which canLeave refuses.
    _back->setVisible(!(_step == Step::result && _summary));

    // A redraw of the same step keeps what was typed (a resize, a theme change).
    QString typed = _secretField && _step == Step::secret ? _secretField->text() : QString();
    // The old page lives on until Qt deletes it, so its field is emptied now and not left with the
    // secret in it.
    if (_secretField) _secretField->clear();
    if (_body) {
        _body->hide();
        // Deleted later and not at once, because a redraw often starts from a click on one of this
        // page's own buttons, whose signal is still being delivered.
        _body->deleteLater();
    }
    // Cleared before the page is built: buildSecretStep is the one builder that sets it again, so
    // elsewhere a null field means that there is no secret to read.
    _secretField = nullptr;
    QWidget* body = nullptr;
    switch (_step) {
    case Step::pickFile: body = buildPickFileStep(); break;
    case Step::preview: body = buildPreviewStep(); break;
    case Step::secret: body = buildSecretStep(); break;
    case Step::mode: body = buildModeStep(); break;
    case Step::confirm: body = buildConfirmStep(); break;
    case Step::progress: body = buildProgressStep(); break;
    case Step::result: body = buildResultStep(); break;
    }
    _body = body;
    // Has to follow the builder, which makes an empty field. The copy is overwritten right after.
    if (_secretField && !typed.isEmpty()) _secretField->setText(typed);
    typed.fill(QChar(0));
    // The builders make pages without a parent; the layout gives this one to the host, which then
    // owns it.
    _bodyHost->addWidget(body);
    body->show();
    // A hidden screen gets the focus later, in showEvent.
    if (_secretField && isVisible()) _secretField->setFocus();
}

QWidget* BackupRestoreWizardScreen::kvRow(const QString& label, const QString& value, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("restoreKvRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    QLabel* name = plainTextLabel(label, "restoreKvLabel", row);
    QFont f = name->font();
    f.setWeight(QFont::DemiBold);
    name->setFont(f);
    // The fixed label column narrows on a narrow window so that values keep some room.
    name->setFixedWidth(width() > 0 && width() < 400 ? 120 : 180);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(name, 0, Qt::AlignTop);
    // The name is relied on: the result page finds this label by it to put a scrolling field in
    // its place. The value can be selected, so that an identifier can be copied.
    QLabel* shown = plainTextLabel(value, "restoreKvValue", row);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(shown, 1);
    return row;
}

QWidget* BackupRestoreWizardScreen::buildPickFileStep() {
    auto* page = new QWidget;
    QVBoxLayout* column = wizardStepColumn(page, "restorePickFileStep", 16);
    // One stretch above and two below share the spare height: of 300 spare pixels, 100 go above
    // and 200 below, which puts the content over the middle.
    column->addStretch(1);
    const ColorSchemeSpec& c = ThemeData::current().colors;
    column->addWidget(text_labels::icon(QStringLiteral("folder_open"), c.primary, 56, page), 0, Qt::AlignHCenter);
    // A mode whose core makes no archives opens none either: said before a file is asked for.
    if (_deps.backup && !_deps.backup->localToolsAvailable()) {
        QLabel* why = plainTextLabel(tr(QStringLiteral("backup_archives_need_local_library")), "restoreArchivesUnavailable", page);
        why->setAlignment(Qt::AlignHCenter);
        column->addWidget(why);
        column->addStretch(2);
        return page;
    }
    QLabel* intro = plainTextLabel(tr(QStringLiteral("wizard_restore_step_picker_intro")), "restorePickerIntro", page);
    intro->setAlignment(Qt::AlignHCenter);
    column->addWidget(intro);
    QPushButton* browse = wizardButton(tr(QStringLiteral("wizard_restore_button_browse")), "restoreBrowse",
                                       QStringLiteral("attach_file"), true, page);
    connect(browse, &QPushButton::clicked, this, [this] { spawnAction(pickFile()); });
    column->addWidget(browse, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return page;
}

QWidget* BackupRestoreWizardScreen::buildPreviewStep() {
    auto* page = new QWidget;
    QVBoxLayout* column = wizardStepColumn(page, "restorePreviewStep", 0);
    column->addWidget(wizardTitle(tr(QStringLiteral("wizard_restore_step_preview_title")), page));
    column->addSpacing(12);
    if (_autoUnlocked) {
        column->addWidget(autoUnlockedChip(page));
        column->addSpacing(8);
    }
    // The manifest must be present: loadManifest stores it before going to this step, and the
    // retry button, which drops it, goes to the first page in the same handler.
    const corewire::CoreBackupManifestPreview& m = *_manifest;
    const auto text = [](const std::string& s) { return QString::fromStdString(s); };
    column->addWidget(kvRow(tr(QStringLiteral("wizard_restore_kv_export_date")), restore_wizard::formatRfc3339(text(m.exportedAt)), page));
    column->addWidget(kvRow(tr(QStringLiteral("wizard_restore_kv_library_uuid")), text(m.libraryUuid), page));
    column->addWidget(kvRow(tr(QStringLiteral("wizard_restore_kv_schema")),
                            restore_wizard::fill(tr(QStringLiteral("wizard_restore_kv_schema_value")),
                                                 {{QStringLiteral("schema"), wizardDecimal(m.schemaVersion)},
                                                  {QStringLiteral("current"), wizardDecimal(m.currentSchemaVersion)}}),
                            page));
    column->addWidget(kvRow(tr(QStringLiteral("wizard_restore_kv_app_version")), text(m.appVersion), page));
    column->addWidget(kvRow(tr(QStringLiteral("wizard_restore_kv_identity_included")),
                            tr(m.identityIncluded ? QStringLiteral("wizard_restore_yes") : QStringLiteral("wizard_restore_no")), page));
    // A kind other than "recovery_code" is shown as a passphrase, the same default that the secret
    // page uses.
    column->addWidget(kvRow(tr(QStringLiteral("wizard_restore_kv_unlock_kind")),
                            tr(m.unlockKind == "recovery_code" ? QStringLiteral("wizard_restore_unlock_recovery")
                                                               : QStringLiteral("wizard_restore_unlock_passphrase")),
                            page));
    auto* divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    column->addSpacing(8);
    column->addWidget(divider);
    column->addSpacing(8);
    column->addWidget(plainTextLabel(tr(QStringLiteral("wizard_restore_step_preview_content")), "restorePreviewContent", page, 16, true));
    column->addSpacing(4);
    // These are the archive's own counts from its manifest. The result page shows the library's
    // counts after the restore, which can differ.
    const std::pair<const char*, int64_t> counts[] = {
        {"wizard_restore_kv_books", m.booksCount},       {"wizard_restore_kv_copies", m.copiesCount},
        {"wizard_restore_kv_loans", m.loansCount},       {"wizard_restore_kv_contacts", m.contactsCount},
        {"wizard_restore_kv_tags", m.tagsCount},         {"wizard_restore_kv_local_covers", m.coversCount},
    };
    for (const auto& [key, n] : counts) column->addWidget(kvRow(tr(QLatin1String(key)), wizardDecimal(n), page));
    column->addSpacing(16);
    QHBoxLayout* buttons = wizardButtonRow(column);
    QPushButton* cancel = wizardButton(tr(QStringLiteral("wizard_restore_button_cancel")), "restoreCancel", {}, false, page);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (_deps.close) _deps.close();
    });
    QPushButton* next = wizardButton(tr(QStringLiteral("wizard_restore_button_continue")), "restoreContinue", {}, true, page);
    // An archive the saved secret opened asks for none; while that secret is tried, nothing goes on.
    connect(next, &QPushButton::clicked, this, [this] { goTo(_autoUnlocked && _secret ? Step::mode : Step::secret); });
    // While a saved secret is being tried the button is disabled and cannot take the focus; the
    // redraw at the end of the check makes a new one that can.
    next->setEnabled(!_verifying);
    buttons->addWidget(cancel);
    buttons->addWidget(next);
    wizardFocusOnceShown(next);
    return page;
}

// Asks for the secret in the words that fit the manifest's unlock kind, and for a passphrase when
// there is no manifest. Button and Enter both lead to verifySecret, whose message comes back
// through _secretError and the next redraw.
QWidget* BackupRestoreWizardScreen::buildSecretStep() {
    auto* page = new QWidget;
    QVBoxLayout* column = wizardStepColumn(page, "restoreSecretStep", 8);
    const bool recovery = _manifest && _manifest->unlockKind == "recovery_code";
    column->addWidget(wizardTitle(tr(recovery ? QStringLiteral("wizard_restore_step_secret_prompt_recovery")
                                              : QStringLiteral("wizard_restore_step_secret_prompt_passphrase")),
                                  page));
    column->addSpacing(8);
    column->addWidget(plainTextLabel(tr(recovery ? QStringLiteral("wizard_restore_secret_label_recovery")
                                             : QStringLiteral("wizard_restore_secret_label_passphrase")),
                                 "restoreSecretLabel", page));
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(4);
    auto* field = new QLineEdit(page);
    field->setObjectName(QStringLiteral("restoreSecretField"));
    field->setEchoMode(_secretHidden ? QLineEdit::Password : QLineEdit::Normal);
    field->setAccessibleName(tr(recovery ? QStringLiteral("wizard_restore_secret_label_recovery")
                                         : QStringLiteral("wizard_restore_secret_label_passphrase")));
    field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    field->setMinimumHeight(40);
    // The field stays enabled during a check, so Enter needs this test, which the disabled buttons
    // do not.
    connect(field, &QLineEdit::returnPressed, this, [this] {
        if (!_verifying) spawnAction(verifySecret());
    });
    _secretField = field;
    fieldRow->addWidget(field, 1);
    auto* eye = new QToolButton(page);
    eye->setObjectName(QStringLiteral("restoreSecretEye"));
    eye->setAutoRaise(true);
    const ColorSchemeSpec& c = ThemeData::current().colors;
    // The colours are captured by value, as the lambda lives on in the click handler below after
    // this function has returned.
    const auto showEye = [this, eye, c] {
        eye->setIcon(material_icon::icon(_secretHidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                                         c.onSurfaceVariant, 20));
        const QString tip = tr(_secretHidden ? QStringLiteral("wizard_restore_secret_show") : QStringLiteral("wizard_restore_secret_hide"));
        eye->setToolTip(tip);
        eye->setAccessibleName(tip);
    };
    showEye();
    // Changes the field in place and not through render, so the text and the cursor stay. The
    // choice is kept in a field of the screen and survives later redraws.
    connect(eye, &QToolButton::clicked, this, [this, field, showEye] {
        _secretHidden = !_secretHidden;
        field->setEchoMode(_secretHidden ? QLineEdit::Password : QLineEdit::Normal);
        showEye();
    });
    fieldRow->addWidget(eye);
    column->addLayout(fieldRow);
    if (_secretError) {
        QLabel* error = plainTextLabel(*_secretError, "restoreSecretError", page);
        error->setStyleSheet(style_sheets::ink(c.error));
        column->addWidget(error);
    }
    QLabel* hint = plainTextLabel(tr(QStringLiteral("wizard_restore_step_secret_hint")), "restoreSecretHint", page, 12);
    hint->setStyleSheet(style_sheets::ink(c.onSurfaceVariant));
    column->addWidget(hint);
    QHBoxLayout* buttons = wizardButtonRow(column);
    QPushButton* back = wizardButton(tr(QStringLiteral("wizard_restore_button_back")), "restoreStepBack", {}, false, page);
    connect(back, &QPushButton::clicked, this, [this] { goTo(Step::preview); });
    QPushButton* next = wizardButton(tr(QStringLiteral("wizard_restore_button_continue")), "restoreContinue", {}, true, page);
    // Enter in the field already starts the check through returnPressed. wizardButton made this
    // one the default, which in a dialog would let the same key press it as well.
    next->setDefault(false);
    connect(next, &QPushButton::clicked, this, [this] { spawnAction(verifySecret()); });
    back->setEnabled(!_verifying);
    next->setEnabled(!_verifying);
    buttons->addWidget(back);
    buttons->addWidget(next);
    // Puts the eye between the field and the buttons for the keyboard, whatever order the widgets
    // were made in.
    QWidget::setTabOrder(field, eye);
    QWidget::setTabOrder(eye, back);
    QWidget::setTabOrder(back, next);
    return page;
}

QWidget* BackupRestoreWizardScreen::buildModeStep() {
    auto* page = new QWidget;
    QVBoxLayout* column = wizardStepColumn(page, "restoreModeStep", 8);
    const ColorSchemeSpec& c = ThemeData::current().colors;
    column->addWidget(wizardTitle(tr(QStringLiteral("wizard_restore_step_mode_title")), page));
    if (_autoUnlocked) column->addWidget(autoUnlockedChip(page));
    auto* modes = new QButtonGroup(page);
    // Makes one radio button with its explanation below. The outer lambda captures by reference
    // and is used only inside this function; the handler it connects outlives the function and so
    // takes a copy of the value.
    const auto tile = [&](const QString& value, const char* name, const QString& titleKey, const QString& subtitleKey) {
        auto* radio = new QRadioButton(tr(titleKey), page);
        radio->setObjectName(QLatin1String(name));
        // Set before the handler is connected, so that building the page does not count as a
        // choice.
        radio->setChecked(_mode == value);
        modes->addButton(radio);
        column->addWidget(radio);
        QLabel* sub = plainTextLabel(tr(subtitleKey), "restoreModeSubtitle", page, 12);
        sub->setContentsMargins(26, 0, 0, 6);
        sub->setStyleSheet(style_sheets::ink(c.onSurfaceVariant));
        column->addWidget(sub);
        connect(radio, &QRadioButton::toggled, this, [this, value](bool on) {
            // The change waits for the event loop, because it replaces the page while the radio
            // button and its group are still handling the click. The button that is switched off
            // also reports a change, which the test of `on` filters out.
            if (on && _mode != value) QTimer::singleShot(0, this, [this, value] { setRestoreMode(value); });
        });
        return radio;
    };
    QRadioButton* replace = tile(QStringLiteral("replace"), "restoreModeReplace", QStringLiteral("wizard_restore_mode_replace_title"),
                                 QStringLiteral("wizard_restore_mode_replace_subtitle"));
    tile(QStringLiteral("merge"), "restoreModeMerge", QStringLiteral("wizard_restore_mode_merge_title"),
         QStringLiteral("wizard_restore_mode_merge_subtitle"));
    // Whose identity the library carries is a question for a replacement alone, and only when the
    // archive holds one.
    if (_mode == QLatin1String("replace") && _manifest && _manifest->identityIncluded) column->addWidget(buildIdentityChoice(page));
    QHBoxLayout* buttons = wizardButtonRow(column);
    QPushButton* back = wizardButton(tr(QStringLiteral("wizard_restore_button_back")), "restoreStepBack", {}, false, page);
    connect(back, &QPushButton::clicked, this, [this] { goTo(Step::secret); });
    QPushButton* next = wizardButton(tr(QStringLiteral("wizard_restore_button_continue")), "restoreContinue", {}, true, page);
    connect(next, &QPushButton::clicked, this, [this] { goTo(Step::confirm); });
    buttons->addWidget(back);
    buttons->addWidget(next);
    QPointer<QRadioButton> first(replace);
    // The keyboard starts at the choices here, not at the main button as on the preview and
    // confirm pages. The page is the timer's context, so the timer does nothing once the page is
    // gone.
    QTimer::singleShot(0, page, [first] {
        if (first && first->isVisible()) first->setFocus();
    });
    return page;
}

QWidget* BackupRestoreWizardScreen::autoUnlockedChip(QWidget* parent) {
    const ColorSchemeSpec& c = ThemeData::current().colors;
    // Background and text colour fall back as a pair: a scheme without container colours gives
    // primary with onPrimary, which keeps the text readable.
    QWidget* chip = wizardRoundedBox("restoreAutoUnlockedChip", c.primaryContainer.value_or(c.primary), parent);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 6, 12, 6);
    const QColor on = c.onPrimaryContainer.value_or(c.onPrimary);
    row->addWidget(text_labels::icon(QStringLiteral("lock_open"), on, 18, chip));
    const bool passphrase = _manifest && _manifest->unlockKind == "passphrase";
    QLabel* text = plainTextLabel(tr(passphrase ? QStringLiteral("wizard_restore_auto_unlocked_passphrase")
                                            : QStringLiteral("wizard_restore_auto_unlocked_recovery_code")),
                              "restoreAutoUnlockedText", chip);
    text->setStyleSheet(style_sheets::inkOnClear(on));
    row->addWidget(text, 1);
    return chip;
}

// Lets the user decide whether the restored library takes over the archive's identity or becomes a
// copy with its own. An archive from this same library leaves nothing to decide: a note takes the
// place of the choice, and _migrateIdentity keeps the default that loadManifest set.
QWidget* BackupRestoreWizardScreen::buildIdentityChoice(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("restoreIdentitySection"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(6);
    auto* divider = new QFrame(box);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto* heading = new QHBoxLayout;
    QLabel* title = plainTextLabel(tr(QStringLiteral("wizard_restore_identity_section_title")), "restoreIdentityTitle", box, 16, true);
    title->setAccessibleDescription(QStringLiteral("heading"));
    heading->addWidget(title, 1);
    auto* info = new QToolButton(box);
    info->setObjectName(QStringLiteral("restoreIdentityInfo"));
    info->setAutoRaise(true);
    const ColorSchemeSpec& c = ThemeData::current().colors;
    info->setIcon(material_icon::icon(QStringLiteral("info_outline"), c.onSurfaceVariant, 18));
    const QString tip = tr(QStringLiteral("wizard_restore_identity_section_tooltip"));
    info->setToolTip(tip);
    info->setAccessibleName(tip);
    connect(info, &QToolButton::clicked, this, [this, tip] { AppSnackBar::info(this, tip); });
    heading->addWidget(info);
    column->addLayout(heading);
    if (_sameDevice) {
        column->addWidget(identityNote(true, box));
        return box;
    }
    auto* group = new QButtonGroup(box);
    const auto tile = [&](bool value, const char* name, const char* titleKey, const char* subtitleKey) {
        auto* radio = new QRadioButton(tr(QLatin1String(titleKey)), box);
        radio->setObjectName(QLatin1String(name));
        radio->setChecked(_migrateIdentity == value);
        group->addButton(radio);
        column->addWidget(radio);
        QLabel* sub = plainTextLabel(tr(QLatin1String(subtitleKey)), "restoreIdentitySubtitle", box, 12);
        sub->setContentsMargins(26, 0, 0, 6);
        sub->setStyleSheet(style_sheets::ink(c.onSurfaceVariant));
        column->addWidget(sub);
        connect(radio, &QRadioButton::toggled, this, [this, value](bool on) {
            // No redraw is needed, since nothing else on the page depends on the value; runRestore
            // reads it later.
            if (on) _migrateIdentity = value;
        });
    };
    tile(true, "restoreIdentityMigrate", "wizard_restore_identity_choice_migrate_title", "wizard_restore_identity_choice_migrate_subtitle");
    tile(false, "restoreIdentityCopy", "wizard_restore_identity_choice_copy_title", "wizard_restore_identity_choice_copy_subtitle");
    column->addWidget(identityNote(false, box));
    return box;
}

// One box for two notes: a calm one for an archive of this library, and a warning in the error
// colours for one from elsewhere. The text is also the box's accessible name, so a screen reader
// gets it from the box as a whole.
QWidget* BackupRestoreWizardScreen::identityNote(bool sameDevice, QWidget* parent) {
    const ColorSchemeSpec& c = ThemeData::current().colors;
    const QColor background = sameDevice ? c.secondaryContainer.value_or(c.secondary) : c.errorContainer.value_or(c.error);
    const QColor foreground = sameDevice ? c.onSecondaryContainer.value_or(c.onSecondary) : c.onErrorContainer.value_or(c.onError);
    QWidget* box = wizardRoundedBox("restoreIdentityNote", background, parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(text_labels::icon(sameDevice ? QStringLiteral("verified_user") : QStringLiteral("warning"), foreground, 20, box), 0, Qt::AlignTop);
    QLabel* text = plainTextLabel(tr(sameDevice ? QStringLiteral("wizard_restore_identity_same_device_note")
                                            : QStringLiteral("wizard_restore_identity_cross_device_note")),
                              "restoreIdentityNoteText", box);
    text->setStyleSheet(style_sheets::inkOnClear(foreground));
    row->addWidget(text, 1);
    box->setAccessibleName(text->text());
    return box;
}

// The last stop before the library changes. It repeats the mode and the main counts of the
// archive, and for a replacement adds the restart warning. Its button starts runRestore, which
// tests again that the archive, secret and manifest are there.
QWidget* BackupRestoreWizardScreen::buildConfirmStep() {
    auto* page = new QWidget;
    QVBoxLayout* column = wizardStepColumn(page, "restoreConfirmStep", 12);
    const ColorSchemeSpec& c = ThemeData::current().colors;
    column->addWidget(wizardTitle(tr(QStringLiteral("wizard_restore_step_confirm_title")), page));
    const bool replace = _mode == QLatin1String("replace");
    QWidget* card = new QFrame(page);
    card->setObjectName(QStringLiteral("restoreConfirmCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#restoreConfirmCard { border: 1px solid %1; border-radius: 12px; }").arg(cssColor(c.outlineVariant)));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 14, 16, 14);
    cardColumn->addWidget(plainTextLabel(tr(replace ? QStringLiteral("wizard_restore_confirm_summary_replace")
                                                : QStringLiteral("wizard_restore_confirm_summary_merge")),
                                     "restoreConfirmSummary", card));
    column->addWidget(card);
    // What comes in, in front of the button that brings it: the preview may be far behind.
    if (_manifest) {
        column->addWidget(plainTextLabel(tr(QStringLiteral("wizard_restore_step_preview_content")), "restoreConfirmContent", page, 16, true));
        const corewire::CoreBackupManifestPreview& m = *_manifest;
        // A shorter list than the preview's: tags and covers are left out.
        const std::pair<const char*, int64_t> counts[] = {
            {"wizard_restore_kv_books", m.booksCount},   {"wizard_restore_kv_copies", m.copiesCount},
            {"wizard_restore_kv_loans", m.loansCount},   {"wizard_restore_kv_contacts", m.contactsCount},
        };
        auto* rows = new QWidget(page);
        auto* rowsColumn = new QVBoxLayout(rows);
        rowsColumn->setContentsMargins(0, 0, 0, 0);
        rowsColumn->setSpacing(0);
        for (const auto& [key, n] : counts) rowsColumn->addWidget(kvRow(tr(QLatin1String(key)), wizardDecimal(n), rows));
        column->addWidget(rows);
    }
    if (replace) {
        QLabel* warning = plainTextLabel(tr(QStringLiteral("wizard_restore_confirm_restart_warning")), "restoreConfirmWarning", page);
        warning->setStyleSheet(style_sheets::ink(c.error));
        column->addWidget(warning);
    }
    QHBoxLayout* buttons = wizardButtonRow(column);
    QPushButton* back = wizardButton(tr(QStringLiteral("wizard_restore_button_back")), "restoreStepBack", {}, false, page);
    connect(back, &QPushButton::clicked, this, [this] { goTo(Step::mode); });
    QPushButton* restore = wizardButton(tr(QStringLiteral("wizard_restore_button_restore")), "restoreRun",
                                        QStringLiteral("restart_alt"), true, page);
    connect(restore, &QPushButton::clicked, this, [this] { spawnAction(runRestore()); });
    buttons->addWidget(back);
    buttons->addWidget(restore);
    wizardFocusOnceShown(restore);
    return page;
}

// Has no buttons, as the page changes only when runRestore moves on. The back arrow in the bar
// stays usable; leaving closes the screen while the restore carries on.
QWidget* BackupRestoreWizardScreen::buildProgressStep() {
    auto* page = new QWidget;
    QVBoxLayout* column = wizardStepColumn(page, "restoreProgressStep", 16);
    column->addStretch(1);
    auto* spinner = new ProgressSpinner(ThemeData::current().colors.primary, 48, 4, page);
    spinner->setObjectName(QStringLiteral("restoreSpinner"));
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    // runRestore sets the message before each redraw, and the general text stands in when it is
    // empty.
    QLabel* message = plainTextLabel(_progressMessage.isEmpty() ? tr(QStringLiteral("wizard_restore_progress_default")) : _progressMessage,
                                 "restoreProgressMessage", page, 16);
    message->setAlignment(Qt::AlignHCenter);
    column->addWidget(message);
    const ColorSchemeSpec& c = ThemeData::current().colors;
    QLabel* warning = plainTextLabel(tr(QStringLiteral("wizard_restore_progress_warning")), "restoreProgressWarning", page, 12);
    warning->setAlignment(Qt::AlignHCenter);
    warning->setStyleSheet(style_sheets::ink(c.onSurfaceVariant));
    column->addWidget(warning);
    column->addStretch(2);
    return page;
}

QWidget* BackupRestoreWizardScreen::buildResultStep() {
    auto* page = new QWidget;
    QVBoxLayout* column = wizardStepColumn(page, "restoreResultStep", 6);
    const ColorSchemeSpec& c = ThemeData::current().colors;
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    // The summary alone decides between the two pages: with one it is a success, without one a
    // failure with _errorMessage. The heading row is filled differently in each branch and must be
    // added to the column in both, as it has no owner until then.
    if (_summary) {
        const corewire::CoreRestoreSummary& s = *_summary;
        heading->addWidget(text_labels::icon(QStringLiteral("check_circle"), material_palette::kGreen800, 32, page));
        heading->addWidget(wizardTitle(tr(QStringLiteral("wizard_restore_step_result_success_title")), page), 1);
        column->addLayout(heading);
        column->addSpacing(8);
        // Taken from the core's summary, so the page reports the mode that was carried out and not
        // the one selected on the page.
        const bool replace = s.mode == "replace";
        column->addWidget(kvRow(tr(QStringLiteral("wizard_restore_kv_mode")),
                                tr(replace ? QStringLiteral("wizard_restore_mode_label_replace") : QStringLiteral("wizard_restore_mode_label_merge")),
                                page));
        column->addWidget(kvRow(tr(QStringLiteral("wizard_restore_kv_covers_restored")), wizardDecimal(s.coversRestored), page));
        if (s.identityRestored) {
            column->addWidget(kvRow(tr(QStringLiteral("wizard_restore_kv_identity")), tr(QStringLiteral("wizard_restore_identity_restored_value")), page));
        }
        // Present only when the core reports a place for the rollback data.
        if (s.rollbackPath) {
            // A long path without spaces: a read-only field scrolls it instead of widening the page.
            QWidget* row = kvRow(tr(QStringLiteral("wizard_restore_kv_rollback_path")), QString(), page);
            auto* value = row->findChild<QLabel*>(QStringLiteral("restoreKvValue"));
            auto* path = new QLineEdit(QString::fromStdString(*s.rollbackPath), row);
            path->setObjectName(QStringLiteral("restoreRollbackPath"));
            path->setReadOnly(true);
            path->setFrame(false);
            path->setCursorPosition(0);
            path->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
            delete row->layout()->replaceWidget(value, path);  // the old item is the caller's
            // replaceWidget takes the label out of the layout but leaves it as a child of the row,
            // where it would remain without a place.
            delete value;
            column->addWidget(row);
        }
        // The counts are the library's after the restore, not what the archive brought: a merge
        // keeps what both hold once.
        column->addSpacing(8);
        column->addWidget(plainTextLabel(tr(QStringLiteral("wizard_restore_result_library_now")), "restoreResultLibraryNow", page, 16, true));
        column->addWidget(kvRow(tr(QStringLiteral("wizard_restore_kv_books")), wizardDecimal(s.booksAfter), page));
        column->addWidget(kvRow(tr(QStringLiteral("wizard_restore_kv_copies")), wizardDecimal(s.copiesAfter), page));
        column->addWidget(kvRow(tr(QStringLiteral("wizard_restore_kv_contacts")), wizardDecimal(s.contactsAfter), page));
        QHBoxLayout* buttons = wizardButtonRow(column);
        // Both texts stand on a button that does the same, ending the process; only the wording
        // and the icon follow the mode.
        QPushButton* restart = wizardButton(tr(replace ? QStringLiteral("wizard_restore_button_close_app") : QStringLiteral("wizard_restore_button_close_to_apply")),
                                            "restoreRestart", replace ? QStringLiteral("power_settings_new") : QStringLiteral("refresh"), true, page);
        connect(restart, &QPushButton::clicked, this, [this] { forceRestart(); });
        buttons->addWidget(restart);
        wizardFocusOnceShown(restart);
        return page;
    }
    heading->addWidget(text_labels::icon(QStringLiteral("error"), c.error, 32, page));
    heading->addWidget(wizardTitle(tr(QStringLiteral("wizard_restore_step_result_failure_title")), page), 1);
    column->addLayout(heading);
    column->addSpacing(8);
    // A failure without a stored message still gets a general sentence, so the page is not blank.
    column->addWidget(plainTextLabel(_errorMessage.value_or(tr(QStringLiteral("wizard_restore_step_result_failure_unknown"))),
                                 "restoreErrorMessage", page));
    column->addSpacing(4);
    column->addWidget(plainTextLabel(tr(QStringLiteral("wizard_restore_step_result_failure_intact")), "restoreFailureIntact", page));
    QHBoxLayout* buttons = wizardButtonRow(column);
    QPushButton* close = wizardButton(tr(QStringLiteral("wizard_restore_button_close")), "restoreClose", {}, false, page);
    connect(close, &QPushButton::clicked, this, [this] {
        if (_deps.close) _deps.close();
    });
    QPushButton* retry = wizardButton(tr(QStringLiteral("wizard_restore_button_retry")), "restoreRetry", {}, true, page);
    // Goes back to choosing a file, with the former archive's path, manifest, message and summary
    // dropped. goTo comes last because it draws from these fields at once.
    connect(retry, &QPushButton::clicked, this, [this] {
        _archivePath.reset();
        _manifest.reset();
        _errorMessage.reset();
        _summary.reset();
        goTo(Step::pickFile);
    });
    buttons->addWidget(close);
    buttons->addWidget(retry);
    return page;
}
