#pragma once

// The server address of the login screen, in a bottom sheet: the address field, cancel, save
// and the way to the library for a new server. The sheet checks the address before it hands
// it over; the screen applies it.

#include <optional>

#include <QString>
#include <QWidget>

#include "utils/translation_lookup.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace server_address {

enum class Verdict {
    ok,
    // Not an http or https address with a host.
    invalid,
    // Plain http to another machine: the password would cross the network in clear.
    insecure,
};

Verdict check(const QString& text);

}  // namespace server_address

class LoginServerSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginServerSheet)

public:
    LoginServerSheet(const QString& currentUrl, const TranslateFn& translate, QWidget* parent = nullptr);

    QLineEdit* urlField() const { return _url; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* newServerButton() const { return _newServer; }
    // Why the typed address was refused, while it is shown.
    std::optional<QString> refusal() const;

signals:
    // An address that passed the check, as typed.
    void saveRequested(const QString& url);
    void cancelRequested();
    void newServerSetupRequested();

private:
    void _submit();

    TranslateFn _translate;
    QLineEdit* _url = nullptr;
    QLabel* _refusal = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _save = nullptr;
    QPushButton* _newServer = nullptr;
};
