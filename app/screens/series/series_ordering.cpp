/*
 * Works out new volume numbers, stores them and asks the user for a single one. The first two
 * steps belong together: reorderedSequentialVolumes() produces the list that
 * persistVolumeNumbers() then compares with the previous one to find the writes it needs. The
 * editor is separate: it runs a dialog as a coroutine, passes the typed text through
 * parseVolumeText() and leaves the storing to its caller.
 */
#include "screens/series/series_ordering.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "backends/collections_backend.h"
#include "state/book_note_provider.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/messages/app_snack_bar.h"

namespace series_ordering {

QList<CollectionBook> reorderedSequentialVolumes(const QList<CollectionBook>& books, int from, int to) {
    QList<CollectionBook> order = books;
    // An invalid index moves nothing, but the books are still renumbered below.
    if (from >= 0 && from < order.size()) {
        const CollectionBook moved = order.takeAt(from);
        // Taking the book out shifts later gaps down by one. With A B C D, from 0 and to 3, B C D
        // remain and the target becomes 2, giving B C A D.
        int at = from < to ? to - 1 : to;
        at = std::clamp(at, 0, int(order.size()));
        order.insert(at, moved);
    }
    QList<CollectionBook> out;
    out.reserve(order.size());
    for (qsizetype i = 0; i < order.size(); ++i) out.append(order[i].copyWithVolumeNumber(int(i) + 1));
    return out;
}

QCoro::Task<> persistVolumeNumbers(CollectionsBackend& backend, QString collectionId, QList<CollectionBook> reordered,
                                   QList<CollectionBook> previous) {
    // Looked up by book id, because positions differ between the two lists.
    QHash<QString, std::optional<int>> before;
    for (const CollectionBook& b : previous) before.insert(b.bookId(), b.volumeNumber());
    for (qsizetype i = 0; i < reordered.size(); ++i) {
        const int wanted = int(i) + 1;
        const QString bookId = reordered[i].bookId();
        // A book that had no number, or is not in the previous list, yields nothing here and is
        // therefore written. After the move above from numbers 1 to 4, B, C and A are written as
        // 1, 2 and 3, and D is skipped because it keeps 4.
        const std::optional<int> was = before.value(bookId, std::nullopt);
        if (was && *was == wanted) continue;
        const std::optional<int32_t> number = wanted;
        co_await backend.setBookVolumeNumber(collectionId, bookId, number);
    }
}

std::variant<VolumeEditResult, InvalidVolume> parseVolumeText(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return VolumeEditResult{std::nullopt};
    const std::optional<int> number = BookNoteProvider::parsePage(t);
    // Zero is accepted; a negative number is not.
    if (!number || *number < 0) return InvalidVolume{};
    return VolumeEditResult{number};
}

QCoro::Task<std::optional<VolumeEditResult>> showVolumeEditor(QWidget* context, std::optional<int> current,
                                                              TranslateFn translate) {
    // The caller's widget may be destroyed while the dialog is open, so it is guarded for the
    // check after the wait.
    QPointer<QWidget> caller(context);
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("volumeEditorDialog"));
    dialog->setWindowTitle(translate(QStringLiteral("series_edit_volume")));
    dialog->setModal(true);
    dialog->setMinimumWidth(320);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* title = new QLabel(translate(QStringLiteral("series_edit_volume")), dialog);
    QFont tf = title->font();
    tf.setPixelSize(20);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    layout->addWidget(title);
    auto* label = new QLabel(translate(QStringLiteral("series_volume_number")), dialog);
    layout->addWidget(label);
    auto* field = new QLineEdit(current ? QString::number(*current) : QString(), dialog);
    field->setObjectName(QStringLiteral("volumeNumberField"));
    field->setPlaceholderText(translate(QStringLiteral("series_volume_hint")));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    label->setBuddy(field);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(translate(QStringLiteral("cancel")), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("volumeCancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    // Clearing is offered only when there is a number to remove.
    if (current) {
        QPushButton* clear = buttons->addButton(translate(QStringLiteral("series_clear_volume")), QDialogButtonBox::ResetRole);
        clear->setObjectName(QStringLiteral("volumeClear"));
        clear->setProperty("variant", QStringLiteral("text"));
        QObject::connect(clear, &QPushButton::clicked, dialog, [field, dialog] {
            // An emptied field that is accepted takes the same path as Save, and parseVolumeText()
            // reads it as removal.
            field->clear();
            dialog->accept();
        });
    }
    QPushButton* save = buttons->addButton(translate(QStringLiteral("save")), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("volumeSave"));
    save->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    field->setFocus();
    // The first digit typed replaces the old number.
    field->selectAll();
    QString typed;
    // The text is copied while the dialog is being accepted, so the field is not needed after the
    // wait. The reference to typed stays valid because the suspended coroutine keeps its locals.
    QObject::connect(dialog, &QDialog::accepted, dialog, [&typed, field] { typed = field->text(); });
    const int code = co_await runNonBlockingDialog(dialog);
    // Without the caller there is nowhere to show an error, so even an accepted answer is dropped.
    if (code != QDialog::Accepted || !caller) co_return std::nullopt;
    const auto parsed = parseVolumeText(typed);
    if (std::holds_alternative<InvalidVolume>(parsed)) {
        AppSnackBar::error(caller, translate(QStringLiteral("series_invalid_volume")));
        co_return std::nullopt;
    }
    co_return std::get<VolumeEditResult>(parsed);
}

}  // namespace series_ordering
