#pragma once

// Files a set of books on shelves and collections in one go: a sheet to choose the targets (and
// whether to take the books off the shelf they come from), then one assignment.

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class Collection;
class Tag;
class QDialog;
class QWidget;

// Where the books come from: a label, the source shelf names, a source collection.
struct BulkShelvingSource {
    QString label;
    QStringList tagNames;
    std::optional<QString> collectionId;
};

struct BulkShelvingServices {
    std::function<QCoro::Task<QList<Tag>>()> getTags;
    std::function<QCoro::Task<QList<Collection>>()> getCollections;
    // The number of books whose shelves or collections changed.
    std::function<QCoro::Task<uint32_t>(QStringList bookIds, QStringList addShelves, QStringList addCollectionIds,
                                        QStringList removeShelves, QStringList removeCollectionIds)>
        assignBooks;
    std::function<void()> notifyBooksChanged;
    TranslateFn translate;
    // Shows a short message; unset: a snack bar.
    std::function<void(QWidget* context, const QString& message, bool failure)> showMessage;
    // Called with the sheet once it is shown (tests answer it).
    std::function<void(QDialog* sheet)> onSheetShown;
};

// False at once for no books; true once the books were assigned; false when the sheet was
// cancelled or the assignment failed.
QCoro::Task<bool> showBulkShelvingFlow(QWidget* context, QStringList bookIds, std::optional<BulkShelvingSource> source,
                                       BulkShelvingServices services);
