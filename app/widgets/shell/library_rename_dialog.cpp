/*
 * Asks for a new library name and saves it. The dialog itself only refuses a blank text; it then
 * starts saveLibraryName() and closes. The coroutine writes the settings before it turns to the
 * directory hub, so the name is already stored when a hub step fails.
 */
#include "widgets/shell/library_rename_dialog.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/theme_provider.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/shell/shell_text_keys.h"

namespace {

void logHubFailure(const std::exception_ptr& error) {
    qWarning().noquote() << QStringLiteral("Hub name update failed: ") + errorText(error);
}

}  // namespace

// The hooks and the text are taken by value because the save goes on after the dialog is gone. The
// settings are a reference and must live until the coroutine ends.
QCoro::Task<> saveLibraryName(ThemeProvider& settings, LibraryRenameHooks hooks, QString text) {
    const QString name = text.trimmed();
    if (name.isEmpty()) co_return;
    settings.setLibraryName(name, true);
    if (!hooks.available()) co_return;
    try {
        const std::optional<DirectoryRegistration> registration = hooks.currentRegistration();
        // Without a current registration there is nothing to rename in the hub, and a rename does
        // not create an entry.
        if (!registration) co_return;
        const int bookCount = co_await hooks.countBooks();
        // Name, book count and country are fresh; the other fields repeat the current
        // registration, so the request changes no other choice.
        HubRegistrationRequest request;
        request.acceptFrom = registration->acceptFrom;
        request.allowBorrowing = registration->allowBorrowing;
        request.bookCount = bookCount;
        request.displayName = name;
        request.isListed = registration->isListed;
        request.locationCountry = settings.country();
        request.nodeId = registration->nodeId;
        request.requiresApproval = registration->requiresApproval;
        co_await hooks.registerLibrary(request);
    } catch (...) {
        logHubFailure(std::current_exception());
    }
}

LibraryRenameDialog::LibraryRenameDialog(ThemeProvider& settings, LibraryRenameHooks hooks, const TranslateFn& translate,
                                         QWidget* parent)
    : QDialog(parent), _settings(settings), _hooks(std::move(hooks)), _field(new QLineEdit(this)) {
    setObjectName(QStringLiteral("libraryRenameDialog"));
    setWindowTitle(translate(shell_keys::renameTitle));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    auto* title = new QLabel(translate(shell_keys::renameTitle), this);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);
    // Without a stored name the field starts with the default one, and saving it untouched stores
    // that default.
    const QString current = settings.libraryName().isEmpty() ? settings.buildDefaultLibraryName() : settings.libraryName();
    _field->setObjectName(QStringLiteral("libraryNameField"));
    _field->setText(current);
    _field->setPlaceholderText(translate(shell_keys::renameHint));
    _field->setMinimumWidth(280);
    layout->addWidget(_field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _cancel = new QPushButton(translate(shell_keys::cancel), this);
    _cancel->setObjectName(QStringLiteral("renameCancel"));
    _cancel->setProperty("variant", QStringLiteral("text"));
    _cancel->setAutoDefault(false);
    _save = new QPushButton(translate(shell_keys::save), this);
    _save->setObjectName(QStringLiteral("renameSave"));
    _save->setAutoDefault(false);
    buttons->addWidget(_cancel);
    buttons->addWidget(_save);
    layout->addLayout(buttons);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_save, &QPushButton::clicked, this, &LibraryRenameDialog::submit);
    // With auto-default off on both buttons, Enter submits through this connection alone and not a
    // second time through a pressed button.
    connect(_field, &QLineEdit::returnPressed, this, &LibraryRenameDialog::submit);
    _field->setFocus();
    // With the whole name selected, typing replaces it.
    _field->selectAll();
}

// A blank text leaves the dialog open and starts nothing.
void LibraryRenameDialog::submit() {
    const QString text = _field->text();
    if (text.trimmed().isEmpty()) return;
    // The dialog closes at once; the save runs on without it.
    zone::spawn(saveLibraryName(_settings, _hooks, text));
    accept();
}
