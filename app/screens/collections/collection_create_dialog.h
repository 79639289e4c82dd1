#pragma once

// "create_collection": a name and a description. "create" hands them to the caller and keeps the
// dialog open until the caller says the collection exists, so that a failure leaves the fields
// as they were.

#include <functional>
#include <optional>

#include <QDialog>
#include <QString>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class QLineEdit;
class QPushButton;

class CreateCollectionDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CreateCollectionDialog)

public:
    // True once the collection was created: the dialog then closes as accepted.
    using CreateFn = std::function<QCoro::Task<bool>(QString name, std::optional<QString> description)>;

    CreateCollectionDialog(TranslateFn translate, CreateFn create, QWidget* parent = nullptr);

    // The name to store: the text trimmed; nothing for a name that is empty or blank, which the
    // rename dialog refuses as well.
    static std::optional<QString> nameToStore(const QString& typed);
    // The description as typed; nothing when empty.
    static std::optional<QString> descriptionToStore(const QString& typed);

    QLineEdit* nameField() const { return _name; }
    QLineEdit* descriptionField() const { return _description; }
    QPushButton* createButton() const { return _create; }
    QPushButton* cancelButton() const { return _cancel; }
    bool isCreating() const { return _creating; }

    // What "create" does; nothing while a creation runs or without a name.
    void submit();

private:
    QCoro::Task<> _submit(QString name, std::optional<QString> description);

    CreateFn _createFn;
    QLineEdit* _name;
    QLineEdit* _description;
    QPushButton* _create;
    QPushButton* _cancel;
    bool _creating = false;
};
