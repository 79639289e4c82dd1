#pragma once

// Files a set of books on shelves and in collections in one go: a sheet to choose the
// destinations (with the shelf and collection fields of the book form, so shelves and
// collections can be searched and made on the spot) and whether to take the books out of the
// shelf or collection they come from, then one assignment.

#include <cstdint>
#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/collection.h"
#include "utils/translation_lookup.h"

class CatalogueBackend;
class CollectionSelector;
class CollectionsBackend;
class HierarchicalTagSelector;
class QCheckBox;
class QLabel;
class QPushButton;

// Where the books come from: a label, the source shelf names, a source collection.
struct BulkShelvingSource {
    QString label;
    QStringList tagNames;
    std::optional<QString> collectionId;
};

// What the sheet answers: the shelves as the shelf field reports them (full paths), the
// collections in the order the collection field reports them, and whether to leave the source.
struct BulkShelvingChoice {
    QStringList shelves;
    QList<Collection> collections;
    bool removeFromSource = false;
};

// The five lists of one assignment, in the order the core takes them.
struct BulkAssignment {
    QStringList bookIds;
    QStringList addShelves;
    QStringList addCollectionIds;
    QStringList removeShelves;
    QStringList removeCollectionIds;
};

namespace bulk_shelving {
// Leaving the source needs the flag and a source: a shelf is left under every name it was given,
// a collection by its id.
BulkAssignment assignmentFor(const QStringList& bookIds, const BulkShelvingChoice& choice,
                             const std::optional<BulkShelvingSource>& source);
}  // namespace bulk_shelving

class BulkShelvingSheet;

struct BulkShelvingServices {
    // What the two fields read and create: the shelves, the collections; the collections also
    // store the assignment.
    CatalogueBackend* catalogue = nullptr;
    CollectionsBackend* collections = nullptr;
    std::function<void()> notifyBooksChanged;
    TranslateFn translate;
    // Shows a short message; unset: a snack bar.
    std::function<void(QWidget* context, const QString& message, bool failure)> showMessage;
    // Called with the sheet once it is shown (tests answer it).
    std::function<void(BulkShelvingSheet* sheet)> onSheetShown;
};

// The sheet's content: heading, shelf field, collection field, the "leave the source" box when
// there is a source, cancel and confirm. Confirm needs a destination: leaving the source alone
// would take the books out and put them nowhere.
class BulkShelvingSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BulkShelvingSheet)

public:
    BulkShelvingSheet(CatalogueBackend& catalogue, CollectionsBackend& collections, TranslateFn translate, int bookCount,
                      std::optional<BulkShelvingSource> source, QWidget* parent = nullptr);

    BulkShelvingChoice choice() const;

    QLabel* heading() const { return _heading; }
    HierarchicalTagSelector* shelfField() const { return _shelfField; }
    CollectionSelector* collectionField() const { return _collectionField; }
    // Null without a source.
    QCheckBox* removeFromSourceBox() const { return _removeFromSource; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* confirmButton() const { return _confirm; }

signals:
    void confirmed(const BulkShelvingChoice& choice);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshConfirm();

    TranslateFn _translate;
    QStringList _shelves;
    QList<Collection> _collections;
    QLabel* _heading = nullptr;
    HierarchicalTagSelector* _shelfField = nullptr;
    CollectionSelector* _collectionField = nullptr;
    QCheckBox* _removeFromSource = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _confirm = nullptr;
};

// False at once for no books; true once the books were assigned (also when the calling screen
// closed meanwhile); false when the sheet was cancelled or dismissed, the screen went away
// before anything was sent, or the assignment failed.
QCoro::Task<bool> showBulkShelvingFlow(QWidget* context, QStringList bookIds, std::optional<BulkShelvingSource> source,
                                       BulkShelvingServices services);
