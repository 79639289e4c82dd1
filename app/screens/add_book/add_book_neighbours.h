#pragma once

// What the add-book screen takes from other subsystems: the directory hub's catalogue mark, the
// peers' sync, gamification, the edition picker and the shelf and collection selectors. Each
// entry is optional; an unset one has a neutral effect (no mark, no sync, no celebration, the
// chosen result as the edition, no selector shown), so the screen works without them.

#include <functional>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class Collection;
class QWidget;

struct AddBookNeighbours {
    using LevelSnapshot = QMap<QString, int>;

    // HubDirectoryProvider.markCatalogDirty, then syncCatalogIfDirty (not awaited).
    std::function<void()> markCatalogDirty;
    // SyncService.syncAllPeers, not awaited.
    std::function<QCoro::Task<>()> syncAllPeers;
    std::function<QCoro::Task<std::optional<LevelSnapshot>>()> milestoneSnapshot;
    std::function<void(QWidget* context, const std::optional<LevelSnapshot>&)> celebrate;
    std::function<void(QWidget* context, const QString& text)> plusOne;
    // EditionPickerSheet.show: the picked edition, or nothing when dismissed.
    std::function<QCoro::Task<std::optional<QJsonObject>>(QWidget* context, QList<QJsonObject> editions,
                                                          QJsonObject chosen, QString title, QString author)>
        pickEdition;
    // GenreChipsSelector / HierarchicalTagSelector over the subjects, CollectionSelector over the
    // selected collections; each calls back with the whole new list.
    using SubjectsChanged = std::function<void(const QStringList&)>;
    std::function<QWidget*(const QStringList& subjects, SubjectsChanged onChanged, QWidget* parent)> genreSelector;
    std::function<QWidget*(const QStringList& subjects, SubjectsChanged onChanged, QWidget* parent)> shelfSelector;
    using CollectionsChanged = std::function<void(const QList<Collection>&)>;
    std::function<QWidget*(const QList<Collection>& selected, CollectionsChanged onChanged, QWidget* parent)>
        collectionSelector;
};
