/*
 * Builds the modal questions asked about a collection (a new name, its deletion, a file to import,
 * whether imported books are owned, the removal of one book) and hands each answer back through a
 * coroutine. The dialogs built here share one layout helper and one button helper, and run through
 * runNonBlockingDialog; the file picker goes through awaitChosenFile instead. Answers that are
 * more than yes or no are copied into a local of the coroutine while the dialog emits accepted.
 * Apart from the file picker, each coroutine watches its calling widget with a QPointer and
 * reports a cancelled answer once that widget is gone.
 */
#include "screens/collections/collection_dialogs.h"

#include <QCheckBox>
#include <QDebug>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "backends/collections_backend.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/text_labels.h"

namespace {

// Constructing the layout on the dialog installs it there, so the dialog owns it and callers only
// append below the heading. The title appears twice on purpose: as the window title and as the
// first, wrapped label.
QVBoxLayout* collectionDialogLayout(QDialog* dialog, const QString& title) {
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(340);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(14);
    layout->addWidget(text_labels::wrapped(title, dialog, {.pixelSize = 20, .weight = QFont::DemiBold}));
    return layout;
}

// An empty variant leaves the property unset instead of storing an empty string.
QPushButton* collectionDialogButton(const QString& text, const char* name, const QString& variant, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    if (!variant.isEmpty()) b->setProperty("variant", variant);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter in a line
    // edit would then click one of them. In the rename dialog that could be cancel, which is added
    // first; with this off, Enter there is left to the field's returnPressed.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

RenameCollectionDialog::RenameCollectionDialog(const QString& currentName, const TranslateFn& translate, QWidget* parent)
    : QDialog(parent), _field(new QLineEdit(this)) {
    setObjectName(QStringLiteral("renameCollectionDialog"));
    QVBoxLayout* layout = collectionDialogLayout(this, translate(QStringLiteral("rename_collection")));
    auto* label = new QLabel(translate(QStringLiteral("name")), this);
    label->setBuddy(_field);
    layout->addWidget(label);
    _field->setObjectName(QStringLiteral("collectionNameField"));
    _field->setText(currentName);
    _field->setMinimumWidth(280);
    _field->setAccessibleName(translate(QStringLiteral("name")));
    layout->addWidget(_field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = collectionDialogButton(translate(QStringLiteral("cancel")), "renameCollectionCancel", QStringLiteral("text"), this);
    _rename = collectionDialogButton(translate(QStringLiteral("rename")), "renameCollectionSubmit", QString(), this);
    buttons->addWidget(cancel);
    buttons->addWidget(_rename);
    layout->addLayout(buttons);
    // The button follows the trimmed text, so a name of three spaces counts as empty and keeps it
    // disabled.
    const auto follow = [this] { _rename->setEnabled(!_field->text().trimmed().isEmpty()); };
    connect(_field, &QLineEdit::textChanged, this, follow);
    // The field was filled before textChanged was connected, so the first state has to be set by
    // hand; an empty current name thus starts with the button disabled.
    follow();
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_rename, &QPushButton::clicked, this, &RenameCollectionDialog::submit);
    // Enter reaches submit() without passing through the button, so the disabled state does not
    // stop it; submit() does its own check for an empty name.
    connect(_field, &QLineEdit::returnPressed, this, &RenameCollectionDialog::submit);
    _field->setFocus();
    // With the old name selected, typing replaces it at once.
    _field->selectAll();
}

// Stores the trimmed name, so " Dune " is answered as "Dune". The order matters: accept() emits
// accepted, and the slot in showRenameCollectionDialog reads answer() at that moment. An unchanged
// name is accepted like any other.
void RenameCollectionDialog::submit() {
    const QString name = _field->text().trimmed();
    if (name.isEmpty()) return;
    _answer = name;
    accept();
}

// The checkbox and its summary exist only when there is a preview and offersBookDeletion agrees to
// its book count. Otherwise the dialog asks about the collection alone, which is why booksTicked()
// tests _include before reading it.
CollectionDeleteDialog::CollectionDeleteDialog(std::optional<CollectionDeletionPreview> preview, const TranslateFn& translate,
                                               QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("collectionDeleteDialog"));
    const ThemeData& theme = ThemeData::current();
    QVBoxLayout* layout = collectionDialogLayout(this, translate(QStringLiteral("delete_collection_title")));
    QLabel* warning = text_labels::wrapped(translate(QStringLiteral("delete_collection_warning")), this);
    warning->setObjectName(QStringLiteral("deleteCollectionWarning"));
    layout->addWidget(warning);
    if (preview && collection_detail_rules::offersBookDeletion(preview->bookCount)) {
        _include = new QCheckBox(translate(QStringLiteral("delete_collection_include_books")), this);
        _include->setObjectName(QStringLiteral("deleteCollectionIncludeBooks"));
        layout->addWidget(_include);
        _summary = new QWidget(this);
        _summary->setObjectName(QStringLiteral("deletionPreviewSummary"));
        auto* column = new QVBoxLayout(_summary);
        // Under the box's text, not under the box.
        column->setContentsMargins(28, 0, 0, 0);
        column->setSpacing(2);
        QString line = translate(QStringLiteral("delete_collection_preview_summary"));
        // The counts are put in after translation: with toDelete 3 and toKeep 2, {to_delete}
        // becomes 3 and {to_keep} becomes 2, wherever the translated sentence places them.
        line.replace(QStringLiteral("{to_delete}"), QString::number(preview->toDelete));
        line.replace(QStringLiteral("{to_keep}"), QString::number(preview->toKeep));
        _summaryLine = new QLabel(line, _summary);
        _summaryLine->setWordWrap(true);
        _summaryLine->setTextFormat(Qt::PlainText);
        column->addWidget(_summaryLine);
        QLabel* legend = text_labels::wrapped(translate(QStringLiteral("delete_collection_preview_legend")), _summary, {.pixelSize = 12});
        legend->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
        column->addWidget(legend);
        _summary->setVisible(false);
        layout->addWidget(_summary);
        // The summary takes up room only while the box is ticked, so the dialog is resized to fit
        // on each change.
        connect(_include, &QCheckBox::toggled, this, [this](bool on) {
            _summary->setVisible(on);
            adjustSize();
        });
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = collectionDialogButton(translate(QStringLiteral("cancel")), "deleteCollectionCancel", QStringLiteral("text"), this);
    _delete = collectionDialogButton(translate(QStringLiteral("delete")), "deleteCollectionConfirm", QStringLiteral("destructive"), this);
    buttons->addWidget(cancel);
    buttons->addWidget(_delete);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_delete, &QPushButton::clicked, this, &QDialog::accept);
    // Focus starts on cancel, so a hasty press of the space bar does not delete anything.
    cancel->setFocus();
}

bool CollectionDeleteDialog::booksTicked() const { return _include && _include->checkState() == Qt::Checked; }

namespace collection_dialogs {

// The name and the translator are taken by value because the coroutine outlives the call
// expression that starts it. The slot may hold `answer` by reference since that local lives in the
// coroutine frame across the await, and copying it there means the dialog is not needed
// afterwards.
QCoro::Task<std::optional<QString>> showRenameCollectionDialog(QWidget* context, QString currentName, TranslateFn translate) {
    QPointer<QWidget> caller(context);
    auto* dialog = new RenameCollectionDialog(currentName, translate, context ? context->window() : nullptr);
    QString answer;
    QObject::connect(dialog, &QDialog::accepted, dialog, [&answer, dialog] { answer = dialog->answer(); });
    const int code = co_await runNonBlockingDialog(dialog);
    if (code != QDialog::Accepted || !caller) co_return std::nullopt;
    co_return answer;
}

QCoro::Task<CollectionDeleteOutcome> confirmCollectionDeletion(QWidget* context, CollectionsBackend& collections,
                                                               QString collectionId, TranslateFn translate) {
    QPointer<QWidget> caller(context);
    std::optional<CollectionDeletionPreview> preview;
    // A failed preview is only logged: `preview` stays empty and the question is still asked,
    // without the offer to delete books. `collections` is held by reference, so it has to outlive
    // this await.
    try {
        preview = co_await collections.getDeletionPreview(collectionId);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Collection deletion preview failed: ") + errorText(std::current_exception());
    }
    // The page may have closed while the preview loaded. This also stops a null context before
    // caller->window() is used.
    if (!caller) co_return CollectionDeleteOutcome::cancelled;
    auto* dialog = new CollectionDeleteDialog(preview, translate, caller->window());
    bool ticked = false;
    QObject::connect(dialog, &QDialog::accepted, dialog, [&ticked, dialog] { ticked = dialog->booksTicked(); });
    const int code = co_await runNonBlockingDialog(dialog);
    if (!caller) co_return CollectionDeleteOutcome::cancelled;
    // `ticked` is set only on accepted, so a box ticked before cancelling still arrives here as
    // false.
    co_return collection_detail_rules::deleteOutcome(code == QDialog::Accepted, ticked);
}

// Leaves both the wait and the reading of the choice to awaitChosenFile, and does not look at
// `context` again once the dialog has closed.
QCoro::Task<std::optional<QString>> pickImportFile(QWidget* context) {
    // Not deleted on close: its chosen file is read after the answer.
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("collectionImportFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("Books (*.csv *.json *.txt)"));
    co_return co_await awaitChosenFile(dialog.data());
}

// Three answers are possible: nullopt when cancelled or the caller is gone, false to import
// without marking the books as owned, true to import them as owned. Callers must not treat nullopt
// and false alike.
QCoro::Task<std::optional<bool>> askImportOwned(QWidget* context, QString fileName, TranslateFn translate) {
    QPointer<QWidget> caller(context);
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("collectionImportDialog"));
    QVBoxLayout* layout = collectionDialogLayout(dialog, translate(QStringLiteral("import_books")));
    QLabel* file = text_labels::wrapped(translate(QStringLiteral("selected_file")) + QLatin1Char(' ') + fileName, dialog);
    layout->addWidget(file);
    auto* owned = new QCheckBox(translate(QStringLiteral("status_owned")), dialog);
    owned->setObjectName(QStringLiteral("collectionImportOwned"));
    layout->addWidget(owned);
    auto* hint = new QLabel(translate(QStringLiteral("add_to_library_copies")), dialog);
    hint->setWordWrap(true);
    hint->setContentsMargins(28, 0, 0, 0);
    hint->setStyleSheet(style_sheets::ink(ThemeData::current().colors.onSurfaceVariant.name()));
    layout->addWidget(hint);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = collectionDialogButton(translate(QStringLiteral("cancel")), "collectionImportCancel", QStringLiteral("text"), dialog);
    QPushButton* go = collectionDialogButton(translate(QStringLiteral("import")), "collectionImportConfirm", QString(), dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(go);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(go, &QPushButton::clicked, dialog, &QDialog::accept);
    bool ticked = false;
    QObject::connect(dialog, &QDialog::accepted, dialog, [&ticked, owned] { ticked = owned->checkState() == Qt::Checked; });
    // Unlike the delete and remove questions, focus starts on the confirming button here.
    go->setFocus();
    const int code = co_await runNonBlockingDialog(dialog);
    if (code != QDialog::Accepted || !caller) co_return std::nullopt;
    co_return ticked;
}

// The dialog's result code is the whole answer, so no slot on accepted is needed. The result is
// true only if the removal was confirmed and the calling widget still exists.
QCoro::Task<bool> confirmRemoveBook(QWidget* context, QString title, TranslateFn translate) {
    QPointer<QWidget> caller(context);
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("removeBookDialog"));
    QVBoxLayout* layout = collectionDialogLayout(dialog, translate(QStringLiteral("remove_book_title")));
    QLabel* text = text_labels::wrapped(translate(QStringLiteral("remove_book_confirm")) + QStringLiteral(" \"") + title + QStringLiteral("\""), dialog);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = collectionDialogButton(translate(QStringLiteral("cancel")), "removeBookCancel", QStringLiteral("text"), dialog);
    QPushButton* remove = collectionDialogButton(translate(QStringLiteral("remove")), "removeBookConfirm", QStringLiteral("destructive"), dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
    cancel->setFocus();
    const int code = co_await runNonBlockingDialog(dialog);
    co_return code == QDialog::Accepted && caller;
}

}  // namespace collection_dialogs
