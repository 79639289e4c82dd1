/*
 * Holds the decisions of the loans screen as free functions without widgets: which tabs show, how
 * dates are read, which loans and copies pass the filters, and what text a failure gets. Route
 * values and switches decide the tabs and the first filter, and lentView and borrowedView then
 * turn the full lists into those shown. The current moment, the locale and the translation come in
 * as arguments.
 */
#include "screens/loans/loans_rules.h"

#include <algorithm>

#include <QJsonValue>
#include <QSet>
#include <QUrlQuery>

#include "backends/backend_error.h"
#include "models/book.h"
#include "platform/http_types.h"
#include "screens/loans/borrowed_copy_display.h"
#include "utils/date_display.h"
#include "utils/errors.h"

namespace loans_rules {

namespace {

std::optional<QString> loansQueryValue(const QUrlQuery& query, const char* key) {
    const QString k = QLatin1String(key);
    // A missing item and an empty one differ: "?tab=" gives an empty text, while a query without
    // tab gives no value.
    if (!query.hasQueryItem(k)) return std::nullopt;
    return query.queryItemValue(k, QUrl::FullyDecoded);
}

// The needle must already be in lower case. The views fold it once before their loops instead of
// once for each row.
bool loansContainsFolded(const QString& text, const QString& needleLower) {
    return text.toLower().contains(needleLower);
}

// Digits and X of an ISBN as the books may write it with hyphens or blanks.
QString loansIsbnKey(const QString& isbn) {
    // "2-07-036822-x" becomes "207036822X". Ten-digit and thirteen-digit forms are not converted
    // into each other, so they remain different keys.
    QString out;
    for (const QChar c : isbn) {
        if (c.isDigit() || c == QLatin1Char('X') || c == QLatin1Char('x')) out.append(c.toUpper());
    }
    return out;
}

}  // namespace

// ---- Route and tabs

LoansRoute LoansRoute::fromQuery(const QUrlQuery& query) {
    return {loansQueryValue(query, "tab"), loansQueryValue(query, "status"), loansQueryValue(query, "sub")};
}

bool networkReachable(const LoanSwitches& s) {
    return s.networkDiscoveryEnabled || s.remoteReachableEnabled || s.hubRegistered;
}

// Needs a network and also something to show: lending, borrowing, validation of connections, or a
// connection already waiting.
bool requestsTabShown(const LoanSwitches& s) {
    return networkReachable(s) && (s.canLendBooks || s.canBorrowBooks || s.connectionValidationEnabled || s.pendingConnections);
}

// Being registered with the hub is not enough here, although networkReachable accepts it: with the
// hub alone the requests tab can show while this stays false.
bool loadsPeerRequests(const LoanSwitches& s) { return s.networkDiscoveryEnabled || s.remoteReachableEnabled; }

// The order of the appends is the order of the tabs, and firstMainTab computes its indexes from
// it.
QList<MainTab> shownTabs(const LoanSwitches& s) {
    QList<MainTab> tabs;
    if (requestsTabShown(s)) tabs.append(MainTab::Requests);
    if (s.canLendBooks) tabs.append(MainTab::Lent);
    if (s.canBorrowBooks) tabs.append(MainTab::Borrowed);
    return tabs;
}

// With all three tabs "lent" gives 1 and "borrowed" gives 2; without the requests tab they give 0
// and 1. No tab, an unknown name or a tab that is switched off gives 0, as comparing an empty
// optional with a text is false.
int firstMainTab(const LoanSwitches& s, const std::optional<QString>& tab) {
    const int count = std::max(1, int(shownTabs(s).size()));
    if (tab == QLatin1String("lent") && s.canLendBooks) return requestsTabShown(s) ? 1 : 0;
    if (tab == QLatin1String("borrowed") && s.canBorrowBooks) return count - 1;
    return 0;
}

QString mainTabLabelKey(MainTab tab) {
    switch (tab) {
    case MainTab::Requests: return QStringLiteral("tab_requests");
    case MainTab::Lent: return QStringLiteral("tab_lent");
    case MainTab::Borrowed: return QStringLiteral("tab_borrowed");
    }
    return {};
}

QString mainTabObjectName(MainTab tab) {
    switch (tab) {
    case MainTab::Requests: return QStringLiteral("requestsTab");
    case MainTab::Lent: return QStringLiteral("lentTab");
    case MainTab::Borrowed: return QStringLiteral("borrowedTab");
    }
    return {};
}

// A status from the route is accepted only if lentView knows it as a filter; anything else becomes
// "all".
QString initialLentFilter(const std::optional<QString>& status) {
    if (status && (*status == QLatin1String("active") || *status == QLatin1String("overdue") ||
                   *status == QLatin1String("returned"))) {
        return *status;
    }
    return QStringLiteral("all");
}

// "returned" is not accepted here, so a route that carries it opens the borrowed tab with "all".
QString initialBorrowedFilter(const std::optional<QString>& status) {
    if (status && (*status == QLatin1String("active") || *status == QLatin1String("overdue"))) return *status;
    return QStringLiteral("all");
}

QStringList RequestsSubTabs::visible() const {
    QStringList out;
    if (lendingEnabled) out << QStringLiteral("received");
    if (borrowingEnabled) out << QStringLiteral("sent");
    if (connectionValidationEnabled || pendingConnections) out << QStringLiteral("connections");
    return out;
}

// At least one, even when visible() is empty.
int RequestsSubTabs::count() const { return std::max(1, int(visible().size())); }

int requestsSubTabIndex(const RequestsSubTabs& tabs, const std::optional<QString>& name) {
    if (!name) return 0;
    // indexOf gives -1 for a name that is not visible, which becomes the first sub-tab.
    return std::max(0, int(tabs.visible().indexOf(*name)));
}

// ---- Dates

std::optional<QDateTime> parseMoment(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    if (t.size() == 10) {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        if (d.isValid()) return QDateTime(d, QTime(0, 0));
        return std::nullopt;
    }
    // The formats are tried in turn until one gives a valid moment; a text that fits none has no
    // value.
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid()) dt = QDateTime::fromString(t, Qt::ISODate);
    // "2024-06-05 10:00" as some stores write it.
    if (!dt.isValid()) dt = QDateTime::fromString(QString(t).replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODate);
    if (!dt.isValid()) return std::nullopt;
    return dt;
}

