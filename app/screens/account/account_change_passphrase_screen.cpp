/*
 * Collects a new passphrase with its confirmation, rates it while it is typed and hands it to the
 * provider. Edits and strength results both lead to refresh(), which derives the mismatch line,
 * the button and the spinner from the present field contents, so there is no separate form state
 * to keep in step. submit() checks the same conditions, waits for the provider and either reports
 * a failure with the fields intact or clears them and calls the completion callback. The screen
 * supplies the page around the form and closes its route from that callback.
 */
#include "screens/account/account_change_passphrase_screen.h"

#include <algorithm>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/account_sync_provider.h"
#include "screens/account/account_form_parts.h"
#include "screens/account/account_sync_elements.h"
#include "screens/account/passphrase_strength_check.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/passphrase_strength_meter.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/shell/tomekin_app_bar.h"

// The strength check must exist before the handlers are connected, and the labels and the button
// before the closing refresh(), because these read each other through the members.
AccountChangePassphraseForm::AccountChangePassphraseForm(AccountSyncProvider* provider, TranslateFn translate,
                                                         std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), _provider(provider), _translate(std::move(translate)), _onDone(std::move(onDone)) {
    setObjectName(QStringLiteral("accountChangePassphraseForm"));
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    form->addWidget(account_form::paragraph(textOf("account_sync_change_passphrase_intro"), this));
    form->addSpacing(8);
    _new = account_form::addField(form, this, QStringLiteral("newPassphrase"), textOf("account_sync_new_passphrase_label"),
                                  textOf("account_sync_passphrase_hint"));
    account_form::makeSecret(_new);
    // The two functions below are held by the check and one of them is a coroutine, so they watch
    // the field and the provider through QPointer and give an empty result once either is gone.
    QPointer<QLineEdit> field(_new);
    QPointer<AccountSyncProvider> holder(_provider);
    _check = new PassphraseStrengthCheck(
        [holder](QString text) -> QCoro::Task<PassphraseStrength> {
            if (!holder) co_return PassphraseStrength::empty();
            co_return co_await holder->checkPassphrase(std::move(text));
        },
        [field] { return field ? field->text() : QString(); }, this);
    // The fields are compared again at once, while the rating arrives later through
    // strengthChanged, which refreshes the form a second time.
    connect(_new, &QLineEdit::textChanged, this, [this](const QString& text) {
        refresh();
        _check->changed(text);
    });
    _meter = new PassphraseStrengthMeter(_translate, this);
    form->addWidget(_meter);
    connect(_check, &PassphraseStrengthCheck::strengthChanged, this, [this] {
        _meter->setStrength(_check->strength());
        refresh();
    });
    _confirm = account_form::addField(form, this, QStringLiteral("confirmPassphrase"),
                                      textOf("account_sync_change_passphrase_confirm_label"), {});
    account_form::makeSecret(_confirm);
    addPassphraseEye({_new, _confirm}, _translate, this);
    connect(_confirm, &QLineEdit::textChanged, this, &AccountChangePassphraseForm::refresh);
    connect(_confirm, &QLineEdit::returnPressed, this, [this] { zone::spawn(submit()); });
    _mismatch = account_form::paragraph(textOf("account_sync_change_passphrase_mismatch"), this);
    _mismatch->setObjectName(QStringLiteral("passphraseMismatch"));
    _mismatch->setStyleSheet(style_sheets::inkOnClear(ThemeData::current().colors.error.name()));
    form->addWidget(_mismatch);
    QLabel* note = account_form::paragraph(textOf("account_sync_change_passphrase_note"), this, true);
    QFont small = note->font();
    // A font sized in points reports a pixel size of -1, so each unit has its own branch. In
    // pixels 14 becomes 12 and 11 stops at 10; in points 10 becomes 9.
    if (small.pixelSize() > 0) small.setPixelSize(std::max(10, small.pixelSize() - 2));
    else small.setPointSizeF(small.pointSizeF() * 0.9);
    note->setFont(small);
    form->addWidget(note);
    form->addSpacing(12);
    _submit = account_form::filledButton(QStringLiteral("changePassphraseSubmit"), textOf("account_sync_change_passphrase_submit"),
                                         this, &_spinner);
    connect(_submit, &QPushButton::clicked, this, [this] { zone::spawn(submit()); });
    form->addWidget(_submit);
    // Sets the starting state: with empty fields the mismatch line is hidden and the button
    // disabled.
    refresh();
}

