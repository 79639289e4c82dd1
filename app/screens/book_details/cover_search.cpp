/*
 * Holds the decisions around a cover search as plain functions that keep no state. The count of
 * ISBN hits is used twice: to ask for a title search, and later to judge whether a lone merged
 * cover can be applied unasked.
 */
#include "screens/book_details/cover_search.h"

#include <QStringList>

using namespace std::chrono_literals;

namespace cover_search {

bool needsTitleSearch(int isbnCandidates) { return isbnCandidates <= 1; }

Next nextStep(const CoverSearchResult& merged, int isbnCandidates) {
    if (merged.candidates().isEmpty()) return Next::reportEmpty;
    // Only a cover known to be this edition's is taken without asking.
    if (merged.candidates().size() == 1 && isbnCandidates == 1) return Next::applyDirectly;
    // One merged cover with isbnCandidates 0 came from the title search, so the user confirms it.
    return Next::pick;
}

EmptyReport emptyReport(const CoverSearchResult& result) {
    EmptyReport report;
    switch (result.verdict()) {
    case CoverSearchVerdict::incomplete:
        report.action = EmptyReport::Action::retry;
        report.duration = 5s;
        report.persist = true;
        if (result.nothingReachable()) {
            report.messageKey = QStringLiteral("cover_search_offline");
        } else {
            report.messageKey = QStringLiteral("cover_search_incomplete");
            QStringList parts;
            // Each part reads source=detail, or source=state when the source gave no detail.
            for (const CoverSourceStatus& s : result.unavailableSources()) {
                parts << s.source() + QLatin1Char('=') + s.detail().value_or(s.state());
            }
            report.logLine = QStringLiteral("Cover search incomplete, sources unavailable: ") + parts.join(QStringLiteral(", "));
        }
        break;
    case CoverSearchVerdict::noSource: report.messageKey = QStringLiteral("cover_no_source_enabled"); break;
    case CoverSearchVerdict::none:
    // Shares the branch of none, so this verdict also yields a message.
    case CoverSearchVerdict::found:
        report.messageKey = QStringLiteral("cover_not_found");
        report.action = EmptyReport::Action::byTitle;
        report.duration = 8s;
        break;
    }
    return report;
}

}  // namespace cover_search
