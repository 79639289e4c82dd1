/*
 * Builds the dialogs that ask the user the book page's questions and turns each dialog's integer
 * result into a typed answer. Each prompt is a coroutine: it assembles a dialog or calls a
 * ready-made one, suspends until that is finished, then returns the value, with a dismissal
 * becoming nothing or false. Pickers made of rows finish with the row's index plus one, because
 * QDialog reports a rejected dialog as 0. The prompts share only the translator and the
 * acquisition hooks, so no answer is carried from one question to the next.
 */
#include "screens/book_details/book_action_prompts.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "screens/book_details/acquisition_sheet.h"
#include "theme/theme_data.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace {

// The parent is the whole window around `context`, so the dialog is modal over that window and is
// destroyed with it; a null `context` gives a dialog without a parent. `layout` is written
// unconditionally and must point to a real variable, which callers then fill below the heading.
QDialog* dialogWithTitle(QWidget* context, const QString& title, QVBoxLayout** layout) {
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("bookActionDialog"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(340);
    auto* v = new QVBoxLayout(dialog);
    v->setContentsMargins(24, 20, 24, 16);
    v->setSpacing(12);
    QLabel* heading = text_labels::dialogTitle(title, dialog);
    heading->setWordWrap(true);
    v->addWidget(heading);
    *layout = v;
    return dialog;
}

QHBoxLayout* buttonRow(QVBoxLayout* layout) {
    // Created without a parent because addLayout below hands it to the dialog's layout. The
    // stretch comes first, so the buttons added later gather at the trailing edge.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    layout->addLayout(row);
    return row;
}

// A list of choices; the one picked (Enter or a click) closes the dialog with its row + 1.
QListWidget* choiceList(QDialog* dialog, QVBoxLayout* layout) {
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("choiceList"));
    list->setMinimumHeight(160);
    // A disabled item is ignored here. The offset of one keeps the first row apart from a
    // dismissal: row 0 ends with 1, while Escape ends with QDialog::Rejected, which is 0.
    QObject::connect(list, &QListWidget::itemActivated, dialog, [dialog, list](QListWidgetItem* item) {
        if (item->flags() & Qt::ItemIsEnabled) dialog->done(list->row(item) + 1);
    });
    layout->addWidget(list);
    return list;
}

class WidgetActionPrompts final : public BookActionPrompts {
public:
    WidgetActionPrompts(TranslateFn translate, AcquisitionHooks acquisition) : _t(std::move(translate)), _acquisition(std::move(acquisition)) {}

    QCoro::Task<std::optional<LoanRecipient>> pickRecipient(QWidget* context, LoanDialogSources sources) override {
        co_return co_await LoanDialog::choose(context, sources, _t);
    }

    QCoro::Task<std::optional<QString>> pickLenderName(QWidget* context, QList<Contact> contacts,
                                                       QList<LocalLibraryPortal> portals,
                                                       lender_picker_dialog::NewContactFn newContact) override {
        co_return co_await lender_picker_dialog::pickLenderName(context, std::move(contacts), std::move(newContact),
                                                                std::move(portals), _t);
    }

    QCoro::Task<std::optional<QDate>> pickBorrowDueDate(QWidget* context, QDate first, QDate last, QDate initial) override {
        // The window that owns the dialog may be destroyed while the coroutine is suspended. The
        // QPointer then turns null and the answer stays empty. The braces take the range as first,
        // initial, last, which is not the order of the parameters.
        QPointer<DueDateDialog> dialog = new DueDateDialog({first, initial, last}, _t, context ? context->window() : nullptr);
        const int code = co_await awaitDialog(dialog);
        std::optional<QDate> chosen;
        if (dialog) {
            // The date lives in the calendar and not in the result code, so it has to be read
            // before the dialog is released.
            if (code == QDialog::Accepted) chosen = dialog->calendar()->selectedDate();
            dialog->deleteLater();
        }
        co_return chosen;
    }

