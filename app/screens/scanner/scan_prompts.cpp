/*
 * Asks the scan screen's questions as modal dialogs and turns each answer into a typed result.
 * Each prompt is a coroutine that builds its dialog with scanDialog, appends text and buttons from
 * top to bottom, and then awaits runNonBlockingDialog for the result code. Buttons only end the
 * dialog with a code; the mapping from code to answer comes after the await, where an unexpected
 * code counts as the cautious answer. withDialogs binds the prompts to a translator and fills the
 * gaps in a caller's own set.
 */
#include "screens/scanner/scan_prompts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/book.h"
#include "theme/material_palette.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace scan_prompts {

namespace {

// Result codes beyond Accepted / Rejected.
constexpr int kScanSecondAnswer = 2;

// Builds the shared frame: margins, an optional icon and the heading. The dialog belongs to the
// window of the context widget, or has no parent when the context is null. Its layout must stay a
// QVBoxLayout, because showExistingBook casts to that type.
QDialog* scanDialog(QWidget* context, const QString& icon, const QColor& iconColor, const QString& title) {
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("scanDialog"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    // Never narrower than its buttons, whatever the theme's padding adds.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    if (!icon.isEmpty()) {
        auto* mark = new QLabel(dialog);
        mark->setPixmap(material_icon::pixmap(icon, iconColor, 24, dialog->devicePixelRatioF()));
        head->addWidget(mark);
    }
    QLabel* heading = text_labels::wrapped(title, dialog, {.pixelSize = 18, .weight = QFont::DemiBold});
    heading->setObjectName(QStringLiteral("dialogTitle"));
    head->addWidget(heading, 1);
    layout->addLayout(head);
    return dialog;
}

// Appends below whatever the layout already holds, so the order of calls is the order on the
// screen.
QLabel* scanDialogText(QDialog* dialog, const QString& text) {
    QLabel* body = text_labels::wrapped(text, dialog);
    body->setObjectName(QStringLiteral("dialogText"));
    dialog->layout()->addWidget(body);
    return body;
}

// A null variant leaves the property unset, which stands for the filled button. The ActionRole
// makes QDialogButtonBox emit neither accepted nor rejected for a click, so each prompt must
// connect its buttons itself.
QPushButton* scanDialogButton(QDialogButtonBox* box, const QString& label, const char* name, const char* variant,
                              const QString& icon = QString()) {
    auto* button = new QPushButton(label, box);
    button->setObjectName(QLatin1String(name));
    if (variant) button->setProperty("variant", QLatin1String(variant));
    // The icon in the label's colour: white on the filled button, the accent on the others.
    const QColor iconColor = box->palette().color(variant ? QPalette::Highlight : QPalette::HighlightedText);
    if (!icon.isEmpty()) button->setIcon(material_icon::icon(icon, iconColor, 18));
    // The theme's padding is not in the size hint: room for the whole label and its icon.
    QFont bold = button->font();
    bold.setBold(true);
    // For a label 100 pixels wide this gives 148 without an icon and 174 with one.
    button->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(label) + (icon.isEmpty() ? 0 : 26) + 48);
    box->addButton(button, QDialogButtonBox::ActionRole);
    return button;
}

