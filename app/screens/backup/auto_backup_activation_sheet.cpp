/*
 * Asks whether automatic backups are to be unlocked by a recovery code or by a passphrase, and
 * switches them on. showAutoBackupActivationSheet() opens the sheet and starts load(), which
 * fetches the code and picks the first mode from it. Handlers change the state fields and call
 * render(), which brings the widgets into line with them. activate() stores the choice, and
 * finish() gives the one answer that the caller awaits. The sheet can be deleted while a coroutine
 * is suspended, so each checks a guarded pointer before it touches the sheet again.
 */
#include "screens/backup/auto_backup_activation_sheet.h"

#include <memory>

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "state/backup_scheduler_service.h"
#include "screens/backup/auto_backup_rules.h"
#include "screens/backup/restore_wizard_rules.h"
#include "services/auth_service.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/plain_text_label.h"
#include "widgets/controls/queued_answer.h"
#include "widgets/messages/app_snack_bar.h"

namespace auto_backup {

// Drops spaces and hyphens, raises letters to upper case and groups a code of 12 characters by
// four: "abcd efgh-jkmn" becomes "ABCD-EFGH-JKMN". Any other length comes back cleaned but
// ungrouped, so "ab-c" gives "ABC". Formatting a formatted code again changes nothing.
QString formatRecoveryCode(const QString& code) {
    QString clean;
    for (const QChar ch : code) {
        if (ch.isSpace() || ch == QLatin1Char('-')) continue;
        clean += ch.toUpper();
    }
    if (clean.size() != 12) return clean;
    return clean.left(4) + QLatin1Char('-') + clean.mid(4, 4) + QLatin1Char('-') + clean.mid(8);
}

}  // namespace auto_backup

