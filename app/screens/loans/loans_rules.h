#pragma once

// The loans screen's rules that need no widget: which tabs exist and which opens first, the
// filters the route preselects, a loan's or a borrowed copy's state on a given clock, the lent
// and borrowed lists as filtered and sorted, months and dates as shown, the user text of a
// failure, and the hub requests' ISBNs matched to the own books.

#include <exception>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include "backends/lending_backend.h"
#include "models/loan.h"

class Book;
class QUrlQuery;

namespace loans_rules {

// ---- Route and tabs

// The query of "/requests": tab ("lent", "borrowed", "requests"), status and sub-tab.
struct LoansRoute {
    std::optional<QString> tab;
    std::optional<QString> status;
    std::optional<QString> sub;

    static LoansRoute fromQuery(const QUrlQuery& query);
};

// The module switches and the hub registration, read once when the screen opens.
struct LoanSwitches {
    bool canLendBooks = false;
    bool canBorrowBooks = false;
    bool connectionValidationEnabled = false;
    bool networkDiscoveryEnabled = false;
    bool remoteReachableEnabled = false;
    bool hubRegistered = false;
    // Libraries wait for the user's answer: with validation off too, a stranger that came without
    // an invitation of this library waits.
    bool pendingConnections = false;
};

bool networkReachable(const LoanSwitches& s);
bool requestsTabShown(const LoanSwitches& s);
// Only these two switches make the screen load peer requests; the hub alone does not.
bool loadsPeerRequests(const LoanSwitches& s);

enum class MainTab { Requests, Lent, Borrowed };
// In their order: requests, lent, borrowed, each only when shown.
QList<MainTab> shownTabs(const LoanSwitches& s);
// The first tab's index for the route's "tab".
int firstMainTab(const LoanSwitches& s, const std::optional<QString>& tab);
QString mainTabLabelKey(MainTab tab);
QString mainTabObjectName(MainTab tab);

// "all", "active", "overdue" or "returned".
QString initialLentFilter(const std::optional<QString>& status);
// "all", "active" or "overdue".
QString initialBorrowedFilter(const std::optional<QString>& status);

struct RequestsSubTabs {
    bool lendingEnabled = false;
    bool borrowingEnabled = false;
    bool connectionValidationEnabled = false;
    bool pendingConnections = false;

    // "received", "sent", "connections", each when its switch is on (connections also while
    // libraries wait).
    QStringList visible() const;
    // At least 1.
    int count() const;
};
int requestsSubTabIndex(const RequestsSubTabs& tabs, const std::optional<QString>& name);

// ---- Dates

// An ISO date or date-time; a date alone is the start of that day in local time.
std::optional<QDateTime> parseMoment(const QString& text);
// A due date that parses and lies before `now`; one that does not parse is never overdue.
bool dueBefore(const QString& dueDate, const QDateTime& now);
// The first seven characters ("2024-06") of a date text of at least seven.
std::optional<QString> monthOf(const QString& date);
// The distinct months of the dates, newest first.
QStringList monthsOf(const QStringList& dates);
// "June 2024" in the locale; the month text as it is when it is no month.
QString formatMonth(const QString& month, const QLocale& locale);
// "Jun 5, 2024" (or "5 juin 2024") in the locale; the text as it is when it is no date.
QString formatDate(const QString& text, const QLocale& locale);

// ---- Lent tab

enum class LoanState { Active, Overdue, Returned };
LoanState loanState(const Loan& loan, const QDateTime& now);

struct ListFilters {
    QString status = QStringLiteral("all");
    std::optional<QString> month;
    QString search;
};
// Kept by status, month and search (title or contact name, any case); with "all" the loans not
// returned first; newest loan date first within.
QList<Loan> lentView(const QList<Loan>& loans, const ListFilters& filters, const QDateTime& now);

// ---- Borrowed tab

bool borrowedOverdue(const BorrowedCopy& copy, const QDateTime& now);
// Kept in list order by "overdue", month of the acquisition date and search (title or notes).
QList<BorrowedCopy> borrowedView(const QList<BorrowedCopy>& copies, const ListFilters& filters, const QDateTime& now);
// The book a card opens: its book id, else its own id.
std::optional<QString> borrowedBookToOpen(const BorrowedCopy& copy);

// ---- Failures

// The user text of a failure; `translate` gives the texts of the keys.
QString friendlyErrorMessage(const std::exception_ptr& error, const std::function<QString(const QString&)>& translate);

// ---- Hub requests

// The ISBNs in order of first appearance, each once, empty ones left out.
QStringList distinctIsbns(const QStringList& isbns);
// Each ISBN that one of the books carries (compared on digits and X) to that book's id.
QHash<QString, QString> isbnToBookId(const QStringList& isbns, const QList<Book>& books);

}  // namespace loans_rules