bool dueBefore(const QString& dueDate, const QDateTime& now) {
    // A bare day against a local now, by the calendar: a local midnight costs a time zone
    // lookup, and a list asks this of every loan. (Past midnight of that day is after it.)
    const QString t = dueDate.trimmed();
    if (t.size() == 10 && now.timeSpec() == Qt::LocalTime && now.isValid()) {
        const QDate day = QDate::fromString(t, Qt::ISODate);
        if (!day.isValid()) return false;
        const QDate today = now.date();
        // For a due date of "2024-06-05", midnight at the start of that day is not yet past it,
        // but one second later is, so the loan is overdue during its due day. This equals
        // comparing local midnight with now, as the general path below does.
        return day < today || (day == today && now.time() > QTime(0, 0));
    }
    const auto due = parseMoment(dueDate);
    // A due date that cannot be read never counts as past.
    return due && *due < now;
}

std::optional<QString> monthOf(const QString& date) {
    // Only the length is tested: "2024-06-05" gives "2024-06", and a text under seven characters
    // has no month.
    if (date.size() < 7) return std::nullopt;
    return date.left(7);
}

QStringList monthsOf(const QStringList& dates) {
    QStringList months;
    QSet<QString> seen;
    for (const QString& d : dates) {
        const auto m = monthOf(d);
        if (m && !seen.contains(*m)) {
            seen.insert(*m);
            months.append(*m);
        }
    }
    // Year and month with leading zeros sort as text in order of time, so descending order puts
    // the newest first: dates in 2024-05, 2024-06 and 2024-05 give "2024-06", "2024-05".
    std::sort(months.begin(), months.end(), std::greater<QString>());
    return months;
}

QString formatMonth(const QString& month, const QLocale& locale) {
    // A day is added because a month alone is not a full ISO date. A text that still does not
    // parse is returned as it came.
    const QDate d = QDate::fromString(month + QStringLiteral("-01"), Qt::ISODate);
    if (!d.isValid()) return month;
    // The month's name as it stands alone ("juin", "Juni"), then the year.
    const QString name = locale.standaloneMonthName(d.month(), QLocale::LongFormat);
    if (name.isEmpty()) return month;
    return name + QLatin1Char(' ') + QString::number(d.year());
}