// Clearing emits textChanged, so refresh() runs once more from here. That works because the child
// widgets are deleted only later, by the base class destructor.
AccountChangePassphraseForm::~AccountChangePassphraseForm() {
    _new->clear();
    _confirm->clear();
}

QString AccountChangePassphraseForm::textOf(const char* key) const {
    return _translate ? _translate(QLatin1String(key)) : QString::fromLatin1(key);
}

// An empty confirmation does not count as a mismatch, so the warning stays away until the user
// starts on the second field. With "abc" above, "ab" shows it and "abc" hides it again.
bool AccountChangePassphraseForm::mismatch() const { return !_confirm->text().isEmpty() && _confirm->text() != _new->text(); }

// Stricter than the absence of a mismatch: an empty confirmation shows no warning but still fails
// the equality test here.
bool AccountChangePassphraseForm::maySubmit() const {
    return !_submitting && _check->strength().acceptable && !_new->text().isEmpty() && _confirm->text() == _new->text();
}

// Safe to call at any time after construction, since it only derives the display from the fields,
// the strength and _submitting.
void AccountChangePassphraseForm::refresh() {
    _mismatch->setVisible(mismatch());
    _submit->setEnabled(maySubmit());
    account_form::setButtonBusy(_submit, _spinner, textOf("account_sync_change_passphrase_submit"), _submitting);
}

void AccountChangePassphraseForm::_showMessage(const QString& key, bool error) {
    const QString text = textOf(key.toLatin1().constData());
    if (error) AppSnackBar::error(this, text);
    else AppSnackBar::success(this, text);
}

// Runs from the button and from Enter in the confirmation field. Enter ignores the button's
// disabled state, so the conditions are tested again here.
QCoro::Task<> AccountChangePassphraseForm::submit() {
    if (!maySubmit() || !_provider) co_return;
    QPointer<AccountChangePassphraseForm> self(this);
    // Set before the wait, so that a second Enter or click fails maySubmit() while the first call
    // is running.
    _submitting = true;
    refresh();
    // A failure is only noted inside the handlers and reported after them, so one check of self
    // covers success and both kinds of failure.
    std::optional<QString> failureKey;
    try {
        QCoro::Task<> call = _provider->changePassphrase(_new->text());
        co_await std::move(call);
    } catch (const AccountSignupException&) {
        // An AccountSignupException is shown as a weak passphrase; whatever else is thrown gets
        // the general failure text.
        failureKey = QStringLiteral("account_sync_weak_passphrase");
    } catch (...) {
        failureKey = QStringLiteral("account_sync_change_passphrase_failed");
    }
    if (!self) co_return;
    _submitting = false;
    if (failureKey) {
        // The fields keep their text after a failure, so the user can correct it or try again.
        refresh();
        _showMessage(*failureKey, true);
        co_return;
    }
    // Nothing of the old or the new passphrase stays on screen.
    _new->clear();
    _confirm->clear();
    refresh();
    // The message comes before _onDone because the callback may close the route that holds this
    // form.
    _showMessage(QStringLiteral("account_sync_change_passphrase_done"), false);
    if (_onDone) _onDone();
}

AccountChangePassphraseScreen::AccountChangePassphraseScreen(Dependencies deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("accountChangePassphraseScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Copied to a local so that the callbacks capture the navigator itself and not the screen.
    ShellNavigator* navigator = _deps.navigator;
    outer->addWidget(account_form::pageBar(
        this, _deps.theme, navigator, _deps.translate,
        _deps.translate ? _deps.translate(QStringLiteral("account_sync_change_passphrase")) : QStringLiteral("account_sync_change_passphrase"),
        _deps.translate ? _deps.translate(QStringLiteral("back")) : QStringLiteral("back"), QStringLiteral("changePassphraseBack"),
        [navigator] {
            if (navigator) navigator->pop();
        }));
    QVBoxLayout* column = account_form::addCentredColumn(outer, this, kMaxWidth);
    // Success pops true, which lets whoever opened the route tell it from the back button and
    // Escape, which pop without a value.
    _form = new AccountChangePassphraseForm(_deps.provider, _deps.translate, [navigator] {
        if (navigator) navigator->pop(true);
    });
    column->addWidget(_form);
    column->addStretch();
}

// Handles Escape when the focused child has not used the key itself.
void AccountChangePassphraseScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && _deps.navigator) {
        _deps.navigator->pop();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AccountChangePassphraseScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    account_form::paintPage(painter, this, _deps.theme);
}