AutoBackupActivationSheet::AutoBackupActivationSheet(AutoBackupActivationDeps deps, QWidget* parent)
    : WindowSheet(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("autoBackupActivationSheet"));
    // Calling an empty std::function throws, so a missing translator is replaced by one that
    // returns the key itself. This must come before the first text is built.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    const ColorSchemeSpec& c = ThemeData::current().colors;
    // The selector by object name keeps the background to the sheet; a bare rule would pass on to
    // its child widgets.
    setStyleSheet(QStringLiteral("#autoBackupActivationSheet { background: %1; }").arg(cssColor(c.surface)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 16);
    column->setSpacing(10);
    addDragHandle(column);
    column->addWidget(plainTextLabel(tr(QStringLiteral("auto_backup_activation_title")), "activationTitle", this, 20, true));
    column->addWidget(plainTextLabel(tr(QStringLiteral("auto_backup_activation_explanation")), "activationExplanation", this));
    _loading = plainTextLabel(QStringLiteral("…"), "activationLoading", this);
    _loading->setAlignment(Qt::AlignHCenter);
    column->addWidget(_loading);

    _body = new QWidget(this);
    auto* body = new QVBoxLayout(_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);
    auto* group = new QButtonGroup(_body);
    // Adds one radio button with its hint. The helper captures by reference because it is used
    // only inside this constructor, while the slot it connects lives on and therefore copies the
    // mode.
    const auto option = [&](const QString& mode, const char* name, const char* titleKey, const char* hintKey) {
        auto* radio = new QRadioButton(tr(QLatin1String(titleKey)), _body);
        radio->setObjectName(QLatin1String(name));
        group->addButton(radio);
        body->addWidget(radio);
        QLabel* hint = plainTextLabel(tr(QLatin1String(hintKey)), "activationModeHint", _body, 12);
        hint->setContentsMargins(26, 0, 0, 4);
        hint->setStyleSheet(style_sheets::ink(c.onSurfaceVariant));
        body->addWidget(hint);
        connect(radio, &QRadioButton::toggled, this, [this, mode](bool on) {
            // A change of choice makes both radio buttons emit toggled(), one with false and one
            // with true. Only the one switched on sets the mode.
            if (on) setMode(mode);
        });
        return radio;
    };
    _recoveryRadio = option(QStringLiteral("recovery_code"), "activationModeRecovery", "auto_backup_activation_mode_recovery_code",
                            "auto_backup_activation_mode_recovery_code_hint");
    _passphraseRadio = option(QStringLiteral("passphrase"), "activationModePassphrase", "auto_backup_activation_mode_passphrase",
                              "auto_backup_activation_mode_passphrase_hint");

    // The recovery code, to be written down.
    _codeBox = new QWidget(_body);
    auto* codeColumn = new QVBoxLayout(_codeBox);
    codeColumn->setContentsMargins(0, 6, 0, 0);
    codeColumn->addWidget(plainTextLabel(tr(QStringLiteral("auto_backup_activation_recovery_code_box_label")), "activationCodeLabel", _codeBox));
    auto* codeFrame = new QFrame(_codeBox);
    codeFrame->setObjectName(QStringLiteral("activationCodeFrame"));
    codeFrame->setAttribute(Qt::WA_StyledBackground);
    codeFrame->setStyleSheet(QStringLiteral("#activationCodeFrame { background: %1; border-radius: 8px; }")
                                 .arg(cssColor(c.primaryContainer.value_or(c.outlineVariant))));
    auto* codeRow = new QHBoxLayout(codeFrame);
    codeRow->setContentsMargins(12, 10, 6, 10);
    _codeText = plainTextLabel(QString(), "activationCodeText", codeFrame);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(20);
    mono.setBold(true);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    _codeText->setFont(mono);
    _codeText->setAlignment(Qt::AlignCenter);
    _codeText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _codeText->setStyleSheet(style_sheets::inkOnClear(c.onPrimaryContainer.value_or(c.onSurface)));
    codeRow->addWidget(_codeText, 1);
    auto* copy = new QToolButton(codeFrame);
    copy->setObjectName(QStringLiteral("activationCopyCode"));
    copy->setAutoRaise(true);
    copy->setIcon(material_icon::icon(QStringLiteral("content_copy"), c.onSurface, 20));
    copy->setToolTip(tr(QStringLiteral("recovery_code_copy")));
    copy->setAccessibleName(tr(QStringLiteral("recovery_code_copy")));
    connect(copy, &QToolButton::clicked, this, [this] {
        // Copies the code as it was received, not the grouped form on display. When copyText is
        // set it takes the place of the system clipboard.
        if (!_recoveryCode) return;
        if (_deps.copyText) {
            _deps.copyText(*_recoveryCode);
        } else if (QClipboard* clipboard = QApplication::clipboard()) {
            clipboard->setText(*_recoveryCode);
        }
        AppSnackBar::info(this, tr(QStringLiteral("recovery_code_copied")));
    });
    codeRow->addWidget(copy);
    codeColumn->addWidget(codeFrame);
    QLabel* advice = plainTextLabel(tr(QStringLiteral("auto_backup_activation_recovery_code_save_advice")), "activationCodeAdvice", _codeBox, 12);
    advice->setStyleSheet(style_sheets::ink(c.onSurfaceVariant));
    codeColumn->addWidget(advice);
    body->addWidget(_codeBox);

    _codeMissing = new QFrame(_body);
    _codeMissing->setObjectName(QStringLiteral("activationCodeMissing"));
    _codeMissing->setAttribute(Qt::WA_StyledBackground);
    _codeMissing->setStyleSheet(QStringLiteral("#activationCodeMissing { background: %1; border-radius: 8px; }")
                                    .arg(cssColor(c.errorContainer.value_or(c.error))));
    auto* missingRow = new QHBoxLayout(_codeMissing);
    missingRow->setContentsMargins(12, 10, 12, 10);
    QLabel* missing = plainTextLabel(tr(QStringLiteral("auto_backup_activation_recovery_code_missing")), "activationCodeMissingText", _codeMissing);
    missing->setStyleSheet(style_sheets::inkOnClear(c.onErrorContainer.value_or(c.onError)));
    missingRow->addWidget(missing);
    body->addWidget(_codeMissing);

    // The passphrase, twice.
    _passphraseBox = new QWidget(_body);
    auto* passColumn = new QVBoxLayout(_passphraseBox);
    passColumn->setContentsMargins(0, 6, 0, 0);
    passColumn->setSpacing(4);
    passColumn->addWidget(plainTextLabel(tr(QStringLiteral("auto_backup_activation_passphrase_label")), "activationPassLabel", _passphraseBox));
    auto* passRow = new QHBoxLayout;
    _passphrase = new QLineEdit(_passphraseBox);
    _passphrase->setObjectName(QStringLiteral("activationPassphrase"));
    _passphrase->setAccessibleName(tr(QStringLiteral("auto_backup_activation_passphrase_label")));
    _passphrase->setMinimumHeight(36);
    passRow->addWidget(_passphrase, 1);
    _eye = new QToolButton(_passphraseBox);
    _eye->setObjectName(QStringLiteral("activationEye"));
    _eye->setAutoRaise(true);
    _eye->setToolTip(tr(QStringLiteral("tooltip_toggle_password")));
    _eye->setAccessibleName(tr(QStringLiteral("tooltip_toggle_password")));
    connect(_eye, &QToolButton::clicked, this, [this] {
        // Both passphrase fields share this flag, and render() applies it to them and to the icon.
        _obscured = !_obscured;
        render();
    });
    passRow->addWidget(_eye);
    passColumn->addLayout(passRow);
    passColumn->addWidget(plainTextLabel(tr(QStringLiteral("auto_backup_activation_passphrase_confirm_label")), "activationConfirmLabel", _passphraseBox));
    _confirmation = new QLineEdit(_passphraseBox);
    _confirmation->setObjectName(QStringLiteral("activationConfirmation"));
    _confirmation->setAccessibleName(tr(QStringLiteral("auto_backup_activation_passphrase_confirm_label")));
    _confirmation->setMinimumHeight(36);
    passColumn->addWidget(_confirmation);
    for (QLineEdit* field : {_passphrase, _confirmation}) {
        field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        connect(field, &QLineEdit::returnPressed, this, [this] {
            // Return in a field does not pass through the button, so the button's disabled state
            // does not hold it back. The same conditions are tested here.
            if (canActivate() && !_busy) zone::spawn(activate());
        });
    }
    _errorLabel = plainTextLabel(QString(), "activationError", _passphraseBox);
    _errorLabel->setStyleSheet(style_sheets::ink(c.error));
    passColumn->addWidget(_errorLabel);
    // The minimum length is filled in from the constant that the error text in activate() also
    // uses, so both texts name the same number.
    QLabel* passAdvice = plainTextLabel(restore_wizard::fill(tr(QStringLiteral("auto_backup_activation_passphrase_save_advice")),
                                                             {{QStringLiteral("min"), QString::number(auto_backup::kMinPassphraseLength)}}),
                                        "activationPassAdvice", _passphraseBox, 12);
    passAdvice->setStyleSheet(style_sheets::ink(c.onSurfaceVariant));
    passColumn->addWidget(passAdvice);
    body->addWidget(_passphraseBox);
    column->addWidget(_body);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    _cancel = new QPushButton(tr(QStringLiteral("wizard_restore_button_cancel")), this);
    _cancel->setObjectName(QStringLiteral("activationCancel"));
    _cancel->setMinimumHeight(40);
    _cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 20px; }"
                                          "QPushButton:focus { border: 2px solid %1; }")
                               .arg(cssColor(c.primary), cssColor(c.outline)));
    connect(_cancel, &QPushButton::clicked, this, [this] { finish(false); });
    _activate = new QPushButton(tr(QStringLiteral("auto_backup_activation_activate")), this);
    _activate->setObjectName(QStringLiteral("activationActivate"));
    _activate->setMinimumHeight(40);
    _activate->setStyleSheet(style_sheets::filledButton(c.primary, c.onPrimary, {.radius = 20, .weight = 600})
                           + style_sheets::disabledFill(c.outlineVariant, c.onSurfaceVariant)
                           + style_sheets::focusRing(c.onSurface));
    connect(_activate, &QPushButton::clicked, this, [this] { zone::spawn(activate()); });
    buttons->addWidget(_cancel, 1);
    buttons->addWidget(_activate, 1);
    column->addLayout(buttons);
    // Puts the widgets into their first state. Until load() is done only the loading mark shows in
    // place of the choices, and the activate button is disabled while cancel works.
    render();
}

