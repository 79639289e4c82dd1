/*
 * Builds the dialog for an ISBN that is already in the library and waits for the answer without
 * blocking the event loop. Each of the two positive buttons ends the dialog with its own result
 * code, and once the wait is over that code is turned into the screen's DuplicateChoice.
 */
#include "screens/external_search/external_search_prompts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/book.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace external_search_prompts {

// Book and translator are taken by value, so they live in the coroutine's frame while the dialog
// is open, whatever happens to the caller's own objects. After the wait only the result code is
// used, neither the context nor the dialog.
QCoro::Task<ExternalSearchScreen::DuplicateChoice> askDuplicate(QWidget* context, Book existing, TranslateFn translate) {
    using Choice = ExternalSearchScreen::DuplicateChoice;
    // Without a translator the key itself is shown.
    const auto tr_ = [&translate](const char* key) { return translate ? translate(QLatin1String(key)) : QString::fromLatin1(key); };
    const ThemeData& theme = ThemeData::current();
    // The parent is the top-level window and not the context widget, so the dialog does not hang
    // on the life of a page inside that window.
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("duplicateIsbnDialog"));
    dialog->setWindowTitle(tr_("isbn_already_exists"));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(10);
    auto* heading = new QHBoxLayout();
    auto* icon = new QLabel(dialog);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("warning_amber"), material_palette::kOrange, 24, dialog->devicePixelRatioF()));
    heading->addWidget(icon);
    auto* title = new QLabel(tr_("isbn_already_exists"), dialog);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPixelSize(18);
    title->setFont(tf);
    heading->addWidget(title, 1);
    column->addLayout(heading);
    QLabel* book = text_labels::wrapped(existing.title(), dialog, {.weight = QFont::Bold});
    book->setObjectName(QStringLiteral("duplicateIsbnTitle"));
    column->addWidget(book);
    // A missing author and an empty one are treated alike: the line is left out, so no blank row
    // appears.
    if (existing.author() && !existing.author()->isEmpty()) {
        QLabel* author = text_labels::plain(*existing.author(), dialog);
        author->setObjectName(QStringLiteral("duplicateIsbnAuthor"));
        author->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
        column->addWidget(author);
    }
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr_("cancel"), dialog);
    cancel->setObjectName(QStringLiteral("duplicateCancel"));
    // With auto default off, this button does not become the default by taking the focus, so that
    // role stays with the copy button.
    cancel->setAutoDefault(false);
    auto* view = new QPushButton(material_icon::icon(QStringLiteral("visibility"), theme.colors.primary, 18), tr_("view_existing"), dialog);
    view->setObjectName(QStringLiteral("duplicateView"));
    view->setAutoDefault(false);
    auto* copy = new QPushButton(material_icon::icon(QStringLiteral("add"), theme.colors.onPrimary, 18), tr_("add_copy"), dialog);
    copy->setObjectName(QStringLiteral("duplicateCopy"));
    copy->setDefault(true);
    copy->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 8px; padding: 6px 14px; }")
                            .arg(theme.colors.primary.name(), theme.colors.onPrimary.name()));
    buttons->addWidget(cancel);
    buttons->addWidget(view);
    buttons->addWidget(copy);
    column->addLayout(buttons);
    // Both codes keep clear of QDialog's own Rejected (0) and Accepted (1), so an ordinary close
    // cannot be mistaken for a choice.
    constexpr int kView = 10;
    constexpr int kCopy = 11;
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(view, &QPushButton::clicked, dialog, [dialog] { dialog->done(kView); });
    QObject::connect(copy, &QPushButton::clicked, dialog, [dialog] { dialog->done(kCopy); });
    copy->setFocus();
    const int answer = co_await runNonBlockingDialog(dialog);
    if (answer == kView) co_return Choice::View;
    if (answer == kCopy) co_return Choice::Copy;
    // Whatever is neither of the two codes counts as Cancel. The cancel button and Escape both
    // reject the dialog, which gives 0 and ends here.
    co_return Choice::Cancel;
}

}  // namespace external_search_prompts
