#pragma once

// The rename dialog of the library's display name, and the save it starts: the settings store
// first, then (when the library is listed in the directory hub) a new registration under the new
// name. A failure of the hub step is logged and otherwise ignored.

#include <functional>
#include <optional>

#include <QDialog>
#include <QString>

#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class QLineEdit;
class QPushButton;
class ThemeProvider;

// The library's current registration in the directory hub.
struct DirectoryRegistration {
    QString nodeId;
    bool isListed = false;
    bool requiresApproval = false;
    QString acceptFrom;
    bool allowBorrowing = false;
};

struct HubRegistrationRequest {
    QString acceptFrom;
    bool allowBorrowing = false;
    int bookCount = 0;
    QString displayName;
    bool isListed = false;
    QString locationCountry;
    QString nodeId;
    bool requiresApproval = false;
};

// The directory hub holder's part in a rename. Unset hooks: no hub holder, the hub step is
// skipped.
struct LibraryRenameHooks {
    std::function<std::optional<DirectoryRegistration>()> currentRegistration;
    std::function<QCoro::Task<int>()> countBooks;
    std::function<QCoro::Task<bool>(HubRegistrationRequest)> registerLibrary;

    bool available() const { return currentRegistration && countBooks && registerLibrary; }
};

// Trims the text; a blank one changes nothing.
QCoro::Task<> saveLibraryName(ThemeProvider& settings, LibraryRenameHooks hooks, QString text);

class LibraryRenameDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryRenameDialog)

public:
    LibraryRenameDialog(ThemeProvider& settings, LibraryRenameHooks hooks, const TranslateFn& translate,
                        QWidget* parent = nullptr);
    QLineEdit* field() const { return _field; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* cancelButton() const { return _cancel; }

private:
    void submit();

    ThemeProvider& _settings;
    LibraryRenameHooks _hooks;
    QLineEdit* _field;
    QPushButton* _cancel;
    QPushButton* _save;
};
