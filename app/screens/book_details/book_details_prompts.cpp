/*
 * Asks the reader the questions of the book page through sheets and dialogs, without blocking the
 * event loop. Each prompt is a coroutine that builds its widget, suspends until the reader answers
 * and turns the outcome into a plain value. Status and date-kind questions share one sheet helper,
 * while the others await a dialog's result code. Dismissing a prompt counts as an answer too: an
 * empty optional or false, so callers need no separate case for it.
 */
#include "screens/book_details/book_details_prompts.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "widgets/controls/dialog_outcome.h"
#include "screens/library/reading_status_picker.h"
#include "widgets/controls/queued_answer.h"
#include "widgets/controls/text_labels.h"

namespace {

// Takes its arguments by value because the coroutine outlives the call expression, and references
// to temporaries would dangle after the first suspension.
QCoro::Task<std::optional<QString>> pickFromSheet(QWidget* context, QList<BookStatus> options, QString current,
                                                  QString title) {
    // The sheet deletes itself on close and may also go with its parent window, so it can be gone
    // when the coroutine resumes. The QPointer then reads as null.
    QPointer<ReadingStatusSheet> sheet =
        new ReadingStatusSheet(options, current, title, context ? context->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Owned by the coroutine frame and used as the receiver of the three connections. When the
    // coroutine ends it is destroyed and Qt drops the connections, so a late signal from the sheet
    // cannot reach a dead object.
    auto outcome = std::make_unique<QueuedAnswer<std::optional<QString>>>();
    QueuedAnswer<std::optional<QString>>* out = outcome.get();
    QObject::connect(sheet, &ReadingStatusSheet::picked, out, [out](const QString& value) { out->finish(value); });
    QObject::connect(sheet, &QDialog::finished, out, [out] { out->finish(std::nullopt); });
    // Covers a sheet destroyed without finishing, for example along with its window; otherwise the
    // await would never end. A pick can be followed by finished and destroyed, so the code counts
    // on the first answer standing.
    QObject::connect(sheet, &QObject::destroyed, out, [out] { out->finish(std::nullopt); });
    sheet->show();
    const std::optional<QString> result = co_await awaitAnswer(out);
    // A pick need not have closed the sheet, so it is removed here. Deferred deletion lets any
    // signal handler of the sheet still on the stack return first.
    if (sheet) sheet->deleteLater();
    co_return result;
}

// Builds the common frame of heading and text only. Callers append their own button row through
// layout() and then run the dialog.
QDialog* messageDialog(QWidget* context, const QString& title, const QString& text) {
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("bookDetailsDialog"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    QLabel* heading = text_labels::dialogTitle(title, dialog);
    layout->addWidget(heading);
    QLabel* body = text_labels::wrapped(text, dialog);
    body->setObjectName(QStringLiteral("dialogText"));
    layout->addWidget(body);
    dialog->setMinimumWidth(320);
    return dialog;
}

// The only state is the translation function. Methods that use it do so before they suspend, and
// they call it without testing it, so it must be set for them; confirm and pickStatus get finished
// texts and do not need it.
class WidgetPrompts final : public BookDetailsPrompts {
public:
    explicit WidgetPrompts(TranslateFn translate) : _translate(std::move(translate)) {}

    QCoro::Task<std::optional<QString>> pickStatus(QWidget* context, QList<BookStatus> options, QString current,
                                                   QString title) override {
        co_return co_await pickFromSheet(context, options, current, title);
    }

    // Reuses the status sheet by dressing the three answers up as statuses and mapping the picked
    // value back: the second row yields "pick" and so DateChoice::pick. A dismissed sheet gives an
    // empty optional, which is different from DateChoice::none, the deliberate choice of no date.
    QCoro::Task<std::optional<DateChoice>> askStatusDate(QWidget* context, QString title) override {
        const QColor ink(0x60, 0x7D, 0x8B);
        const QList<BookStatus> rows{
            BookStatus(QStringLiteral("today"), _translate(QStringLiteral("date_select_option_today")),
                       QStringLiteral("today"), ink),
            BookStatus(QStringLiteral("pick"), _translate(QStringLiteral("date_select_option_pick")),
                       QStringLiteral("calendar_month"), ink),
            BookStatus(QStringLiteral("none"), _translate(QStringLiteral("date_select_option_none")),
                       QStringLiteral("history"), ink),
        };
        // No row is current: the sheet asks, it does not show a stored answer.
        const QString noCurrent = QStringLiteral("\x01");
        const std::optional<QString> answer = co_await pickFromSheet(context, rows, noCurrent, title);
        if (!answer) co_return std::nullopt;
        if (*answer == QLatin1String("today")) co_return DateChoice::today;
        if (*answer == QLatin1String("pick")) co_return DateChoice::pick;
        // Whatever is neither "today" nor "pick" ends here, so a new row needs its own test above
        // or it would be taken for none.
        co_return DateChoice::none;
    }

    QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, QDate first, QDate last, QDate initial) override {
        auto* dialog = new QDialog(context ? context->window() : nullptr);
        dialog->setObjectName(QStringLiteral("statusDatePicker"));
        dialog->setModal(true);
        auto* layout = new QVBoxLayout(dialog);
        auto* calendar = new QCalendarWidget(dialog);
        calendar->setObjectName(QStringLiteral("statusDateCalendar"));
        // The calendar keeps its selection inside this range, so an initial date outside first and
        // last is not what the dialog opens on.
        calendar->setDateRange(first, last);
        calendar->setSelectedDate(initial);
        layout->addWidget(calendar);
        auto* buttons = new QDialogButtonBox(dialog);
        buttons->addButton(_translate(QStringLiteral("cancel")), QDialogButtonBox::RejectRole)->setProperty("variant", QStringLiteral("text"));
        buttons->addButton(_translate(QStringLiteral("confirm")), QDialogButtonBox::AcceptRole)->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        // Double-clicking a day, or pressing Enter on it, confirms at once without the button.
        QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
        layout->addWidget(buttons);
        QPointer<QCalendarWidget> picked(calendar);
        std::optional<QDate> chosen;
        // Copies the date while the calendar still exists, instead of reading it after the await
        // when the dialog may be gone. Capturing chosen by reference works because it lives in the
        // coroutine frame, which stays suspended meanwhile.
        QObject::connect(dialog, &QDialog::accepted, dialog, [&chosen, picked] {
            if (picked) chosen = picked->selectedDate();
        });
        const int code = co_await runNonBlockingDialog(dialog);
        if (code != QDialog::Accepted) co_return std::nullopt;
        co_return chosen;
    }

    QCoro::Task<bool> confirm(QWidget* context, QString title, QString text, QString cancelLabel,
                              QString confirmLabel) override {
        QDialog* dialog = messageDialog(context, title, text);
        auto* buttons = new QDialogButtonBox(dialog);
        QPushButton* cancel = buttons->addButton(cancelLabel, QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("dialogCancel"));
        cancel->setProperty("variant", QStringLiteral("text"));
        QPushButton* yes = buttons->addButton(confirmLabel, QDialogButtonBox::AcceptRole);
        yes->setObjectName(QStringLiteral("dialogConfirm"));
        yes->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        dialog->layout()->addWidget(buttons);
        const int code = co_await runNonBlockingDialog(dialog);
        // Only the confirm button leads to Accepted; the cancel button and Escape both reject,
        // which gives false.
        co_return code == QDialog::Accepted;
    }

    // True means remove the book, false means keep it. Keeping is wired to reject, so closing the
    // dialog without choosing removes nothing. The flag only moves the emphasis: with untouched
    // true, remove is the default button, otherwise keep is.
    QCoro::Task<bool> askRemoveReturned(QWidget* context, bool untouched) override {
        QDialog* dialog =
            messageDialog(context, _translate(QStringLiteral("return_kept_title")), _translate(QStringLiteral("return_kept_body")));
        auto* buttons = new QDialogButtonBox(dialog);
        auto* keep = new QPushButton(_translate(QStringLiteral("return_keep_action")), dialog);
        keep->setObjectName(QStringLiteral("returnKeepButton"));
        auto* remove = new QPushButton(_translate(QStringLiteral("return_remove_action")), dialog);
        remove->setObjectName(QStringLiteral("returnRemoveButton"));
        // The emphasised answer is the filled default button, placed last.
        QPushButton* emphasised = untouched ? remove : keep;
        QPushButton* plain = untouched ? keep : remove;
        plain->setProperty("variant", QStringLiteral("text"));
        emphasised->setDefault(true);
        // Buttons with the action role do not trigger the box's accepted or rejected signals,
        // hence the direct click connections below. Sharing one role also leaves their order to
        // the order of insertion.
        buttons->addButton(plain, QDialogButtonBox::ActionRole);
        buttons->addButton(emphasised, QDialogButtonBox::ActionRole);
        QObject::connect(keep, &QPushButton::clicked, dialog, &QDialog::reject);
        QObject::connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
        dialog->layout()->addWidget(buttons);
        const int code = co_await runNonBlockingDialog(dialog);
        co_return code == QDialog::Accepted;
    }

private:
    TranslateFn _translate;
};

}  // namespace

// Callers see only the interface, since the implementing class is local to this file.
std::shared_ptr<BookDetailsPrompts> BookDetailsPrompts::widgets(TranslateFn translate) {
    return std::make_shared<WidgetPrompts>(std::move(translate));
}


// Works without a translation function: the key itself is then shown, so the title reads
// "discard_changes_title".
QCoro::Task<bool> BookDetailsPrompts::confirmDiscardChanges(QWidget* context, TranslateFn translate) {
    const auto text = [&translate](const char* key) {
        const QString k = QLatin1String(key);
        return translate ? translate(k) : k;
    };
    const QString title = text("discard_changes_title");
    const QString message = text("discard_changes_message");
    const QString cancel = text("cancel");
    const QString confirm = text("discard");
    // Translate is moved here, so the four texts must be resolved first. The local pointer keeps
    // the prompts object alive until the awaited answer arrives.
    const auto prompts = widgets(std::move(translate));
    co_return co_await prompts->confirm(context, title, message, cancel, confirm);
}