// Empties the passphrase fields. They are child widgets, which the base class deletes only after
// this body has run, so they can still be used here.
AutoBackupActivationSheet::~AutoBackupActivationSheet() {
    if (_passphrase) _passphrase->clear();
    if (_confirmation) _confirmation->clear();
}

// The width is fixed at 520, and the height is at least 420: a base height of 300 gives 420, one
// of 610 stays 610.
QSize AutoBackupActivationSheet::sizeHint() const { return {520, std::max(420, WindowSheet::sizeHint().height())}; }

QWidget* AutoBackupActivationSheet::initialFocus() const {
    // Before loading is done the passphrase field is hidden and could not take the focus, so the
    // mode alone does not decide.
    if (_mode == QLatin1String("passphrase") && _loaded) return _passphrase;
    return _activate;
}

void AutoBackupActivationSheet::keyPressEvent(QKeyEvent* event) {
    // Answered with the buttons only.
    if (event->key() == Qt::Key_Escape) {
        // Accepting the event ends it here, so neither the base class nor a parent widget gets to
        // act on Escape.
        event->accept();
        return;
    }
    WindowSheet::keyPressEvent(event);
}

void AutoBackupActivationSheet::closeEvent(QCloseEvent* event) {
    // The caller is waiting for an answer, so a request to close the window is refused until
    // finish() has set _answered.
    if (!_answered) {
        event->ignore();
        return;
    }
    WindowSheet::closeEvent(event);
}

