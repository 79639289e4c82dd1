#pragma once

// The rules of a collection's page that need no screen: its counts, a row's lines, which copies
// un-owning removes, the action cards, and what the rename and delete answers lead to.

#include <optional>

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>

#include "models/collection_book.h"

class Collection;
class Copy;

// The delete dialog's answer.
enum class CollectionDeleteOutcome { cancelled, collectionOnly, withBooks };

namespace collection_detail_rules {

struct Counts {
    int books = 0;
    int owned = 0;
    int wanted = 0;
};
Counts countsOf(const QList<CollectionBook>& books);

// "Publisher (year)", "Publisher", "(year)" or nothing.
std::optional<QString> publisherLine(const std::optional<QString>& publisher, std::optional<int> year);

// Un-owning a book removes only the library's own copies: not one borrowed from elsewhere
// (status "borrowed", temporary, or with a lender), and not one that is out on a loan (status
// "loaned", or named by an active loan).
bool removedWhenUnowned(const Copy& copy, const QSet<QString>& copiesOnLoan);

struct ActionCard {
    QString id;     // "import", "share", "rename", "file", "delete"
    QString label;  // translation key
    QString icon;   // material icon name
    QColor color;
};
// In the grid's order; the favourites collection cannot be renamed.
QList<ActionCard> actionCards(const Collection& collection);

// The name to store, or nothing when the answer changes nothing (cancelled, empty after
// trimming, or the stored name itself).
std::optional<QString> renameTarget(const std::optional<QString>& answer, const QString& storedName);

// The dialog's answer: deleted only when confirmed; the books too only when the box was ticked
// (and offered).
CollectionDeleteOutcome deleteOutcome(bool confirmed, bool includeBooks);

// Whether the dialog offers to delete the books with the collection.
bool offersBookDeletion(std::optional<int> booksInCollection);

}  // namespace collection_detail_rules
