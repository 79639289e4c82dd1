// The periodic loan reminder check: which running loans need a reminder today, in which words.

#include <cctype>
#include <stdexcept>
#include <string>

#include "database.h"
#include "loans_store.h"
#include "notification_writer.h"

namespace core {

namespace {

enum class Due { Soon, Today, Overdue };

// {k} is the number of days and appears only in the two "Many" patterns; the "One" patterns spell
// the single day out.
struct Words {
    const char* soonOne;   // {t} {n} {d}
    const char* soonMany;
    const char* today;
    const char* overdueOne;
    const char* overdueMany;
};

// The initialisers are positional, so each language must list its patterns in the order of the
// fields of Words.
constexpr Words kEnglish{
    "\"{t}\", lent to {n}, is due back tomorrow ({d}).",
    "\"{t}\", lent to {n}, is due back in {k} days ({d}).",
    "\"{t}\", lent to {n}, is due back today.",
    "\"{t}\", lent to {n}, was due back on {d} (1 day overdue).",
    "\"{t}\", lent to {n}, was due back on {d} ({k} days overdue).",
};

constexpr Words kFrench{
    "« {t} », prêté à {n}, doit être rendu demain ({d}).",
    "« {t} », prêté à {n}, doit être rendu dans {k} jours ({d}).",
    "« {t} », prêté à {n}, doit être rendu aujourd'hui.",
    "« {t} », prêté à {n}, devait être rendu le {d} (1 jour de retard).",
    "« {t} », prêté à {n}, devait être rendu le {d} ({k} jours de retard).",
};

// Only the leading letters count, in lower case: "fr-CA" and "FR_fr" both give "fr", while "fra"
// or an empty code falls back to English.
const Words& wordsFor(const std::string& languageCode) {
    std::string lang;
    for (const char c : languageCode) {
        if (!std::isalpha(static_cast<unsigned char>(c))) break;
        lang += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lang == "fr") return kFrench;
    return kEnglish;
}

// The pattern is scanned once and inserted text is never scanned again, so a book titled "{n}"
// appears literally.
std::string fill(const char* pattern, const std::string& title, const std::string& name, const std::string& due,
                 int64_t days) {
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        // Testing p[1] before p[2] keeps the read within the string when a pattern ends in "{".
        if (p[0] == '{' && p[1] && p[2] == '}') {
            switch (p[1]) {
                case 't': out += title; break;
                case 'n': out += name; break;
                case 'd': out += due; break;
                case 'k': out += std::to_string(days); break;
                // An unknown placeholder is copied as its three characters, which leaves it
                // visible in the text.
                default: out.append(p, 3);
            }
            p += 2;
        } else {
            out += *p;
        }
    }
    return out;
}

// Expects days as a positive count for both Soon and Overdue; the state alone carries the
// direction.
std::string reminderText(const Words& w, Due due, int64_t days, const std::string& title, const std::string& name,
                         const std::string& dueDate) {
    switch (due) {
        case Due::Soon: return fill(days == 1 ? w.soonOne : w.soonMany, title, name, dueDate, days);
        case Due::Today: return fill(w.today, title, name, dueDate, 0);
        case Due::Overdue: return fill(days == 1 ? w.overdueOne : w.overdueMany, title, name, dueDate, days);
    }
    return {};
}

}  // namespace

int32_t LoansStore::checkReminders(const std::string& languageCode, const std::string& today) {
    // SQLite's julianday gives NULL for a text it cannot parse, and the query would then match no
    // loan and report 0 as if nothing were due.
    if (!isCalendarDay(today)) throw std::runtime_error("Invalid date: " + today);
    const int32_t window = settings().reminderDaysBeforeDue;
    const Words& words = wordsFor(languageCode);
    // The last column is the signed number of days left. With today 2024-03-10 and a window of 2,
    // a loan due on 2024-03-12 gives 2 and is included, one due on 2024-03-13 gives 3 and is not.
    // Overdue loans give negative numbers, so they pass whatever the window is.
    Statement due(_session,
                  "SELECT l.id, l.due_date, COALESCE(b.title, ''),"
                  " CASE WHEN COALESCE(c.first_name, '') = '' THEN c.name ELSE c.first_name || ' ' || c.name END,"
                  " CAST(round(julianday(l.due_date) - julianday(?1)) AS INTEGER)"
                  " FROM loans l JOIN contacts c ON c.id = l.contact_id JOIN copies cp ON cp.id = l.copy_id"
                  " LEFT JOIN books b ON b.id = cp.book_id"
                  " WHERE l.status = 'active' AND julianday(l.due_date) - julianday(?1) <= ?2"
                  " ORDER BY l.due_date, l.rowid");
    due.bindText(1, today).bindInt(2, window);
    Statement remember(_session,
                       "INSERT INTO loan_reminders (loan_id, day, kind) VALUES (?1, ?2, ?3)"
                       " ON CONFLICT (loan_id, day) DO NOTHING");
    const std::string now = _now();
    int32_t raised = 0;
    while (due.step()) {
        const std::string loanId = due.columnText(0);
        const int64_t daysLeft = due.columnInt64(4);
        const Due state = daysLeft > 0 ? Due::Soon : daysLeft == 0 ? Due::Today : Due::Overdue;
        // Overdue loans share the event type of loans due today; only the wording tells them
        // apart.
        const char* kind = state == Due::Soon ? "loan_due_reminder" : "loan_due_today";
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset comes first in each round.
        remember.reset();
        remember.bindText(1, loanId).bindText(2, today).bindText(3, kind).run();
        // No changed row means this loan already has its entry for the day. The entry is written
        // before the notification is raised, so a later check on the same day skips the loan even
        // if raiseNotification returned false.
        if (_session.changes() == 0) continue;
        NotificationDraft n;
        n.eventType = kind;
        n.category = "loans";
        n.title = due.columnText(2);
        // The text needs a positive count: a loan one day late has daysLeft -1, is passed as 1 and
        // gets the "1 day overdue" wording.
        n.body = reminderText(words, state, daysLeft < 0 ? -daysLeft : daysLeft, n.title, due.columnText(3),
                              due.columnText(1));
        n.sourceRef = loanId;
        n.dedupeKey = "loan_reminder:" + loanId + ":" + today;
        if (raiseNotification(_session, n, now)) ++raised;
    }
    return raised;
}

}  // namespace core