bool AutoBackupActivationSheet::canActivate() const {
    if (!_loaded) return false;
    // This mode needs a code that is there and not empty. In passphrase mode the button stays
    // enabled whatever the fields hold, because activate() checks them and can then tell the user
    // what is wrong.
    if (_mode == QLatin1String("recovery_code")) return _recoveryCode && !_recoveryCode->isEmpty();
    return true;
}

void AutoBackupActivationSheet::setMode(const QString& mode) {
    if (_mode == mode) return;
    _mode = mode;
    render();
    // Comes after render(), since the field lies in a box that was hidden until then and a hidden
    // widget cannot take the focus.
    if (_mode == QLatin1String("passphrase") && isVisible()) _passphrase->setFocus();
}

// Derives the state of the widgets from the fields and changes none of those fields itself, so it
// can be called after any change. A handler that alters the mode, the code, the error or the busy
// flag has to call it for the change to show.
void AutoBackupActivationSheet::render() {
    const ColorSchemeSpec& c = ThemeData::current().colors;
    _loading->setVisible(!_loaded);
    _body->setVisible(_loaded);
    const bool recovery = _mode == QLatin1String("recovery_code");
    // Without the blockers setChecked() would emit toggled() and lead back into setMode() in the
    // middle of this update. Qt ignores unchecking the checked button of an exclusive group;
    // checking the other one clears it, so the two calls work for either mode.
    const QSignalBlocker b1(_recoveryRadio), b2(_passphraseRadio);
    _recoveryRadio->setChecked(recovery);
    _passphraseRadio->setChecked(!recovery);
    const bool hasCode = _recoveryCode && !_recoveryCode->isEmpty();
    // At most one of the three boxes shows: the code, the notice that there is none, or the
    // passphrase fields.
    _codeBox->setVisible(recovery && hasCode);
    _codeMissing->setVisible(recovery && !hasCode);
    _passphraseBox->setVisible(!recovery);
    if (hasCode) _codeText->setText(auto_backup::formatRecoveryCode(*_recoveryCode));
    const QLineEdit::EchoMode echo = _obscured ? QLineEdit::Password : QLineEdit::Normal;
    _passphrase->setEchoMode(echo);
    _confirmation->setEchoMode(echo);
    // The icon stands for what a click will do, so "visibility" is used while the text is hidden.
    _eye->setIcon(material_icon::icon(_obscured ? QStringLiteral("visibility") : QStringLiteral("visibility_off"), c.onSurfaceVariant, 20));
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _cancel->setEnabled(!_busy);
    _activate->setEnabled(!_busy && canActivate());
    _activate->setText(_busy ? QStringLiteral("…") : tr(QStringLiteral("auto_backup_activation_activate")));
    // The boxes differ in height, so a sheet already on screen is placed again.
    if (isVisible()) place();
}

QCoro::Task<> AutoBackupActivationSheet::load() {
    QPointer<AutoBackupActivationSheet> self(this);
    std::optional<QString> code;
    if (_deps.auth) {
        AuthService* auth = _deps.auth;
        try {
            code = co_await auth->getHubRecoveryCode();
        } catch (...) {
            // A failed request is only logged. The code stays unset, which leads to passphrase
            // mode below, just as when there is no auth service.
            qWarning().noquote() << QStringLiteral("AutoBackupActivationSheet recovery code: ") + errorText(std::current_exception());
        }
    }
    if (!self) co_return;
    _recoveryCode = code;
    // Offers the recovery code first when there is one, and the passphrase otherwise. The user can
    // still switch to the other mode.
    _mode = code && !code->isEmpty() ? QStringLiteral("recovery_code") : QStringLiteral("passphrase");
    _loaded = true;
    render();
    // Only after render() are the body visible and the button enabled, so the focus cannot be set
    // any earlier.
    if (QWidget* first = initialFocus(); first && isVisible()) first->setFocus();
}

