#pragma once

// Joining an existing account with its e-mail and passphrase ("/account-sync/join"), under a
// name for this device. A library that already holds books is warned that they will be merged.

#include <functional>

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class AccountSyncProvider;
class ProgressSpinner;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class ShellNavigator;
class ThemeProvider;

class AccountJoinScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountJoinScreen)

public:
    // The pointers outlive the screen.
    struct Dependencies {
        AccountSyncProvider* provider = nullptr;
        ShellNavigator* navigator = nullptr;
        ThemeProvider* theme = nullptr;
        TranslateFn translate;
        // From the navigation's "email", if any.
        QString email;
        // The operating system's name when empty ("linux").
        QString defaultDeviceName;
        // The number of books of this library; unset or failing: none.
        std::function<QCoro::Task<int64_t>()> countBooks;
        // Shows the restart dialog and completes when it closes; unset: the shared dialog.
        std::function<QCoro::Task<>(QWidget* context)> showRestart;
    };

    explicit AccountJoinScreen(Dependencies deps, QWidget* parent = nullptr);
    ~AccountJoinScreen() override;

    // The trimmed e-mail holds "@" and "." and is longer than 4 characters.
    static bool emailLooksValid(const QString& email);
    bool canSubmit() const;
    int64_t localBookCount() const { return _bookCount; }
    bool busy() const { return _busy; }

    QLineEdit* emailField() const { return _email; }
    QLineEdit* passphraseField() const { return _passphrase; }
    QLineEdit* deviceField() const { return _device; }
    QPushButton* joinButton() const { return _join; }
    // Shown when the library holds books.
    QWidget* existingLibraryWarning() const { return _warning; }

    QCoro::Task<> countLocalBooks();
    QCoro::Task<> submit();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString text(const char* key) const;
    void refresh();

    Dependencies _deps;
    QLineEdit* _email = nullptr;
    QLineEdit* _passphrase = nullptr;
    QLineEdit* _device = nullptr;
    QPushButton* _join = nullptr;
    ProgressSpinner* _spinner = nullptr;
    QWidget* _warning = nullptr;
    QLabel* _warningText = nullptr;
    int64_t _bookCount = 0;
    bool _busy = false;
    bool _counted = false;
};
