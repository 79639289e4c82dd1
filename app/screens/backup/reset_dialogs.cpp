// The reset levels' dialogs: the choice of level with its three option tiles, and the second
// confirmation.

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "state/theme_provider.h"
#include "screens/backup/backup_actions.h"
#include "screens/backup/backup_action_tile.h"
#include "theme/theme_data.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/text_labels.h"

namespace {

// The colours rise with the reach of the reset: orange for books, deep orange for books and
// shelves, dark red for everything. Orange and dark red also fill the confirm button of the second
// dialog.
const QColor kResetOrange(0xFB, 0x8C, 0x00);
const QColor kResetDeepOrange(0xF4, 0x51, 0x1E);
const QColor kResetDarkRed(0xB7, 0x1C, 0x1C);

// Builds the shell both dialogs share and hands back, through the two out pointers, the outer
// column and an empty title row for the caller to fill. Both pointers must be valid, as they are
// written unconditionally. A null context gives a dialog without a parent.
QDialog* resetDialogFrame(QWidget* context, const QString& objectName, QVBoxLayout** layout, QHBoxLayout** titleRow) {
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(objectName);
    dialog->setModal(true);
    dialog->setMinimumWidth(300);
    dialog->setMaximumWidth(520);
    auto* v = new QVBoxLayout(dialog);
    v->setContentsMargins(24, 20, 24, 16);
    v->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    v->addLayout(row);
    *layout = v;
    *titleRow = row;
    return dialog;
}

QLabel* resetDialogTitle(const QString& text, QWidget* parent) {
    QLabel* heading = text_labels::dialogTitle(text, parent);
    // Translated titles can be longer than the dialog's 520 pixel maximum, so they wrap.
    heading->setWordWrap(true);
    return heading;
}

QPushButton* resetDialogButton(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // Inside a QDialog push buttons are auto-default, and the focused one would then answer Enter.
    // Turning this off leaves Enter to the button explicitly made default.
    b->setAutoDefault(false);
    return b;
}

// Runs as a spawned coroutine after the choice dialog is over, so it holds its own services by
// value and watches the context through a QPointer. The other two levels below follow the same
// pattern: ask, check, reset.
QCoro::Task<> confirmAndResetBooks(QPointer<QWidget> context, BackupActionServices services) {
    const QString title = services.translate(QStringLiteral("reset_books_confirm_title"));
    const QString message = services.translate(QStringLiteral("reset_books_confirm_body"));
    const bool confirmed = co_await BackupActions::_showConfirmationDialog(context, services.translate, title, message);
    // The context may be destroyed while the question is open, so a yes counts only if it still
    // exists.
    if (!confirmed || !context) co_return;
    // Services are moved only in this last call, because the title, the message and the dialog
    // above still read the translator from them.
    co_await BackupActions::_performResetBooks(context, std::move(services));
}

QCoro::Task<> confirmAndResetBooksShelvesCollections(QPointer<QWidget> context, BackupActionServices services) {
    // The collections setting selects the wording alone; the same reset runs in both cases.
    const bool collections = services.settings->collectionsEnabled();
    // The reference points into this coroutine's own parameter, which lives in its frame across
    // the await, so it stays valid until services are moved at the end.
    const TranslateFn& translate = services.translate;
    const QString title = collections ? translate(QStringLiteral("reset_books_shelves_collections_confirm_title"))
                                      : translate(QStringLiteral("reset_books_shelves_confirm_title"));
    const QString message = collections ? translate(QStringLiteral("reset_books_shelves_collections_confirm_body"))
                                        : translate(QStringLiteral("reset_books_shelves_confirm_body"));
    const bool confirmed = co_await BackupActions::_showConfirmationDialog(context, services.translate, title, message);
    if (!confirmed || !context) co_return;
    co_await BackupActions::_performResetBooksShelvesCollections(context, std::move(services));
}

QCoro::Task<> confirmAndResetAll(QPointer<QWidget> context, BackupActionServices services) {
    const QString title = services.translate(QStringLiteral("reset_all_confirm_title"));
    const QString message = BackupActions::fullResetMessage(services.translate);
    // The final true marks the question as destructive, which turns the confirm button dark red
    // and labels it with reset_confirm_delete_all in place of the plain confirm.
    const bool confirmed = co_await BackupActions::_showConfirmationDialog(context, services.translate, title, message, true);
    if (!confirmed || !context) co_return;
    co_await BackupActions::_performFullReset(context, std::move(services));
}

}  // namespace

