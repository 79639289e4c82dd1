/*
 * Declares a passphrase form that can stand alone and a screen that frames it. The form owns the
 * fields, the strength check and the submission, and reports success through a callback; the
 * screen passes in its dependencies and turns that callback into closing the route.
 */
#pragma once

// Replacing the account passphrase: the new one (with its strength) and its confirmation. The
// screen frames the form and closes the route once the change succeeded.

#include <functional>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class AccountSyncProvider;
class PassphraseStrengthCheck;
class PassphraseStrengthMeter;
class ProgressSpinner;
class QLabel;
class QLineEdit;
class QPushButton;
class ShellNavigator;
class ThemeProvider;

// The getters expose child widgets that the form owns, so they must not be used after it is
// destroyed.
class AccountChangePassphraseForm final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountChangePassphraseForm)

public:
    // onDone is called once per successful change, after the fields have been cleared, and may be
    // empty.
    AccountChangePassphraseForm(AccountSyncProvider* provider, TranslateFn translate, std::function<void()> onDone,
                                QWidget* parent = nullptr);
    ~AccountChangePassphraseForm() override;

    // True when no change is running, the strength is acceptable, and both fields hold the same
    // non-empty text.
    bool maySubmit() const;
    bool mismatch() const;
    bool submitting() const { return _submitting; }
    QLineEdit* newField() const { return _new; }
    QLineEdit* confirmField() const { return _confirm; }
    QLabel* mismatchLabel() const { return _mismatch; }
    QPushButton* submitButton() const { return _submit; }
    PassphraseStrengthMeter* meter() const { return _meter; }
    PassphraseStrengthCheck* strengthCheck() const { return _check; }
    // Does nothing when maySubmit() is false or there is no provider.
    QCoro::Task<> submit();

private:
    QString textOf(const char* key) const;
    void refresh();
    void _showMessage(const QString& key, bool error);

    // Borrowed, not owned. submit() uses it directly, so it has to outlive the form.
    AccountSyncProvider* _provider;
    TranslateFn _translate;
    std::function<void()> _onDone;
    QLineEdit* _new = nullptr;
    QLineEdit* _confirm = nullptr;
    QLabel* _mismatch = nullptr;
    PassphraseStrengthMeter* _meter = nullptr;
    PassphraseStrengthCheck* _check = nullptr;
    QPushButton* _submit = nullptr;
    ProgressSpinner* _spinner = nullptr;
    // True from the call to the provider until it returns or throws.
    bool _submitting = false;
};

class AccountChangePassphraseScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountChangePassphraseScreen)

public:
    // Upper limit in pixels for the width of the centred column.
    static constexpr int kMaxWidth = 560;

    // The navigator and theme may be null: the back actions then do nothing and the page uses the
    // default style.
    struct Dependencies {
        AccountSyncProvider* provider = nullptr;
        ShellNavigator* navigator = nullptr;
        ThemeProvider* theme = nullptr;
        TranslateFn translate;
    };

    explicit AccountChangePassphraseScreen(Dependencies deps, QWidget* parent = nullptr);
    AccountChangePassphraseForm* form() const { return _form; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Dependencies _deps;
    AccountChangePassphraseForm* _form = nullptr;
};
