#pragma once

// The two questions about a whole collection: its new name, and whether to delete it (with its
// books or without, after the core's count of what that would delete and keep). Neither changes
// anything; the caller acts on the answer.

#include <optional>

#include <QDialog>
#include <QString>
#include <qcoro/qcorotask.h>

#include "models/collection.h"
#include "screens/collections/collection_detail_rules.h"
#include "utils/translation_lookup.h"

class CollectionsBackend;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// "rename_collection": the name field, filled with the current name and focused; "rename" (or
// Enter) answers the text trimmed. An empty name is refused: the button stays disabled.
class RenameCollectionDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RenameCollectionDialog)

public:
    RenameCollectionDialog(const QString& currentName, const TranslateFn& translate, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    QPushButton* renameButton() const { return _rename; }
    QString answer() const { return _answer; }

private:
    void submit();

    QLineEdit* _field;
    QPushButton* _rename;
    QString _answer;
};

// "delete_collection_title" with the warning; when the preview says the collection holds books,
// the box "delete_collection_include_books" and, while ticked, the counts to delete and keep.
class CollectionDeleteDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollectionDeleteDialog)

public:
    CollectionDeleteDialog(std::optional<CollectionDeletionPreview> preview, const TranslateFn& translate,
                           QWidget* parent = nullptr);

    // Null when the books cannot be deleted with it (no preview, or no books).
    QCheckBox* includeBooks() const { return _include; }
    QWidget* summary() const { return _summary; }
    QLabel* summaryLine() const { return _summaryLine; }
    QPushButton* deleteButton() const { return _delete; }
    bool booksTicked() const;

private:
    QCheckBox* _include = nullptr;
    QWidget* _summary = nullptr;
    QLabel* _summaryLine = nullptr;
    QPushButton* _delete = nullptr;
};

namespace collection_dialogs {

// The new name as typed, trimmed; nothing when cancelled or dismissed.
QCoro::Task<std::optional<QString>> showRenameCollectionDialog(QWidget* context, QString currentName, TranslateFn translate);

// Asks the core for the deletion preview (a failure leaves none and offers only the plain
// deletion), then the question.
QCoro::Task<CollectionDeleteOutcome> confirmCollectionDeletion(QWidget* context, CollectionsBackend& collections,
                                                               QString collectionId, TranslateFn translate);

// The file to import into a collection (CSV, JSON or text); nothing when none was picked.
QCoro::Task<std::optional<QString>> pickImportFile(QWidget* context);

// "import_books" for the picked file: whether its books are owned (a copy each); nothing when
// cancelled.
QCoro::Task<std::optional<bool>> askImportOwned(QWidget* context, QString fileName, TranslateFn translate);

// "remove_book_title": "remove_book_confirm" and the title in double quotes; true for "remove".
QCoro::Task<bool> confirmRemoveBook(QWidget* context, QString title, TranslateFn translate);

}  // namespace collection_dialogs