// Accepted means adding the book by hand and kScanSecondAnswer means typing the ISBN. Any other
// code, such as the rejection QDialog reports for Escape, falls through to Cancel.
QCoro::Task<InvalidChoice> showInvalidBarcode(QWidget* context, TranslateFn t) {
    QDialog* dialog = scanDialog(context, QStringLiteral("warning"), material_palette::kOrange, t(QStringLiteral("invalid_isbn_scanned")));
    scanDialogText(dialog, t(QStringLiteral("scan_instruction")));
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* cancel = scanDialogButton(box, t(QStringLiteral("cancel")), "dialogCancel", "text");
    QPushButton* manual = scanDialogButton(box, t(QStringLiteral("enter_isbn_manually")), "enterIsbnManually",
                                           "outlined", QStringLiteral("keyboard"));
    QPushButton* add = scanDialogButton(box, t(QStringLiteral("add_book_manually")), "addBookManually", nullptr,
                                        QStringLiteral("edit"));
    add->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // QDialog uses 0 and 1 for Rejected and Accepted, so the third answer needs done() with a code
    // of its own.
    QObject::connect(manual, &QPushButton::clicked, dialog, [dialog] { dialog->done(kScanSecondAnswer); });
    QObject::connect(add, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->layout()->addWidget(box);
    // Push buttons in a QDialog are auto-default, so Enter goes to the button that has the focus:
    // typing the ISBN, although adding the book is set as the default.
    manual->setFocus();
    const int code = co_await runNonBlockingDialog(dialog);
    if (code == QDialog::Accepted) co_return InvalidChoice::AddManually;
    if (code == kScanSecondAnswer) co_return InvalidChoice::EnterManually;
    co_return InvalidChoice::Cancel;
}

// Returns the text exactly as typed, neither trimmed nor checked; the caller has to clean it
// before a lookup.
QCoro::Task<std::optional<QString>> showIsbnInput(QWidget* context, TranslateFn t) {
    QDialog* dialog = scanDialog(context, QString(), QColor(), t(QStringLiteral("enter_isbn_manually")));
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("manualIsbnField"));
    field->setPlaceholderText(QStringLiteral("978..."));
    field->setAccessibleName(QStringLiteral("ISBN"));
    field->addAction(material_icon::icon(QStringLiteral("book"), dialog->palette().color(QPalette::PlaceholderText), 18),
                     QLineEdit::LeadingPosition);
    auto* label = new QLabel(QStringLiteral("ISBN"), dialog);
    label->setBuddy(field);
    dialog->layout()->addWidget(label);
    dialog->layout()->addWidget(field);
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* cancel = scanDialogButton(box, t(QStringLiteral("cancel")), "dialogCancel", "text");
    QPushButton* confirm = scanDialogButton(box, t(QStringLiteral("confirm")), "dialogConfirm", nullptr);
    confirm->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // An empty text does nothing.
    const auto accept = [dialog, field] {
        // Only a truly empty text is held back. A text of spaces closes the dialog and is returned
        // as it is.
        if (!field->text().isEmpty()) dialog->accept();
    };
    QObject::connect(confirm, &QPushButton::clicked, dialog, accept);
    dialog->layout()->addWidget(box);
    field->setFocus();
    QString typed;
    // The text is mirrored into the coroutine frame while the user types, so the result does not
    // depend on the field still existing once the dialog has ended.
    QObject::connect(field, &QLineEdit::textChanged, dialog, [&typed](const QString& text) { typed = text; });
    const int code = co_await runNonBlockingDialog(dialog);
    if (code != QDialog::Accepted || typed.isEmpty()) co_return std::nullopt;
    co_return typed;
}