// Asks one yes/no question and resumes with the answer. The texts and the translator are taken by
// value, since a reference parameter could dangle while the coroutine is suspended.
QCoro::Task<bool> BackupActions::_showConfirmationDialog(QWidget* context, TranslateFn translate, QString title, QString message,
                                                         bool isDestructive, std::optional<QString> confirmLabel) {
    QVBoxLayout* layout = nullptr;
    QHBoxLayout* titleRow = nullptr;
    QDialog* dialog = resetDialogFrame(context, QStringLiteral("backupConfirmationDialog"), &layout, &titleRow);
    dialog->setWindowTitle(title);
    titleRow->addWidget(resetDialogTitle(title, dialog), 1);
    QLabel* body = text_labels::wrapped(message, dialog);
    body->setObjectName(QStringLiteral("confirmationMessage"));
    layout->addWidget(body);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = resetDialogButton(translate(QStringLiteral("cancel")), "confirmationCancel", dialog);
    cancel->setProperty("variant", QStringLiteral("text"));
    // A label given by the caller wins; without one, the destructive flag picks the text.
    const QString okLabel = confirmLabel.value_or(isDestructive ? translate(QStringLiteral("reset_confirm_delete_all"))
                                                                : translate(QStringLiteral("confirm")));
    auto* ok = resetDialogButton(okLabel, "confirmationConfirm", dialog);
    // The style sheet sets border: none, so the focus rule has to draw its own frame for keyboard
    // users. darker(160) divides the colour's brightness by 1.6: dark red's 183 becomes about 114.
    const QColor fill = isDestructive ? kResetDarkRed : kResetOrange;
    ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                     " padding: 8px 16px; } QPushButton:focus { border: 2px solid %2; }")
                          .arg(fill.name(), fill.darker(160).name()));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);
    // Enter cancels: a reset is never one keystroke away.
    cancel->setDefault(true);
    // Focus goes to cancel as well as the default mark, because Space presses the focused button
    // whatever the default is.
    cancel->setFocus();
    const int code = co_await runNonBlockingDialog(dialog);
    // Confirm ends the dialog with Accepted; cancel and Escape end it with Rejected, which reads
    // as no.
    co_return code == QDialog::Accepted;
}

// Shows the three levels, waits for the pick and passes its number to the matching
// confirm-and-reset coroutine. Nothing is deleted here: the pick alone only leads to the second
// question.
QCoro::Task<> BackupActions::showResetDialog(QWidget* contextWidget, BackupActionServices services) {
    // Guarded before the first await, because the raw pointer could dangle by the time the dialog
    // closes.
    QPointer<QWidget> context = contextWidget;
    const bool collections = services.settings->collectionsEnabled();
    QVBoxLayout* layout = nullptr;
    QHBoxLayout* titleRow = nullptr;
    QDialog* dialog = resetDialogFrame(context, QStringLiteral("resetChoiceDialog"), &layout, &titleRow);
    const TranslateFn& translate = services.translate;
    const QString title = translate(QStringLiteral("reset_dialog_title"));
    dialog->setWindowTitle(title);
    auto* warning = new QLabel(dialog);
    // The pixmap is rendered for the dialog's pixel ratio, so the icon stays sharp on high-density
    // screens.
    warning->setPixmap(material_icon::pixmap(QStringLiteral("warning"), kResetDarkRed, 24, dialog->devicePixelRatioF()));
    titleRow->addWidget(warning);
    titleRow->addWidget(resetDialogTitle(title, dialog), 1);

    auto* scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so the tiles are laid out to fit and only vertical
    // scrolling is offered.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("resetChoiceContent"));
    // The options lie on the dialog's own background.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, QWidget#resetChoiceContent { background: transparent; }"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QLabel* lead = text_labels::plain(translate(QStringLiteral("reset_dialog_lead")), content, {.weight = QFont::Bold});
    column->addWidget(lead);

    // The option picked closes the choice with its number; its confirmation runs afterwards.
    const auto option = [&](int number, const QColor& colour, const QString& subtitle, const QString& icon,
                            const QString& optionTitle, const char* name) {
        auto* tile = new BackupActionTile(colour, icon, optionTitle, subtitle, content);
        tile->setObjectName(QLatin1String(name));
        // The lambda copies the dialog pointer and the number, since the references captured by
        // the enclosing helper are gone when a click arrives. For example, the middle tile calls
        // done(3), the await below yields 3, and case 3 runs.
        QObject::connect(tile, &QPushButton::clicked, dialog, [dialog, number] { dialog->done(number); });
        column->addWidget(tile);
    };
    // Numbering starts at 2 because done() shares its codes with QDialog: 0 is Rejected and 1 is
    // Accepted. These numbers must match the switch at the end.
    option(2, kResetOrange,
           collections ? translate(QStringLiteral("reset_books_subtitle_collections")) : translate(QStringLiteral("reset_books_subtitle")),
           QStringLiteral("book"), translate(QStringLiteral("reset_books_title")), "resetBooksOption");
    // Here the collections setting changes the title, while for the books level it changes the
    // subtitle.
    option(3, kResetDeepOrange, translate(QStringLiteral("reset_books_shelves_subtitle")), QStringLiteral("layers_clear"),
           booksAndShelvesTitle(translate, collections), "resetBooksShelvesOption");
    option(4, kResetDarkRed, translate(QStringLiteral("reset_all_subtitle")), QStringLiteral("delete_forever"),
           translate(QStringLiteral("reset_all_title")), "resetAllOption");
    // Spare height gathers below the tiles instead of stretching them apart.
    column->addStretch(1);
    scroll->setWidget(content);
    // The scroll area takes all remaining height, and the cancel row, added outside it, stays
    // visible however long the options get.
    layout->addWidget(scroll, 1);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = resetDialogButton(translate(QStringLiteral("cancel")), "resetChoiceCancel", dialog);
    cancel->setProperty("variant", QStringLiteral("text"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(cancel);
    layout->addLayout(row);
    dialog->resize(440, 420);

    const int choice = co_await runNonBlockingDialog(dialog);
    // Without a living context no level starts, even if one was picked.
    if (!context) co_return;
    // The level runs on its own, after the choice dialog has gone: the caller's await ends here.
    switch (choice) {
        // Just one case runs, so each may move the services into its coroutine.
        case 2: zone::spawn(confirmAndResetBooks(context, std::move(services))); break;
        case 3: zone::spawn(confirmAndResetBooksShelvesCollections(context, std::move(services))); break;
        case 4: zone::spawn(confirmAndResetAll(context, std::move(services))); break;
        // Cancel and Escape arrive here as 0.
        default: break;
    }
}
