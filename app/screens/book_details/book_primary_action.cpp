/*
 * Chooses the main button's action through early returns, so the order of the tests matters: a
 * loan wins over whatever reading status is stored.
 */
#include "screens/book_details/book_primary_action.h"

BookPrimaryAction primaryActionForBook(bool onLoan, bool owned, const std::optional<QString>& readingStatus) {
    if (onLoan) return BookPrimaryAction::giveBack;
    const QString status = readingStatus.value_or(QString());
    if (status == QLatin1String("reading")) return BookPrimaryAction::markFinished;
    // A wanted book that is already owned matches no later test and ends at none.
    if (status == QLatin1String("wanting") && !owned) return BookPrimaryAction::acquire;
    if (status.isEmpty() || status == QLatin1String("to_read")) return BookPrimaryAction::startReading;
    return BookPrimaryAction::none;
}