QCoro::Task<> AutoBackupActivationSheet::activate() {
    // Guards against a second start while the first is still saving, since both the button and the
    // Return key lead here.
    if (_busy || !canActivate()) co_return;
    QPointer<AutoBackupActivationSheet> self(this);
    _busy = true;
    _error.reset();
    render();
    // The mode and the services are copied before the first await. The radio buttons stay enabled
    // while saving, so _mode may change, and the sheet itself may be deleted; the steps below must
    // use neither.
    const QString mode = _mode;
    AuthService* auth = _deps.auth;
    BackupSchedulerService* service = _deps.service;
    std::optional<QString> failure;
    try {
        if (mode == QLatin1String("passphrase")) {
            const QString passphrase = _passphrase->text();
            // The passphrase is checked before anything is stored. On a problem the sheet becomes
            // usable again with the reason in _error, and no answer is given.
            if (const std::optional<QString> problem = auto_backup::passphraseProblem(passphrase, _confirmation->text())) {
                _error = restore_wizard::fill(tr(*problem), {{QStringLiteral("min"), QString::number(auto_backup::kMinPassphraseLength)}});
                _busy = false;
                render();
                co_return;
            }
            // The passphrase is stored before the scheduler is touched, so a failure here leaves
            // the unlock mode and the enabled state as they were.
            if (auth) co_await auth->saveAutoBackupPassphrase(passphrase);
        }
        if (service) {
            co_await service->setUnlockMode(mode);
            // Enabling comes last: if an earlier step throws, this call is not reached and backups
            // are not switched on.
            co_await service->setEnabled(true);
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // If the sheet has gone there is nothing left to update, and the caller gets its answer from
    // the destroyed() connection.
    if (!self) co_return;
    _busy = false;
    if (failure) {
        // The sheet stays open; the store's text goes to the log only.
        qWarning().noquote() << QStringLiteral("AutoBackupActivationSheet activate error: ") + *failure;
        _error = tr(QStringLiteral("auto_backup_activation_failed"));
        render();
        co_return;
    }
    finish(true);
}

void AutoBackupActivationSheet::finish(bool activated) {
    // Lets only the first answer through.
    if (_answered) return;
    // Set before anything else happens, because closeEvent() refuses to close the sheet as long as
    // this is false.
    _answered = true;
    // Emitted before done(), which may lead to the sheet's deletion, so the real answer reaches
    // the caller ahead of the false sent on destruction.
    emit answered(activated);
    done(activated ? QDialog::Accepted : QDialog::Rejected);
}

QCoro::Task<bool> showAutoBackupActivationSheet(QWidget* context, AutoBackupActivationDeps deps) {
    QPointer<AutoBackupActivationSheet> sheet = new AutoBackupActivationSheet(std::move(deps), context ? context->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Held in this coroutine's frame, so it exists for as long as the await below needs it. It is
    // also the receiver of both connections, which therefore end with it.
    auto outcome = std::make_unique<QueuedAnswer<bool>>();
    QueuedAnswer<bool>* out = outcome.get();
    QObject::connect(sheet, &AutoBackupActivationSheet::answered, out, [out](bool value) { out->finish(value); });
    // Covers a sheet that is deleted without an answer, for example together with its parent
    // window. Without this the await would never end.
    QObject::connect(sheet, &QObject::destroyed, out, [out] { out->finish(false); });
    sheet->show();
    // Started but not awaited: the sheet is already on screen with its loading mark, and the user
    // can cancel before the code arrives.
    zone::spawn(sheet->load());
    const bool result = co_await awaitAnswer(out);
    // The sheet may have deleted itself by now, hence the test. deleteLater() leaves the deletion
    // to the event loop, so a handler of the sheet that is still running can finish first.
    if (sheet) sheet->deleteLater();
    co_return result;
}

