/*
 * Runs the sign-up in two steps held in one stack: the form, then the recovery phrase. Passphrase
 * edits go through the strength check, whose result drives the meter and the create button.
 * submit() awaits the provider and then builds the recovery page, offers to join an account that
 * already exists, or shows an error. The recovery page is left through finish() or tryLeave(), and
 * both want the confirmation ticked first. Coroutines test a QPointer after a wait, since the
 * screen may be gone by then.
 */
#include "screens/account/account_signup_screen.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QSysInfo>
#include <QVBoxLayout>
#include <QVariantMap>

#include "screens/account/account_form_parts.h"
#include "screens/account/account_sync_elements.h"
#include "screens/account/passphrase_strength_check.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/passphrase_strength_meter.h"
#include "widgets/controls/recovery_phrase_view.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace {

constexpr int kSignupColumnWidth = 560;

// Yes or no to joining the existing account.
QCoro::Task<bool> askToJoinAccount(QWidget* context, TranslateFn translate) {
    const auto textOf = [&translate](const char* key) { return translate ? translate(QLatin1String(key)) : QString::fromLatin1(key); };
    const auto& colors = ThemeData::current().colors;
    // Parented to the top-level window, so it is modal over the whole window and not tied to the
    // sign-up page.
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("accountExistsDialog"));
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->addWidget(account_form::paragraph(textOf("account_sync_account_exists"), dialog));
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* no = new QPushButton(textOf("cancel"), dialog);
    no->setObjectName(QStringLiteral("accountExistsCancel"));
    no->setFlat(true);
    QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(no);
    auto* yes = new QPushButton(textOf("account_sync_account_exists_action"), dialog);
    yes->setObjectName(QStringLiteral("accountExistsJoin"));
    // Return in the dialog means joining; Escape rejects it like the cancel button.
    yes->setDefault(true);
    yes->setStyleSheet(style_sheets::filledButton(colors.primary.name(), colors.onPrimary.name(), {.radius = 18, .paddingV = 8, .paddingH = 18})
                     + style_sheets::focusRing(colors.onSurface.name()));
    QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(yes);
    layout->addLayout(row);
    // Anything but an explicit accept counts as no.
    co_return co_await runNonBlockingDialog(dialog) == QDialog::Accepted;
}

}  // namespace

AccountSignupScreen::AccountSignupScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("accountSignupScreen"));
    if (_deps.defaultDeviceName.isEmpty()) _deps.defaultDeviceName = QSysInfo::kernelType();
    _outer = new QVBoxLayout(this);
    _outer->setContentsMargins(0, 0, 0, 0);
    _outer->setSpacing(0);
    buildAppBar();
    QVBoxLayout* column = account_form::addCentredColumn(_outer, this, kSignupColumnWidth);
    _steps = new QStackedWidget(this);
    // The form is page 0; submit() adds the recovery page as page 1 once there is a phrase to
    // show.
    _steps->addWidget(buildForm());
    column->addWidget(_steps);
    column->addStretch();
    refresh();
}

AccountSignupScreen::~AccountSignupScreen() {
    // The fields go with the screen; what is left of the passphrase in them goes first.
    if (_passphrase) _passphrase->clear();
}

QString AccountSignupScreen::textOf(const char* key) const {
    return _deps.translate ? _deps.translate(QLatin1String(key)) : QString::fromLatin1(key);
}

void AccountSignupScreen::buildAppBar() {
    // The title is fixed when the bar is built, so a change of step replaces the bar. The old one
    // leaves the layout at once and is deleted later by the event loop.
    if (_appBar) {
        _outer->removeWidget(_appBar);
        _appBar->deleteLater();
    }
    _appBar = account_form::pageBar(this, _deps.theme, _deps.navigator, _deps.translate,
                                    textOf(inRecoveryStep() ? "account_sync_recovery_title" : "account_sync_signup_title"),
                                    textOf("back"), QStringLiteral("accountSignupBack"), [this] { tryLeave(); });
    // The constructor calls this before the column is added and submit() calls it after; index 0
    // puts the bar on top both times.
    _outer->insertWidget(0, _appBar);
}