QString formatDate(const QString& text, const QLocale& locale) {
    const auto moment = parseMoment(text);
    // An unreadable date is shown as written instead of being dropped.
    if (!moment) return text;
    const QString out = date_display::day(moment->date(), locale);
    return out.isEmpty() ? text : out;
}

// ---- Lent tab

LoanState loanState(const Loan& loan, const QDateTime& now) {
    // Tested first, so a loan returned after its due date is Returned and not Overdue. The three
    // states exclude each other, and the "active" filter therefore leaves out overdue loans.
    if (loan.isReturned()) return LoanState::Returned;
    if (!loan.dueDate().isEmpty() && dueBefore(loan.dueDate(), now)) return LoanState::Overdue;
    return LoanState::Active;
}

// A loan has to pass the status, the month and the search, the last by either its book title or
// its contact name. A status other than the three named ones, such as "all", lets each state
// through.
QList<Loan> lentView(const QList<Loan>& loans, const ListFilters& filters, const QDateTime& now) {
    const QString needle = filters.search.toLower();
    QList<Loan> kept;
    for (const Loan& loan : loans) {
        const LoanState state = loanState(loan, now);
        if (filters.status == QLatin1String("active") && state != LoanState::Active) continue;
        if (filters.status == QLatin1String("overdue") && state != LoanState::Overdue) continue;
        if (filters.status == QLatin1String("returned") && state != LoanState::Returned) continue;
        // The month is compared as a prefix: "2024-06" keeps "2024-06-05" and "2024-06-05T10:00".
        if (filters.month && !loan.loanDate().startsWith(*filters.month)) continue;
        if (!needle.isEmpty() && !loansContainsFolded(loan.bookTitle(), needle) && !loansContainsFolded(loan.contactName(), needle)) {
            continue;
        }
        kept.append(loan);
    }
    const bool returnedLast = filters.status == QLatin1String("all");
    std::stable_sort(kept.begin(), kept.end(), [returnedLast](const Loan& a, const Loan& b) {
        // Under "all", loans still out come before the returned ones, and the date decides only
        // within each group. Otherwise the newest loan date comes first, compared as text, which
        // follows time for ISO dates written alike. The stable sort keeps equal dates in their
        // incoming order.
        if (returnedLast && a.isReturned() != b.isReturned()) return !a.isReturned();
        return a.loanDate() > b.loanDate();
    });
    return kept;
}

// ---- Borrowed tab

bool borrowedOverdue(const BorrowedCopy& copy, const QDateTime& now) {
    const QString due = borrowed_copy_display::BorrowedCopyDisplay::fromCopy(copy).borrowDueDate;
    return !due.isEmpty() && dueBefore(due, now);
}

// Unlike lentView, only "overdue" narrows by status, so "active" keeps overdue copies too, and the
// copies stay in the order given. The search looks at the title and the notes.
QList<BorrowedCopy> borrowedView(const QList<BorrowedCopy>& copies, const ListFilters& filters, const QDateTime& now) {
    const QString needle = filters.search.toLower();
    QList<BorrowedCopy> kept;
    for (const BorrowedCopy& copy : copies) {
        if (filters.status == QLatin1String("overdue") && !borrowedOverdue(copy, now)) continue;
        // A copy without an acquisition date becomes an empty text, which matches no real month,
        // so it drops out once a month is chosen.
        if (filters.month && !copy.acquisitionDate.value_or(QString()).startsWith(*filters.month)) continue;
        if (!needle.isEmpty() && !loansContainsFolded(copy.title.value_or(QString()), needle) &&
            !loansContainsFolded(copy.notes.value_or(QString()), needle)) {
            continue;
        }
        kept.append(copy);
    }
    return kept;
}

std::optional<QString> borrowedBookToOpen(const BorrowedCopy& copy) {
    // An empty id is treated like a missing one: the book's id is preferred, then the copy's own,
    // and with neither there is nothing to open.
    if (copy.bookId && !copy.bookId->isEmpty()) return copy.bookId;
    if (copy.id && !copy.id->isEmpty()) return copy.id;
    return std::nullopt;
}

