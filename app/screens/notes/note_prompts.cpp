/*
 * Asks the questions of the notes views with real dialogs, behind the NotePrompts interface. Each
 * question is a coroutine: it builds a modal dialog over the context's window, suspends while the
 * dialog is open without blocking the event loop, and turns the result code into the answer.
 * Whatever the answer needs from the fields is copied while the dialog is being accepted, so
 * nothing has to be read from them after the wait.
 */
#include "screens/notes/note_prompts.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "models/book_note.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace {

// Keeps a plain-text field to `max` characters as the user types or pastes.
void limitLength(QPlainTextEdit* edit, int max) {
    // Setting the text emits textChanged again; that nested call ends at the size test, since the
    // text then fits. The cut is made at the end of the whole text: with 2000 characters present,
    // typing one more at position 10 drops the last character and leaves the cursor at 11.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, max] {
        const QString text = edit->toPlainText();
        if (text.size() <= max) return;
        QTextCursor cursor = edit->textCursor();
        // Saved before setPlainText(), which puts the cursor back at the start. After a paste that
        // ends at 2010 with a limit of 2000, the cursor lands at 2000.
        const int position = std::min(cursor.position(), max);
        edit->setPlainText(text.left(max));
        cursor = edit->textCursor();
        cursor.setPosition(position);
        edit->setTextCursor(cursor);
    });
}

// Reached through NotePrompts::widgets(). `_translate` is used while a dialog is being built,
// before the coroutine suspends.
class WidgetNotePrompts final : public NotePrompts {
public:
    explicit WidgetNotePrompts(TranslateFn translate) : _translate(std::move(translate)) {}

    // `note` is read before the wait alone, to fill the fields. A null context gives a dialog
    // without a parent.
    QCoro::Task<std::optional<Edit>> editNote(QWidget* context, const BookNote& note) override {
        auto* dialog = new QDialog(context ? context->window() : nullptr);
        dialog->setObjectName(QStringLiteral("editNoteDialog"));
        dialog->setWindowTitle(_translate(QStringLiteral("edit_note")));
        dialog->setModal(true);
        dialog->setMinimumWidth(380);
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(24, 20, 24, 16);
        layout->setSpacing(8);
        layout->addWidget(text_labels::dialogTitle(_translate(QStringLiteral("edit_note")), dialog));
        auto* text = new QPlainTextEdit(note.content(), dialog);
        text->setObjectName(QStringLiteral("editNoteText"));
        text->setPlaceholderText(_translate(QStringLiteral("add_note_placeholder")));
        // Tab moves on to the page field instead of inserting a tab character into the note.
        text->setTabChangesFocus(true);
        const int lineHeight = text->fontMetrics().lineSpacing();
        // Room for four lines of the field's font plus 16 pixels for frame and margins.
        text->setFixedHeight(lineHeight * 4 + 16);
        limitLength(text, 2000);
        layout->addWidget(text);
        // A note without a page starts with an empty field, not with 0.
        auto* page = new QLineEdit(note.page() ? QString::number(*note.page()) : QString(), dialog);
        page->setObjectName(QStringLiteral("editNotePage"));
        page->setPlaceholderText(_translate(QStringLiteral("note_page_label")));
        page->setInputMethodHints(Qt::ImhDigitsOnly);
        page->addAction(material_icon::icon(QStringLiteral("bookmark_border"), ThemeData::current().colors.onSurfaceVariant, 20),
                        QLineEdit::LeadingPosition);
        layout->addWidget(page);
        auto* buttons = new QDialogButtonBox(dialog);
        QPushButton* cancel = buttons->addButton(_translate(QStringLiteral("cancel")), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("dialogCancel"));
        cancel->setProperty("variant", QStringLiteral("text"));
        QPushButton* ok = buttons->addButton(_translate(QStringLiteral("ok")), QDialogButtonBox::AcceptRole);
        ok->setObjectName(QStringLiteral("dialogConfirm"));
        // Enter in the page field confirms the dialog; in the text field it starts a new line.
        ok->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        layout->addWidget(buttons);
        text->setFocus();
        // Lives in the coroutine's frame, which stays in place while suspended, so the handler
        // below can write to it by reference. The texts are taken as typed; trimming and parsing
        // are left to the caller.
        std::optional<Edit> answer;
        QObject::connect(dialog, &QDialog::accepted, dialog, [&answer, text, page] {
            answer = Edit{text->toPlainText(), page->text()};
        });
        const int code = co_await runNonBlockingDialog(dialog);
        // Cancel, Escape and closing the window all end here with no answer, which callers can
        // tell apart from an accepted but empty text.
        if (code != QDialog::Accepted) co_return std::nullopt;
        co_return answer;
    }

    // Works like editNote(), but the result code alone is the answer, so no handler has to collect
    // anything.
    QCoro::Task<bool> confirmDelete(QWidget* context) override {
        auto* dialog = new QDialog(context ? context->window() : nullptr);
        dialog->setObjectName(QStringLiteral("deleteNoteDialog"));
        dialog->setWindowTitle(_translate(QStringLiteral("delete_note_confirm")));
        dialog->setModal(true);
        dialog->setMinimumWidth(320);
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(24, 20, 24, 16);
        layout->setSpacing(16);
        layout->addWidget(text_labels::dialogTitle(_translate(QStringLiteral("delete_note_confirm")), dialog));
        auto* buttons = new QDialogButtonBox(dialog);
        QPushButton* cancel = buttons->addButton(_translate(QStringLiteral("cancel")), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("dialogCancel"));
        cancel->setProperty("variant", QStringLiteral("text"));
        // Cancel is the default button here, unlike in the edit dialog, so a hasty Enter keeps the
        // note.
        cancel->setDefault(true);
        QPushButton* ok = buttons->addButton(_translate(QStringLiteral("ok")), QDialogButtonBox::AcceptRole);
        ok->setObjectName(QStringLiteral("dialogConfirm"));
        const ThemeData& theme = ThemeData::current();
        // The confirming button wears the error colours to mark the action as destructive.
        ok->setStyleSheet(style_sheets::filledButton(theme.colors.error.name(), theme.colors.onError.name(), {.radius = 18, .paddingV = 8, .paddingH = 20}));
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        layout->addWidget(buttons);
        const int code = co_await runNonBlockingDialog(dialog);
        // Anything but an explicit acceptance counts as no, including Escape and closing the
        // window.
        co_return code == QDialog::Accepted;
    }

private:
    TranslateFn _translate;
};

}  // namespace

// Shared ownership lets tiles and running coroutines keep the prompts alive after the view that
// created them is gone.
std::shared_ptr<NotePrompts> NotePrompts::widgets(TranslateFn translate) {
    return std::make_shared<WidgetNotePrompts>(std::move(translate));
}

