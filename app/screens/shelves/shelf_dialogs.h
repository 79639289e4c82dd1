#pragma once

// The dialogs of the shelf screens. Each one answers its caller and changes nothing itself: the
// name dialog (create and edit, with an optional parent choice), the move dialog and the delete
// confirmation. A blank name never leaves the name dialog: it stays open with "field_required".

#include <optional>

#include <QDialog>
#include <QList>
#include <QString>

#include "models/tag.h"
#include "utils/translation_lookup.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class ShelfNameDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShelfNameDialog)

public:
    struct Options {
        QString titleKey;    // "create_shelf" or "edit_shelf"
        QString confirmKey;  // "create", "update" or "save"
        QString name;        // the starting text
        // A line "parent: <path>" above the field (the management screen's new sub-shelf).
        std::optional<QString> parentPathLine;
        // With a value: a parent field offering "none" and these shelves, starting at `parentId`.
        std::optional<QList<Tag>> parentChoices;
        std::optional<QString> parentId;
    };

    ShelfNameDialog(Options options, const TranslateFn& translate, QWidget* parent);

    // The trimmed name.
    QString name() const;
    // The chosen parent (none for the root); the starting parent without a parent field.
    std::optional<QString> parentId() const;

    QLineEdit* nameField() const { return _name; }
    QLabel* errorLabel() const { return _error; }
    QComboBox* parentField() const { return _parent; }
    QPushButton* confirmButton() const { return _confirm; }
    QPushButton* cancelButton() const { return _cancel; }

    void accept() override;

private:
    Options _options;
    TranslateFn _translate;
    QLineEdit* _name = nullptr;
    QLabel* _error = nullptr;
    QComboBox* _parent = nullptr;
    QPushButton* _confirm = nullptr;
    QPushButton* _cancel = nullptr;
};

// "root_level" first (chosen when it opens), then each candidate by its full path.
class MoveShelfDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoveShelfDialog)

public:
    MoveShelfDialog(const Tag& shelf, QList<Tag> candidates, const QList<Tag>& allTags, const TranslateFn& translate,
                    QWidget* parent);

    // None for the root.
    std::optional<QString> chosenParentId() const;
    QListWidget* choices() const { return _choices; }
    QPushButton* confirmButton() const { return _confirm; }

private:
    QList<Tag> _candidates;
    QListWidget* _choices = nullptr;
    QPushButton* _confirm = nullptr;
};

// A confirmation with a red "delete" button; `warning` adds the red warning box.
class DeleteShelfDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeleteShelfDialog)

public:
    DeleteShelfDialog(const QString& text, const std::optional<QString>& warning, const TranslateFn& translate,
                      QWidget* parent);

    QLabel* textLabel() const { return _text; }
    QWidget* warningBox() const { return _warning; }
    QPushButton* confirmButton() const { return _confirm; }

private:
    QLabel* _text = nullptr;
    QWidget* _warning = nullptr;
    QPushButton* _confirm = nullptr;
};