// Returns true only for the discard button. Cancel is both the default and the focused button, so
// a stray Enter, for instance from a barcode reader, keeps the batch.
QCoro::Task<bool> showConfirmDiscard(QWidget* context, TranslateFn t, int batchSize) {
    QDialog* dialog = scanDialog(context, QString(), QColor(), t(QStringLiteral("batch_scan_discard_title")));
    scanDialogText(dialog, QString::number(batchSize) + QLatin1Char(' ') + t(QStringLiteral("batch_scan_discard_message")));
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* cancel = scanDialogButton(box, t(QStringLiteral("cancel")), "dialogCancel", "text");
    QPushButton* discard = scanDialogButton(box, t(QStringLiteral("batch_scan_discard")), "batchDiscard", "destructive");
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(discard, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->layout()->addWidget(box);
    cancel->setDefault(true);
    cancel->setFocus();
    const int code = co_await runNonBlockingDialog(dialog);
    co_return code == QDialog::Accepted;
}

// The book is taken by value, so the coroutine works on its own copy whatever happens to the
// caller's.
QCoro::Task<ExistingChoice> showExistingBook(QWidget* context, TranslateFn t, Book book) {
    QDialog* dialog = scanDialog(context, QStringLiteral("info"), material_palette::kBlue, t(QStringLiteral("batch_scan_existing_title")));
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    // Without a cover no placeholder is added, and the title takes the whole row.
    if (const std::optional<QString> cover = book.displayCoverUrl()) {
        auto* image = new CachedBookCover(dialog);
        image->setCoverSize(50, 70);
        image->setFixedSize(50, 70);
        // The error view handed over is an empty widget, so it puts no text or icon into the 50 by
        // 70 box.
        image->setErrorView(new QWidget(image));
        image->setCoverUrl(*cover);
        row->addWidget(image);
    }
    QLabel* title = text_labels::wrapped(book.title(), dialog, {.weight = QFont::Bold});
    row->addWidget(title, 1);
    // QDialog::layout() returns a plain QLayout, which has no addLayout. The cast is valid because
    // scanDialog installed a QVBoxLayout.
    static_cast<QVBoxLayout*>(dialog->layout())->addLayout(row);
    scanDialogText(dialog, t(QStringLiteral("batch_scan_existing_message")));
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* skip = scanDialogButton(box, t(QStringLiteral("batch_scan_skip")), "batchSkip", "text");
    QPushButton* add = scanDialogButton(box, t(QStringLiteral("batch_scan_add_copy")), "batchAddCopy", nullptr,
                                        QStringLiteral("add"));
    add->setDefault(true);
    QObject::connect(skip, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(add, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->layout()->addWidget(box);
    add->setFocus();
    const int code = co_await runNonBlockingDialog(dialog);
    // Leaving the dialog in any way other than the add button counts as Skip, so no copy is added
    // by accident.
    co_return code == QDialog::Accepted ? ExistingChoice::AddCopy : ExistingChoice::Skip;
}

// The offline flag changes only the icon, the title and the text; the buttons and the meaning of
// the result stay the same. True asks the caller to open the form for adding the book.
QCoro::Task<bool> showNotFound(QWidget* context, TranslateFn t, QString isbn, bool offline) {
    QDialog* dialog =
        offline ? scanDialog(context, QStringLiteral("wifi_off"), material_palette::kOrange, t(QStringLiteral("scan_offline_title")))
                : scanDialog(context, QStringLiteral("help"), material_palette::kOrange, t(QStringLiteral("book_not_found")));
    scanDialogText(dialog, offline ? t(QStringLiteral("scan_offline_message")) + QStringLiteral("\n\nISBN: ") + isbn
                                   : QStringLiteral("ISBN: ") + isbn);
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* cancel = scanDialogButton(box, t(QStringLiteral("cancel")), "dialogCancel", "text");
    QPushButton* add = scanDialogButton(box, t(QStringLiteral("add_book_manually")), "addBookManually", nullptr,
                                        QStringLiteral("edit"));
    add->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(add, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->layout()->addWidget(box);
    add->setFocus();
    const int code = co_await runNonBlockingDialog(dialog);
    co_return code == QDialog::Accepted;
}

}  // namespace

// Fills only the empty members, so a test can replace one question and keep the other dialogs.
// Afterwards every member is set and the screen may call it without a check. Each lambda holds its
// own copy of the translator and passes it by value into the coroutine, which therefore does not
// depend on the lambda staying alive.
Prompts withDialogs(TranslateFn translate, Prompts custom) {
    Prompts p = std::move(custom);
    if (!p.invalidBarcode) p.invalidBarcode = [translate](QWidget* c) { return showInvalidBarcode(c, translate); };
    if (!p.isbnInput) p.isbnInput = [translate](QWidget* c) { return showIsbnInput(c, translate); };
    if (!p.confirmDiscard) p.confirmDiscard = [translate](QWidget* c, int n) { return showConfirmDiscard(c, translate, n); };
    if (!p.existingBook) p.existingBook = [translate](QWidget* c, Book b) { return showExistingBook(c, translate, std::move(b)); };
    if (!p.notFound) {
        p.notFound = [translate](QWidget* c, QString isbn, bool offline) {
            return showNotFound(c, translate, std::move(isbn), offline);
        };
    }
    return p;
}

}  // namespace scan_prompts
