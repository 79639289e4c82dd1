/*
 * Answers the collection page's questions from plain values, without widgets, backend calls or
 * kept state. The page counts its books, picks its action cards and decides which copies to delete
 * from these results, and "nothing" is returned as an empty optional where there is no line to
 * show or no name to store.
 */
#include "screens/collections/collection_detail_rules.h"

#include "models/collection.h"
#include "models/copy.h"
#include "theme/material_palette.h"

namespace collection_detail_rules {

Counts countsOf(const QList<CollectionBook>& books) {
    Counts c;
    c.books = int(books.size());
    for (const CollectionBook& b : books) {
        if (b.isOwned()) ++c.owned;
    }
    // Each book is either owned or wanted, so 10 books with 4 owned give 6 wanted.
    c.wanted = c.books - c.owned;
    return c;
}

std::optional<QString> publisherLine(const std::optional<QString>& publisher, std::optional<int> year) {
    QStringList parts;
    if (publisher && !publisher->isEmpty()) parts << *publisher;
    if (year) parts << QStringLiteral("(%1)").arg(*year);
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QLatin1Char(' '));
}

bool removedWhenUnowned(const Copy& copy, const QSet<QString>& copiesOnLoan) {
    // Deleting a copy takes its id, and runOwnedToggle() dereferences it once this function has
    // returned true.
    if (!copy.id()) return false;
    if (copy.status() == QLatin1String("borrowed") || copy.isTemporary() || copy.lenderPeerId()) return false;
    // An empty lender name counts as no lender, while a lender peer id excludes the copy whatever
    // it holds.
    if (copy.lenderDisplayName() && !copy.lenderDisplayName()->isEmpty()) return false;
    if (copy.status() == QLatin1String("loaned") || copiesOnLoan.contains(*copy.id())) return false;
    return true;
}

QList<ActionCard> actionCards(const Collection& collection) {
    QList<ActionCard> cards;
    cards.append({QStringLiteral("import"), QStringLiteral("import_books"), QStringLiteral("upload_file"), material_palette::kBlue});
    cards.append({QStringLiteral("share"), QStringLiteral("action_share"), QStringLiteral("share"), material_palette::kGreen});
    if (!collection.isFavorites()) {
        cards.append({QStringLiteral("rename"), QStringLiteral("rename"), QStringLiteral("drive_file_rename_outline"),
                      QColor(0xF5, 0x7C, 0x00)});
    }
    // Listed for each collection; the page leaves it out when it has no callback for filing.
    cards.append({QStringLiteral("file"), QStringLiteral("bulk_add_all_to"), QStringLiteral("drive_file_move"), QColor(0x00, 0x79, 0x6B)});
    cards.append({QStringLiteral("delete"), QStringLiteral("delete_collection_title"), QStringLiteral("delete"), material_palette::kRed});
    return cards;
}

std::optional<QString> renameTarget(const std::optional<QString>& answer, const QString& storedName) {
    if (!answer) return std::nullopt;
    const QString name = answer->trimmed();
    // The trimmed answer is compared, so " Poetry " for a collection stored as "Poetry" changes
    // nothing.
    if (name.isEmpty() || name == storedName) return std::nullopt;
    return name;
}

CollectionDeleteOutcome deleteOutcome(bool confirmed, bool includeBooks) {
    if (!confirmed) return CollectionDeleteOutcome::cancelled;
    return includeBooks ? CollectionDeleteOutcome::withBooks : CollectionDeleteOutcome::collectionOnly;
}

// An unknown count offers nothing, the same as a count of 0.
bool offersBookDeletion(std::optional<int> booksInCollection) { return booksInCollection && *booksInCollection > 0; }

}  // namespace collection_detail_rules
