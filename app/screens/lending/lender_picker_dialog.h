#pragma once

// Asking who lent a book (one of the user's library portals, a contact, a contact made on the
// spot, or a place typed by hand) and until when. Every way out that is not a choice answers
// nothing, and the caller then records nothing.

#include <functional>
#include <optional>

#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "models/contact.h"
#include "state/local_library_portal.h"
#include "utils/translation_lookup.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace lender_picker_dialog {

// The contacts holding the book first, then by display name compared on UTF-16 code units
// (so case-sensitive). The given list is left as it is.
QList<Contact> sortContactsForLender(QList<Contact> contacts);

struct DueDateRange {
    QDate first, initial, last;
    bool operator==(const DueDateRange&) const = default;
};
// From 1 January of last year to 31 December of the year after next, opening three weeks on.
DueDateRange borrowDueDateRange(const QDate& today);

// The contact the user made, or nothing when the form was left.
using NewContactFn = std::function<QCoro::Task<std::optional<Contact>>()>;

// The lender's name; nothing when the user gives up or `context` goes away.
QCoro::Task<std::optional<QString>> pickLenderName(QWidget* context, QList<Contact> contacts, NewContactFn newContact,
                                                   QList<LocalLibraryPortal> portals, TranslateFn translate);
// The due date as YYYY-MM-DD; nothing when skipped.
QCoro::Task<std::optional<QString>> pickBorrowDueDate(QWidget* context, QDate today, TranslateFn translate);

}  // namespace lender_picker_dialog

// What the lender picker answers.
struct LenderChoice {
    enum class Kind { named, newContact, place };
    Kind kind = Kind::named;
    QString name;
};

class LenderPickerDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LenderPickerDialog)

public:
    // `contacts` already sorted.
    LenderPickerDialog(const QList<LocalLibraryPortal>& portals, const QList<Contact>& contacts, TranslateFn translate,
                       QWidget* parent = nullptr);

    const std::optional<LenderChoice>& choice() const { return _choice; }
    // The entries' buttons, in order (section titles and the divider are not entries).
    const QList<QPushButton*>& entries() const { return _entries; }
    bool hasDivider() const { return _divider != nullptr; }

private:
    void addEntry(const QString& icon, const QString& title, const QString& subtitle, LenderChoice choice);

    TranslateFn _translate;
    std::optional<LenderChoice> _choice;
    QList<QPushButton*> _entries;
    QWidget* _list = nullptr;
    QWidget* _divider = nullptr;
};

class PlaceNameDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceNameDialog)

public:
    explicit PlaceNameDialog(TranslateFn translate, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    QLabel* message() const { return _message; }
    // The trimmed name once confirmed.
    const QString& placeName() const { return _name; }
    // Validates: closes with the trimmed name, or shows why not and stays open.
    void submit();

private:
    QLineEdit* _field = nullptr;
    QLabel* _message = nullptr;
    QString _name;
    TranslateFn _translate;
};

class DueDateDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DueDateDialog)

public:
    DueDateDialog(lender_picker_dialog::DueDateRange range, TranslateFn translate, QWidget* parent = nullptr);

    class QCalendarWidget* calendar() const { return _calendar; }

private:
    class QCalendarWidget* _calendar = nullptr;
};
