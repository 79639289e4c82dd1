#pragma once

// What the add-book screen takes from other subsystems: the directory hub's catalogue mark, the
// peers' sync, the +1 animation, the edition picker and the genre, shelf and collection fields. Each
// entry is optional; an unset one has a neutral effect (no mark, no sync, no animation, the
// chosen result as the edition, no selector shown), so the screen works without them.

#include <functional>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "widgets/book_form/book_selectors.h"
#include "widgets/messages/milestone_display.h"

class Collection;
class QWidget;

struct AddBookNeighbours : book_selectors::FormSeams {
    // HubDirectoryProvider.markCatalogDirty, then syncCatalogIfDirty (not awaited).
    std::function<void()> markCatalogDirty;
    // SyncService.syncAllPeersUnasked, not awaited.
    std::function<QCoro::Task<>()> syncAllPeers;
    std::function<void(QWidget* context, const QString& text)> plusOne;
    // The levels before the book is saved, and the celebration of what the save raised.
    MilestoneHooks milestones;
    // EditionPickerSheet.show: the picked edition, or nothing when dismissed.
    std::function<QCoro::Task<std::optional<QJsonObject>>(QWidget* context, QList<QJsonObject> editions,
                                                          QJsonObject chosen, QString title, QString author)>
        pickEdition;
    // GenreChipsSelector, HierarchicalTagSelector and CollectionSelector come from the base.
    using SubjectsChanged = book_selectors::SubjectsChanged;
};
