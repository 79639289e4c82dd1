#pragma once

// The form that creates a contact or edits one. It closes with the created Contact after a
// creation, with true after an update, and without a result when the user leaves it.

#include <optional>

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/contact.h"
#include "screens/contacts/contact_rules.h"
#include "screens/contacts/contact_screen_deps.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class ShellAppBarSlot;

class AddContactScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddContactScreen)

public:
    enum class Field { name, firstName, email, phone, streetAddress, postalCode, city, country };

    // Without a contact: a new one, of type "borrower".
    AddContactScreen(std::optional<Contact> contact, ContactScreenDeps deps, QWidget* parent = nullptr);
    ~AddContactScreen() override;

    bool isEditing() const { return _contact.has_value(); }
    QLineEdit* field(Field which) const;
    QPlainTextEdit* notesField() const { return _notes; }
    // The row of the first name (hidden for a place).
    QWidget* firstNameRow() const { return _firstNameRow; }
    // The message under a field, empty when none is shown.
    QString errorOf(Field which) const;
    bool isSaving() const { return _saving; }
    contact_rules::FormValues values() const;
    // What the bar's save action runs (also Ctrl+S).
    void save();
    // False while a save runs.
    bool saveIdle() const { return !_saveRunning; }

private:
    QCoro::Task<> saveContact();
    bool validate();
    void setSaving(bool saving);
    void close(const QVariant& result);
    QString translate(const QString& key) const;

    std::optional<Contact> _contact;
    ContactScreenDeps _deps;
    QString _type;
    ShellAppBarSlot* _appBar = nullptr;
    QLineEdit* _fields[8] = {};
    QLabel* _errors[8] = {};
    QPlainTextEdit* _notes = nullptr;
    QWidget* _firstNameRow = nullptr;
    bool _saving = false;
    bool _saveRunning = false;
};