QWidget* AccountSignupScreen::buildForm() {
    auto* page = new QWidget;
    auto* form = new QVBoxLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    form->addWidget(account_form::paragraph(textOf("account_sync_signup_intro"), page));
    form->addSpacing(8);
    _email = account_form::addField(form, page, QStringLiteral("signupEmail"), textOf("account_sync_email_label"), {});
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    connect(_email, &QLineEdit::textChanged, this, &AccountSignupScreen::refresh);
    _passphrase = account_form::addField(form, page, QStringLiteral("signupPassphrase"), textOf("account_sync_passphrase_label"),
                                         textOf("account_sync_passphrase_hint"));
    account_form::makeSecret(_passphrase);
    addPassphraseEye({_passphrase}, _deps.translate, this);
    // The strength check calls its two functions later, when the field or the provider may be
    // gone. Guarded pointers turn that into an empty text or an empty strength.
    QPointer<QLineEdit> field(_passphrase);
    QPointer<AccountSyncProvider> provider(_deps.provider);
    _check = new PassphraseStrengthCheck(
        [provider](QString text) -> QCoro::Task<PassphraseStrength> {
            if (!provider) co_return PassphraseStrength::empty();
            co_return co_await provider->checkPassphrase(std::move(text));
        },
        [field] { return field ? field->text() : QString(); }, this);
    // The passphrase field is not connected to refresh(): the button depends on the checked
    // strength, which is known only when strengthChanged arrives.
    connect(_passphrase, &QLineEdit::textChanged, _check, &PassphraseStrengthCheck::changed);
    _meter = new PassphraseStrengthMeter(_deps.translate, page);
    form->addWidget(_meter);
    // The meter and the button follow the same result. refresh() uses _create, which is built
    // further down, so nothing may set off this signal before then.
    connect(_check, &PassphraseStrengthCheck::strengthChanged, this, [this] {
        _meter->setStrength(_check->strength());
        refresh();
    });
    _device = account_form::addField(form, page, QStringLiteral("signupDevice"), textOf("account_sync_device_name_label"), {});
    // Filled in before textChanged is connected, because refresh() would otherwise run before
    // _create exists.
    _device->setText(_deps.defaultDeviceName);
    connect(_device, &QLineEdit::textChanged, this, &AccountSignupScreen::refresh);
    form->addSpacing(12);
    _create = account_form::filledButton(QStringLiteral("signupCreate"), textOf("account_sync_create_button"), page, &_spinner);
    connect(_create, &QPushButton::clicked, this, [this] { zone::spawn(submit()); });
    // Return works whatever the button's state, so submit() checks maySubmit() again.
    for (QLineEdit* f : {_email, _passphrase, _device})
        connect(f, &QLineEdit::returnPressed, this, [this] { zone::spawn(submit()); });
    form->addWidget(_create);
    return page;
}

// Needs _recoveryPhrase to be set, as it is dereferenced below without a test.
QWidget* AccountSignupScreen::buildRecovery() {
    const auto& colors = ThemeData::current().colors;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(account_form::paragraph(textOf("account_sync_recovery_intro"), page));
    auto* banner = new QWidget(page);
    banner->setObjectName(QStringLiteral("recoveryWarningBanner"));
    banner->setAttribute(Qt::WA_StyledBackground);
    // A theme without container colours gets the error colour at 12 percent as background and the
    // full error colour as ink.
    const QColor container = colors.errorContainer.value_or(withAlpha(colors.error, 0.12));
    const QColor onContainer = colors.onErrorContainer.value_or(colors.error);
    banner->setStyleSheet(QStringLiteral("#recoveryWarningBanner { background: %1; border-radius: 12px; }").arg(container.name(QColor::HexArgb)));
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(12, 10, 12, 10);
    auto* icon = new QLabel(banner);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("warning"), onContainer, 22, devicePixelRatioF()));
    bannerRow->addWidget(icon, 0, Qt::AlignTop);
    QLabel* warning = account_form::paragraph(textOf("account_sync_recovery_warning"), banner);
    warning->setStyleSheet(style_sheets::inkOnClear(onContainer.name()));
    bannerRow->addWidget(warning, 1);
    layout->addWidget(banner);
    _phraseView = new RecoveryPhraseView(*_recoveryPhrase, _deps.translate, page);
    layout->addWidget(_phraseView);
    _confirm = new QCheckBox(textOf("account_sync_recovery_confirm_checkbox"), page);
    _confirm->setObjectName(QStringLiteral("recoveryConfirmBox"));
    _confirm->setStyleSheet(QStringLiteral("QCheckBox { color: %1; background: transparent; }").arg(colors.onSurface.name()));
    connect(_confirm, &QCheckBox::toggled, this, &AccountSignupScreen::refresh);
    layout->addWidget(_confirm);
    // filledButton() wants a place for its spinner, but this button is never shown as busy, so the
    // pointer is not kept.
    ProgressSpinner* unused = nullptr;
    _finish = account_form::filledButton(QStringLiteral("recoveryConfirmButton"), textOf("account_sync_recovery_confirm_button"), page, &unused);
    connect(_finish, &QPushButton::clicked, this, [this] { zone::spawn(finish()); });
    layout->addWidget(_finish);
    return page;
}

bool AccountSignupScreen::isPlausibleEmail(const QString& email) {
    const QString t = email.trimmed();
    return t.contains(QLatin1Char('@')) && t.contains(QLatin1Char('.')) && t.size() >= 5;
}

// Acceptability is the last verdict of the strength check, not a test of the text now in the
// field.
bool AccountSignupScreen::maySubmit() const {
    return !_submitting && isPlausibleEmail(_email->text()) && !_device->text().trimmed().isEmpty() && _check->strength().acceptable;
}

// Sets the button of the current step. The test of _finish covers a call that comes before the
// recovery page is built.
void AccountSignupScreen::refresh() {
    if (!inRecoveryStep()) {
        _create->setEnabled(maySubmit());
        account_form::setButtonBusy(_create, _spinner, textOf("account_sync_create_button"), _submitting);
    } else if (_finish) {
        _finish->setEnabled(_confirm->isChecked());
    }
}