// ---- Failures

namespace {

QString loansConflictText(const QString& error, const std::function<QString(const QString&)>& translate) {
    // The match is on the wording of the reply, so a change of these English phrases at their
    // source would turn this into the general conflict text.
    if (error.contains(QLatin1String("No available copies")) || error.contains(QLatin1String("No copy found"))) {
        return translate(QStringLiteral("error_no_available_copy"));
    }
    return translate(QStringLiteral("error_409_conflict"));
}

QString loansReplyErrorEntry(const HttpResponse& reply) {
    if (!reply.body || !reply.body->isObject()) return QString();
    const QJsonValue v = reply.body->toObject().value(QStringLiteral("error"));
    // A missing or null entry gives an empty text, which the caller takes as no message. A value
    // that is not a text is converted, so the number 12 gives "12".
    if (v.isUndefined() || v.isNull()) return QString();
    return v.isString() ? v.toString() : v.toVariant().toString();
}

}  // namespace

// Rethrows the stored exception to choose the text by its type, so error must hold an exception.
// For an HttpError the order is a 409 reply, then timeout or offline, then the reply's own "error"
// entry, and last the cause or what(). translate is called without a test and must not be empty.
QString friendlyErrorMessage(const std::exception_ptr& error, const std::function<QString(const QString&)>& translate) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& e) {
        // Checked before the kind of failure, because a conflict has texts of its own.
        if (e.response() && e.response()->statusCode == 409) return loansConflictText(loansReplyErrorEntry(*e.response()), translate);
        switch (e.kind()) {
        case HttpErrorKind::ConnectionTimeout:
        case HttpErrorKind::ReceiveTimeout: return translate(QStringLiteral("error_peer_timeout"));
        case HttpErrorKind::ConnectionError: return translate(QStringLiteral("error_peer_offline"));
        default: break;
        }
        if (e.response()) {
            const QString entry = loansReplyErrorEntry(*e.response());
            if (!entry.isEmpty()) return entry;
        }
        const QString cause = e.cause().isEmpty() ? QString::fromUtf8(e.what()) : e.cause();
        return cause;
    } catch (const BackendError& e) {
        // The typed backends carry the core's own text and the status behind it.
        if (e.status() == 409) return loansConflictText(QString::fromUtf8(e.what()), translate);
        return QString::fromUtf8(e.what());
    } catch (...) {
        return errorText(std::current_exception());
    }
}

// ---- Hub requests

QStringList distinctIsbns(const QStringList& isbns) {
    // Keeps the first of each in incoming order. The comparison is on the raw text, so the same
    // ISBN with and without hyphens stays as two entries.
    QStringList out;
    QSet<QString> seen;
    for (const QString& isbn : isbns) {
        if (isbn.isEmpty() || seen.contains(isbn)) continue;
        seen.insert(isbn);
        out.append(isbn);
    }
    return out;
}

// Indexes the books by normalised ISBN first, so each ISBN asked for costs one lookup and not a
// walk through the books. Asked for "978-2-07-036822-8", it finds a book stored as "9782070368228"
// and returns its id under the hyphenated spelling, so callers look up with the text they passed
// in.
QHash<QString, QString> isbnToBookId(const QStringList& isbns, const QList<Book>& books) {
    QHash<QString, QString> byKey;
    for (const Book& b : books) {
        if (!b.isbn() || !b.id() || b.id()->isEmpty()) continue;
        const QString key = loansIsbnKey(*b.isbn());
        // The first book with an ISBN keeps it, as a lookup would find it first.
        if (!key.isEmpty() && !byKey.contains(key)) byKey.insert(key, *b.id());
    }
    QHash<QString, QString> out;
    for (const QString& isbn : isbns) {
        const auto it = byKey.constFind(loansIsbnKey(isbn));
        // An ISBN without a match is left out of the result. Empty keys were never stored, so a
        // text without digits or X finds nothing.
        if (it != byKey.constEnd()) out.insert(isbn, *it);
    }
    return out;
}

}  // namespace loans_rules
