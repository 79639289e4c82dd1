/*
 * Decides, from a book, its copies, its loans and peer requests, what the book page offers and
 * shows, without touching a widget or keeping state. Most decisions compare a copy's status text
 * with "available", "loaned" or "borrowed". The copies that returnCandidates picks are meant as
 * input for requestToClose, and the day count from parseDueDate and daysLeft feeds dueTone, whose
 * tone dueColor turns into a colour. Missing or unreadable input mostly ends in an empty optional
 * or list, so callers have to handle that case.
 */
#include "screens/book_details/book_action_rules.h"

#include <algorithm>
#include <limits>

#include <QRegularExpression>

#include "models/book.h"
#include "utils/date_display.h"

namespace book_action_rules {

namespace {

bool anyWithStatus(const QList<Copy>& copies, QLatin1String status) {
    return std::any_of(copies.begin(), copies.end(), [status](const Copy& c) { return c.status() == status; });
}

}  // namespace

bool hasAvailableCopies(const QList<Copy>& copies) { return anyWithStatus(copies, QLatin1String("available")); }
bool hasLentCopies(const QList<Copy>& copies) { return anyWithStatus(copies, QLatin1String("loaned")); }

bool ownCopyUnrecorded(const Book& book, const QList<Copy>& copies) { return book.owned() && copies.isEmpty(); }

bool deleteBlocked(const QList<Copy>& copies) {
    return hasLentCopies(copies) || anyWithStatus(copies, QLatin1String("borrowed"));
}

// Gives a key for exactly the copies that deleteBlocked refuses, so the two must change together.
// When one copy is lent and another borrowed, the lent text wins.
QString deleteDisabledTooltipKey(const QList<Copy>& copies) {
    if (hasLentCopies(copies)) return QStringLiteral("delete_disabled_lent_tooltip");
    if (anyWithStatus(copies, QLatin1String("borrowed"))) return QStringLiteral("delete_disabled_borrowed_tooltip");
    return {};
}

QList<SecondaryAction> secondaryActions(const Book& book, const QList<Copy>& copies, ActionSwitches switches,
                                        BookPrimaryAction primary) {
    QList<SecondaryAction> actions;
    actions.append({QStringLiteral("menu_edit"), QStringLiteral("edit"), QStringLiteral("editBookButton"), true});
    const bool available = hasAvailableCopies(copies);
    // An owned book with no copy rows passes through ownCopyUnrecorded, while an owned book whose
    // single copy is "loaned" fails both tests and gets no lend button.
    if ((available || ownCopyUnrecorded(book, copies)) && book.owned() && switches.canLend) {
        actions.append({QStringLiteral("lend_book_btn"), QStringLiteral("handshake"), QStringLiteral("lendBookButton")});
    }
    if (hasLentCopies(copies)) {
        actions.append({QStringLiteral("return_book_btn"), QStringLiteral("assignment_return"), QStringLiteral("returnBookButton")});
    }
    // Left out when acquiring is already the primary action, so the page doesn't offer it twice.
    if (!book.owned() && !anyWithStatus(copies, QLatin1String("borrowed")) && primary != BookPrimaryAction::acquire) {
        actions.append({QStringLiteral("acquire_book_title"), QStringLiteral("shopping_bag"), QStringLiteral("acquireBookButton")});
    }
    // Unlike lending, selling needs a recorded available copy: an owned book without copy rows can
    // be lent but gets no sell button.
    if (switches.commerce && available && book.owned()) {
        actions.append({QStringLiteral("sell_book_btn"), QStringLiteral("sell"), QStringLiteral("sellBookButton")});
    }
    return actions;
}

std::optional<Copy> copyToLend(const QList<Copy>& copies) {
    for (const Copy& c : copies) {
        // An available copy without an id is passed over and the search goes on to the next one.
        if (c.status() == QLatin1String("available") && c.id()) return c;
    }
    return std::nullopt;
}

QList<Copy> returnCandidates(const QList<Copy>& copies) {
    QList<Copy> lent, borrowed;
    for (const Copy& c : copies) {
        if (c.status() == QLatin1String("loaned")) lent.append(c);
        if (c.status() == QLatin1String("borrowed")) borrowed.append(c);
    }
    // Lent copies hide the borrowed ones: with one of each, only the lent copy is a candidate.
    return lent.isEmpty() ? borrowed : lent;
}

std::optional<QString> requestToClose(const QList<PeerRequest>& requests, const QString& isbn, const QList<Copy>& candidates) {
    // A peer id that is no whole number in range names no peer id a copy can hold.
    const auto peerNumber = [](const QString& peer) {
        // Parsing in 64 bits lets a number too large for int be noticed before the cast: "42"
        // gives 42, while "3000000000" and "12a" both give 0.
        bool whole = false;
        const qint64 n = peer.toLongLong(&whole);
        return whole && n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max() ? static_cast<int>(n) : 0;
    };
    QStringList byCopy, byIsbnOnly;
    for (const PeerRequest& r : requests) {
        if (r.status != QLatin1String("accepted")) continue;
        if (r.bookIsbn.value_or(QString()) != isbn) continue;
        const QString id = r.id.value_or(QString());
        if (id.isEmpty()) continue;
        const QString copyId = r.copyId.value_or(QString());
        if (copyId.isEmpty()) {
            // Requests naming no copy are kept apart as weaker evidence, used only when no request
            // matched a candidate by its copy id.
            byIsbnOnly.append(id);
            continue;
        }
        for (const Copy& c : candidates) {
            if (c.id() != copyId) continue;
            // A copy borrowed from a peer is given back to that peer only.
            if (c.lenderPeerId() && r.peerId && peerNumber(*r.peerId) != *c.lenderPeerId()) continue;
            byCopy.append(id);
        }
    }
    // Only a single match counts. Two matches by copy return nothing, even if exactly one request
    // matched by ISBN alone, because the second test requires `byCopy` to be empty.
    if (byCopy.size() == 1) return byCopy.first();
    if (byCopy.isEmpty() && byIsbnOnly.size() == 1) return byIsbnOnly.first();
    return std::nullopt;
}

BorrowedCopyDisplay BorrowedCopyDisplay::fromBookMap(const QJsonObject& map) {
    BorrowedCopyDisplay display;
    display.lenderName = map.value(QStringLiteral("lender_display_name")).toString().trimmed();
    const QString due = map.value(QStringLiteral("borrow_due_date")).toString().trimmed();
    if (!due.isEmpty()) {
        display.dueDate = due;
    } else {
        // Finds the first date-shaped text in the notes, so "back by 2026-03-22 please" gives
        // "2026-03-22". It checks the shape only, not whether the day exists. Being static, the
        // pattern is built once.
        static const QRegularExpression date(QStringLiteral("\\b(\\d{4}-\\d{2}-\\d{2})\\b"));
        const QRegularExpressionMatch m = date.match(map.value(QStringLiteral("notes")).toString());
        if (m.hasMatch()) display.dueDate = m.captured(1);
    }
    return display;
}

QString isoDay(const QDate& day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

// The conversion to local time comes before the date is taken, since late evening in UTC can
// already be the next day locally. Adding days carries over months: January 30 plus 3 is February
// 2.
QString dueDay(const QDateTime& now, int days) { return isoDay(now.toLocalTime().date().addDays(days)); }

QList<LoanRow> loanRows(const QList<Copy>& copies, const QList<Loan>& activeLoans,
                        const QHash<QString, QString>& borrowerNotes) {
    QList<LoanRow> rows;
    // A single copy needs no number. With two or more, the number is the copy's position in the
    // list counted from 1.
    auto numberOf = [&copies](int index) -> std::optional<int> {
        if (copies.size() < 2) return std::nullopt;
        return index + 1;
    };
    QSet<QString> loanedCopies;
    for (const Loan& loan : activeLoans) {
        // Recorded even if the copy isn't found below. The second pass uses this set to skip
        // borrowed copies whose loan was already handled, which would otherwise appear twice.
        loanedCopies.insert(loan.copyId());
        int index = -1;
        for (int i = 0; i < copies.size(); ++i) {
            if (copies[i].id() == loan.copyId()) {
                index = i;
                break;
            }
        }
        if (index < 0) continue;
        const bool lentOut = copies[index].status() == QLatin1String("loaned");
        LoanRow row{numberOf(index), loan.contactName(), loan.dueDate(), lentOut, std::nullopt};
        if (loan.dueDate().isEmpty()) row.dueDate.reset();
        if (borrowerNotes.contains(loan.contactId())) row.notes = borrowerNotes.value(loan.contactId());
        rows.append(row);
    }
    for (int i = 0; i < copies.size(); ++i) {
        const Copy& c = copies[i];
        if (c.status() != QLatin1String("borrowed") || (c.id() && loanedCopies.contains(*c.id()))) continue;
        // Packed into a map so that fromBookMap applies the same trimming and the same fallback to
        // a date in the notes.
        QJsonObject map{{QStringLiteral("lender_display_name"), c.lenderDisplayName().value_or(QString())},
                        {QStringLiteral("borrow_due_date"), c.borrowDueDate().value_or(QString())},
                        {QStringLiteral("notes"), c.notes().value_or(QString())}};
        const BorrowedCopyDisplay display = BorrowedCopyDisplay::fromBookMap(map);
        // A borrowed copy without a lender's name gets no row.
        if (display.lenderName.isEmpty()) continue;
        rows.append({numberOf(i), display.lenderName, display.dueDate, false, std::nullopt});
    }
    return rows;
}

std::optional<QDate> parseDueDate(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString t = text->trimmed();
    // Takes the day as written, so "2026-03-22T23:30:00Z" stays March 22 with no shift between
    // time zones. Other ISO forms get their chance on the next line.
    QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) d = QDateTime::fromString(t, Qt::ISODate).date();
    if (!d.isValid()) return std::nullopt;
    return d;
}

std::optional<int> daysLeft(const std::optional<QDate>& due, const QDateTime& now) {
    if (!due) return std::nullopt;
    // At noon on March 20, a loan due March 22 is 36 hours away and gives 1. One due March 20 is
    // 12 hours past and gives 0, so it isn't overdue on its own day; at noon on March 21 it gives
    // -1.
    const qint64 seconds = now.toLocalTime().secsTo(QDateTime(*due, QTime(0, 0)));
    // Integer division drops the fraction toward zero.
    return int(seconds / 86400);
}

DueTone dueTone(const std::optional<int>& days) {
    if (!days) return DueTone::none;
    // Overdue loans have negative counts and fall in here too. Days 4 to 7 are soon, 8 and more
    // comfortable.
    if (*days <= 3) return DueTone::urgent;
    if (*days <= 7) return DueTone::soon;
    return DueTone::comfortable;
}

QColor dueColor(DueTone tone, const QColor& muted, const QColor& error) {
    switch (tone) {
    case DueTone::none: return muted;
    case DueTone::urgent: return error;
    case DueTone::soon: return kLentAccent;
    case DueTone::comfortable: return kComfortableGreen;
    }
    return muted;
}

QString formatLoanDate(const QDate& date, const QLocale& locale) {
    return date_display::day(date, locale);
}

}  // namespace book_action_rules
