#pragma once

// The questions of the book page's action flows and header menu: the loan dialog, the lender and
// due-date pickers, the copy picker, the option sheets (ownership, visibility), the
// delete confirmation and the acquisition sheet. Behind an interface so that tests script the
// answers; the widgets answer in the application.

#include <functional>
#include <memory>
#include <optional>

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "models/contact.h"
#include "models/copy.h"
#include "models/loan_recipient.h"
#include "state/local_library_portal.h"
#include "screens/lending/lender_picker_dialog.h"
#include "screens/lending/loan_dialog.h"
#include "utils/translation_lookup.h"

class Book;
class QWidget;

// A row of an option sheet.
struct OptionRow {
    QString value, icon, title, subtitle;
    bool checked = false, enabled = true;
    // Drawn in the error colour (the private row's icon).
    bool warning = false;
};

enum class AcquireOutcome { addToWishlist, borrowed, bought };

class BookActionPrompts {
public:
    virtual ~BookActionPrompts() = default;

    // LoanDialog over `sources`: a borrower contact or an accepted connected library; nothing
    // when dismissed.
    virtual QCoro::Task<std::optional<LoanRecipient>> pickRecipient(QWidget* context, LoanDialogSources sources) = 0;
    // The lender: a library portal, a contact, a contact made through `newContact` or a typed
    // place; nothing on giving up.
    virtual QCoro::Task<std::optional<QString>> pickLenderName(QWidget* context, QList<Contact> contacts,
                                                               QList<LocalLibraryPortal> portals,
                                                               lender_picker_dialog::NewContactFn newContact) = 0;
    // A date from `first` to `last` starting at `initial`; nothing when skipped.
    virtual QCoro::Task<std::optional<QDate>> pickBorrowDueDate(QWidget* context, QDate first, QDate last, QDate initial) = 0;
    // One of several copies; nothing when dismissed.
    virtual QCoro::Task<std::optional<int>> selectCopy(QWidget* context, QList<Copy> copies) = 0;
    // The value of the row chosen; nothing when dismissed.
    virtual QCoro::Task<std::optional<QString>> chooseOption(QWidget* context, QString title, QList<OptionRow> rows) = 0;
    // True only for the confirming button.
    virtual QCoro::Task<bool> confirm(QWidget* context, QString title, QString text, QString cancelLabel,
                                      QString confirmLabel, bool destructive) = 0;
    // AcquisitionSheet.show: the outcome picked; nothing when dismissed.
    virtual QCoro::Task<std::optional<AcquireOutcome>> acquire(QWidget* context, const Book& book,
                                                               bool offerWishlist) = 0;

    // A section of the acquisition sheet for a book; unset or null: none.
    using NetworkSection = std::function<QWidget*(const Book& book, QWidget* parent)>;
    struct AcquisitionHooks {
        // The libraries of the network holding the book.
        NetworkSection network;
        // The library portals and bookshops that can find it.
        NetworkSection links;
        // Opens the settings of the links book pages show; unset: no settings button.
        std::function<void(QWidget* context)> configureLinks;
    };
    // The widgets, their texts through `translate`.
    static std::shared_ptr<BookActionPrompts> widgets(TranslateFn translate, AcquisitionHooks acquisition = {});
};

// What the action area and the header menu take besides the page's backends.
struct BookActionDependencies {
    // Unset: the widgets.
    std::shared_ptr<BookActionPrompts> prompts;
    // HubDirectoryProvider.markCatalogDirty (a delete or visibility change; the debounce pushes).
    std::function<void()> markCatalogDirty;
    // The favourite toggle of the header; unset: no toggle.
    std::function<QWidget*(const Book&, QWidget* parent)> favoriteButton;
};