// textOf() takes a C string; the temporary Latin-1 array lives until the whole expression has run.
void AccountSignupScreen::showError(const QString& key) { AppSnackBar::error(this, textOf(key.toLatin1().constData())); }

QCoro::Task<> AccountSignupScreen::submit() {
    if (inRecoveryStep() || !maySubmit() || !_deps.provider) co_return;
    QPointer<AccountSignupScreen> self(this);
    // Set before the wait, so a second Return cannot start another sign-up.
    _submitting = true;
    refresh();
    const QString email = _email->text().trimmed();
    QString passphrase = _passphrase->text();
    const QString device = _device->text().trimmed();
    // Three outcomes are kept apart: a result, a refusal whose flag says whether the account
    // exists, and any other failure. They are handled after the try block, since a handler cannot
    // co_await.
    std::optional<AccountSignupResult> result;
    std::optional<bool> exists;
    bool failed = false;
    try {
        QCoro::Task<AccountSignupResult> call = _deps.provider->signup(email, passphrase, device);
        // Dropped once signup() has been called, so this frame does not hold the passphrase for
        // the length of the request.
        passphrase = QString();
        result = co_await std::move(call);
    } catch (const AccountSignupException& e) {
        exists = e.accountExists;
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    if (result) {
        // The account holds the passphrase now: nothing of it stays on screen.
        _passphrase->clear();
        // Stored before buildRecovery(), which dereferences it.
        _recoveryPhrase = result->recoveryPhrase;
        _restartRequired = result->restartRequired;
        _submitting = false;
        _steps->addWidget(buildRecovery());
        _steps->setCurrentIndex(1);
        // Rebuilt for the recovery title.
        buildAppBar();
        refresh();
        _confirm->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    // The form keeps its text here, so the user can correct it and try again.
    _submitting = false;
    refresh();
    if (exists && *exists) {
        co_await offerToJoin(email);
    } else if (exists) {
        // A refusal for any reason but an existing account is reported as a weak passphrase.
        showError(QStringLiteral("account_sync_weak_passphrase"));
    } else if (failed) {
        showError(QStringLiteral("error_generic"));
    }
}

// The e-mail is taken by value, so it lives in this coroutine's frame while the question is open.
QCoro::Task<> AccountSignupScreen::offerToJoin(QString email) {
    QPointer<AccountSignupScreen> self(this);
    bool yes = false;
    // A supplied confirmJoin replaces the built-in dialog.
    if (_deps.confirmJoin) {
        QCoro::Task<bool> asked = _deps.confirmJoin(this);
        yes = co_await std::move(asked);
    } else {
        QCoro::Task<bool> asked = askToJoinAccount(this, _deps.translate);
        yes = co_await std::move(asked);
    }
    if (!yes || !self || !_deps.navigator) co_return;
    // Copied out of the members because the pop below may end this screen.
    ShellNavigator* navigator = _deps.navigator;
    const QVariantMap extra{{QStringLiteral("email"), email}};
    // The join screen takes this screen's place: going back from it skips the form.
    navigator->pop();
    // The lambda has parameters and no captures: captures would die with the temporary closure at
    // the first suspension, while parameters are kept in the coroutine's frame.
    zone::spawn([](ShellNavigator* n, QVariantMap x) -> QCoro::Task<> {
        const QString join = QStringLiteral("/account-sync/join");
        co_await n->push(join, x);
    }(navigator, extra));
}

QCoro::Task<> AccountSignupScreen::finish() {
    if (!_confirm || !_confirm->isChecked()) co_return;
    QPointer<AccountSignupScreen> self(this);
    // The restart dialog comes before the pop, while the screen can still serve as its context.
    if (_restartRequired) {
        if (_deps.showRestart) {
            QCoro::Task<> shown = _deps.showRestart(this);
            co_await std::move(shown);
        } else {
            QCoro::Task<> shown = showAccountSyncRestartDialog(this, _deps.translate);
            co_await std::move(shown);
        }
    }
    // The true reports a completed sign-up; leaving through tryLeave() pops without a value.
    if (self && _deps.navigator) _deps.navigator->pop(true);
}

// The way out for the back button, Escape and Alt+Left. False means the user stays.
bool AccountSignupScreen::tryLeave() {
    // The recovery step holds the user until the box is ticked and answers with the warning text;
    // the form can be left at any time.
    if (inRecoveryStep() && !(_confirm && _confirm->isChecked())) {
        showError(QStringLiteral("account_sync_recovery_warning"));
        return false;
    }
    if (_deps.navigator) _deps.navigator->pop();
    return true;
}

void AccountSignupScreen::keyPressEvent(QKeyEvent* event) {
    // The modifiers are compared as a whole, so Alt+Shift+Left is not taken as going back.
    if (event->key() == Qt::Key_Escape || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
        tryLeave();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AccountSignupScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    account_form::paintPage(painter, this, _deps.theme);
}