    QCoro::Task<std::optional<int>> selectCopy(QWidget* context, QList<Copy> copies) override {
        QVBoxLayout* layout = nullptr;
        QDialog* dialog = dialogWithTitle(context, _t(QStringLiteral("select_copy")), &layout);
        QListWidget* list = choiceList(dialog, layout);
        // Rows are added in the order of `copies`, so a row number is also an index into the
        // caller's list. A copy without an id is still listed, its label ending in a bare "#".
        for (const Copy& c : copies) list->addItem(_t(QStringLiteral("copy_label")) + QStringLiteral(" #") + c.id().value_or(QString()));
        list->setCurrentRow(0);
        const int code = co_await runNonBlockingDialog(dialog);
        // Undoes the offset of choiceList: code 3 gives index 2, and 0 from a dismissal gives
        // nothing.
        if (code < 1) co_return std::nullopt;
        co_return code - 1;
    }

    QCoro::Task<std::optional<QString>> chooseOption(QWidget* context, QString title, QList<OptionRow> rows) override {
        QVBoxLayout* layout = nullptr;
        QDialog* dialog = dialogWithTitle(context, title, &layout);
        const ThemeData& theme = ThemeData::current();
        for (int i = 0; i < rows.size(); ++i) {
            const OptionRow& r = rows[i];
            QString text = r.title;
            if (!r.subtitle.isEmpty()) text += QLatin1Char('\n') + r.subtitle;
            const QColor ink = r.warning ? theme.colors.error : theme.colors.onSurfaceVariant;
            // A disabled row gets a fixed grey icon even when it is a warning, since `enabled` is
            // tested before the warning ink is used.
            auto* button = new QPushButton(material_icon::icon(r.icon, r.enabled ? ink : QColor(158, 158, 158), 22), text, dialog);
            button->setObjectName(QStringLiteral("optionRow_") + r.value);
            button->setEnabled(r.enabled);
            // The check only marks the current value with a thicker border. The answer comes from
            // the row's index, so the toggle a click causes has no effect on it.
            button->setCheckable(true);
            button->setChecked(r.checked);
            button->setMinimumHeight(52);
            button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 12px; border-radius: 10px;"
                                                 " border: 1px solid %1; } QPushButton:checked { border: 2px solid %2; }")
                                      .arg(theme.colors.outlineVariant.name(), theme.colors.primary.name()));
            QObject::connect(button, &QPushButton::clicked, dialog, [dialog, i] { dialog->done(i + 1); });
            layout->addWidget(button);
        }
        const int code = co_await runNonBlockingDialog(dialog);
        // With three rows only 1 to 3 are answers. `rows` is a by-value parameter kept in the
        // coroutine's frame, so it can still be indexed after the suspension.
        if (code < 1 || code > rows.size()) co_return std::nullopt;
        co_return rows[code - 1].value;
    }

    QCoro::Task<bool> confirm(QWidget* context, QString title, QString text, QString cancelLabel, QString confirmLabel,
                              bool destructive) override {
        QVBoxLayout* layout = nullptr;
        QDialog* dialog = dialogWithTitle(context, title, &layout);
        QLabel* body = text_labels::wrapped(text, dialog);
        layout->addWidget(body);
        auto* cancel = new QPushButton(cancelLabel, dialog);
        auto* ok = new QPushButton(confirmLabel, dialog);
        if (destructive) ok->setProperty("variant", QStringLiteral("destructive"));
        cancel->setProperty("variant", QStringLiteral("text"));
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
        QHBoxLayout* row = buttonRow(layout);
        row->addWidget(cancel);
        row->addWidget(ok);
        // Enter falls on cancelling unless the user moves to the other button, so a destructive
        // action isn't confirmed by a stray key press.
        cancel->setDefault(true);
        const int code = co_await runNonBlockingDialog(dialog);
        co_return code == QDialog::Accepted;
    }

    QCoro::Task<std::optional<AcquireOutcome>> acquire(QWidget* context, const Book& book, bool offerWishlist) override {
        // `book` is a reference, and this body reads it only here, before suspending. After the
        // await just the result code is used, which outcomeOf translates.
        auto* sheet = new AcquisitionSheet(book, offerWishlist, _t, context ? context->window() : nullptr, _acquisition);
        const int code = co_await runNonBlockingDialog(sheet);
        co_return AcquisitionSheet::outcomeOf(code);
    }

private:
    TranslateFn _t;
    AcquisitionHooks _acquisition;
};

}  // namespace

std::shared_ptr<BookActionPrompts> BookActionPrompts::widgets(TranslateFn translate, AcquisitionHooks acquisition) {
    // The class sits in an unnamed namespace, so other files obtain it through this factory and
    // see only the interface.
    return std::make_shared<WidgetActionPrompts>(std::move(translate), std::move(acquisition));
}

