#pragma once

// The choices behind the book page's action area, its header menu and the loan flows that need
// no widget: which buttons show, which copy is lent, which peer request a return closes, and the
// loan rows with their due dates.

#include <optional>

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QString>

#include "models/copy.h"
#include "models/loan.h"
#include "models/peer_request.h"
#include "screens/book_details/book_primary_action.h"

class Book;

namespace book_action_rules {

bool hasAvailableCopies(const QList<Copy>& copies);
bool hasLentCopies(const QList<Copy>& copies);
// An owned book without any copy row (an import, an older entry) is its own one copy: it can be
// lent, and the copy is recorded when it is.
bool ownCopyUnrecorded(const Book& book, const QList<Copy>& copies);
// Neither deleted nor marked as not owned while a copy is lent or borrowed.
bool deleteBlocked(const QList<Copy>& copies);
// "delete_disabled_lent_tooltip", "delete_disabled_borrowed_tooltip" or "".
QString deleteDisabledTooltipKey(const QList<Copy>& copies);

struct SecondaryAction {
    QString labelKey, icon, objectName;
    bool emphasised = false;
};
struct ActionSwitches {
    bool canLend = true, commerce = false;
};
// In their order: edit, lend, return, acquire, sell. Return stays whatever the lending switch:
// a lent copy is always taken back from its page.
QList<SecondaryAction> secondaryActions(const Book& book, const QList<Copy>& copies, ActionSwitches switches,
                                        BookPrimaryAction primary);

// The copy to lend to a contact: the first "available" one; nothing when none is (a copy that
// is lent, borrowed or lost is never lent again).
std::optional<Copy> copyToLend(const QList<Copy>& copies);
// The copies a return can concern: the lent ones, else the borrowed ones.
QList<Copy> returnCandidates(const QList<Copy>& copies);
// The accepted incoming request a return closes: one naming a candidate copy (and, when it says,
// the peer that borrowed it); without copy data only the one accepted request for the ISBN. Two
// that cannot be told apart close none.
std::optional<QString> requestToClose(const QList<PeerRequest>& requests, const QString& isbn, const QList<Copy>& candidates);

// The lender and due date of a borrowed copy; the due date falls back on a date in the notes.
struct BorrowedCopyDisplay {
    QString lenderName;
    std::optional<QString> dueDate;
    static BorrowedCopyDisplay fromBookMap(const QJsonObject& map);
};

// YYYY-MM-DD.
QString isoDay(const QDate& day);
// Today plus `days`, as YYYY-MM-DD in local time.
QString dueDay(const QDateTime& now, int days);

// ---- Loan rows

struct LoanRow {
    std::optional<int> copyNumber;
    QString name;
    std::optional<QString> dueDate;
    bool lentOut = false;
    std::optional<QString> notes;
};
// Every open loan, lent or borrowed, whatever the lending and borrowing switches: turning one
// off stops new loans, never hides those still open.
QList<LoanRow> loanRows(const QList<Copy>& copies, const QList<Loan>& activeLoans,
                        const QHash<QString, QString>& borrowerNotes);

std::optional<QDate> parseDueDate(const std::optional<QString>& text);
// Whole days from now to the due date's midnight, the fraction dropped toward zero.
std::optional<int> daysLeft(const std::optional<QDate>& due, const QDateTime& now);
inline bool overdue(const std::optional<int>& days) { return days && *days < 0; }

enum class DueTone { none, urgent, soon, comfortable };
DueTone dueTone(const std::optional<int>& daysLeft);
// `muted` and `error` from the theme.
QColor dueColor(DueTone tone, const QColor& muted, const QColor& error);
inline const QColor kLentAccent{0xE6, 0x7E, 0x22};
inline const QColor kComfortableGreen{0x27, 0xAE, 0x60};

// "Mar 22, 2026" in the locale's medium abbreviated form.
QString formatLoanDate(const QDate& date, const QLocale& locale);

}  // namespace book_action_rules
