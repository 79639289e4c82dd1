#pragma once

// The page of one collection ("/collections/:id"): a header with the description and the
// counts of the shown rows, the series section, and the books, each opened, switched between
// owned and wanted, or removed from the collection. The app bar's quick actions hold the
// collection's own actions (collection_detail_actions.cpp). In series mode the rows carry drag
// handles and volume badges; a new order is stored as volume numbers 1 to n.

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/collection.h"
#include "models/collection_book.h"
#include "screens/collections/collection_detail_rules.h"
#include "screens/series/series_ordering.h"
#include "screens/shared_lists/shared_list_sending.h"
#include "utils/translation_lookup.h"
#include "widgets/book_views/bulk_shelving_flow.h"

class BookRefreshNotifier;
class CatalogueBackend;
class CollectionBookList;
class CollectionBookRow;
class CollectionWriteQueue;
class CollectionsBackend;
class PreferencesStore;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ShellAppBarSlot;
class ShellNavigator;
class ThemeProvider;

class CollectionDetailScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollectionDetailScreen)

public:
    struct Dependencies {
        CollectionsBackend* collections = nullptr;
        // Books and copies (the owned toggle).
        CatalogueBackend* catalogue = nullptr;
        // The ids of the copies out on an active loan; unset or failing: the copies' own status.
        std::function<QCoro::Task<QSet<QString>>()> copiesOnLoan;
        BookRefreshNotifier* bookRefresh = nullptr;
        // inventoryStatusesEnabled; null: the reading statuses.
        ThemeProvider* theme = nullptr;
        // Null: the process-wide store.
        PreferencesStore* preferences = nullptr;
        // Null: the shell's around the page.
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
        // The bulk-shelving flow; true when it changed something. Unset: no such card.
        std::function<QCoro::Task<bool>(QWidget*, QStringList, BulkShelvingSource)> fileOnShelves;
        // The questions; unset: the dialogs of collection_dialogs.h.
        std::function<QCoro::Task<std::optional<QString>>(QWidget*, QString currentName)> askRename;
        std::function<QCoro::Task<CollectionDeleteOutcome>(QWidget*, QString collectionId)> askDelete;
        std::function<QCoro::Task<bool>(QWidget*, QString title)> confirmRemove;
        std::function<QCoro::Task<std::optional<VolumeEditResult>>(QWidget*, std::optional<int> current)> editVolume;
        // The file to import, then whether its books are owned; unset: the file and import dialogs.
        std::function<QCoro::Task<std::optional<QString>>(QWidget*)> pickImportFile;
        std::function<QCoro::Task<std::optional<bool>>(QWidget*, QString fileName)> askImportOwned;
        // Where a shared list's file goes when sent; unset: the save-as dialog.
        shared_list_sending::ShareFile shareFile;
        // Called after a collection was deleted (forgetCuratedListDismissal: a curated list
        // imported as it may be suggested again); unset: nothing.
        std::function<void(const Collection&)> forgetCuratedListDismissal;
    };

    // Without a record the page finds the collection by `collectionId` among the core's.
    CollectionDetailScreen(QString collectionId, std::optional<Collection> collection, Dependencies deps,
                           QWidget* parent = nullptr);
    ~CollectionDetailScreen() override;

    // The collection shown (after a rename, with its new name); none before it was found.
    const std::optional<Collection>& collection() const { return _collection; }
    QString title() const;
    bool isSeries() const { return _isSeries; }
    bool seriesHelpShown() const;
    bool isLoading() const { return _loading && !_reorderedBooks; }
    std::optional<QString> loadError() const { return _loadError; }
    // The rows on screen, in order.
    QList<CollectionBook> shownBooks() const;
    QList<CollectionBookRow*> rows() const;
    collection_detail_rules::Counts counts() const { return collection_detail_rules::countsOf(shownBooks()); }
    int loadsApplied() const { return _loadsApplied; }
    // True once no write of this page is waiting or running.
    bool writesIdle() const;

    QCheckBox* seriesSwitch() const { return _seriesSwitch; }
    QPushButton* addButton() const { return _fab; }
    // The quick actions' views, shown by the app bar's sheet.
    QWidget* actionGrid() const { return _actionGrid; }
    QWidget* batchScanCard() const { return _batchScanCard; }
    QWidget* header() const { return _header; }
    QWidget* emptyState() const { return _empty; }

    // The operations the controls run (public for the keyboard paths and for tests).
    QCoro::Task<> refreshBooks();
    void toggleBookStatus(const CollectionBook& book);
    QCoro::Task<> confirmAndRemoveBook(CollectionBook book);
    QCoro::Task<> removeBook(CollectionBook book);
    QCoro::Task<> addBook();
    QCoro::Task<> toggleSeries(bool value);
    QCoro::Task<> dismissSeriesHelp();
    // `to` as a drop reports it: counted before the row is taken out.
    void reorderVolumes(int from, int to);
    QCoro::Task<> editVolume(CollectionBook book);
    QCoro::Task<> renameCollection();
    QCoro::Task<> deleteCollection();
    QCoro::Task<> fileAllBooks();
    QCoro::Task<> batchScan();
    QCoro::Task<> importBooks();
    // The collection as a shared list, in the sharing sheet.
    QCoro::Task<> shareCollection();

signals:
    // After every applied load, reorder, toggle or write settled.
    void settled();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> findCollection();
    QCoro::Task<> loadSeriesHelpDismissed();
    QCoro::Task<> runOwnedToggle(CollectionBook book, bool value);
    QCoro::Task<> runVolumeStore(QList<CollectionBook> reordered);
    void start();
    void rebuildAll();
    void rebuildHeader();
    void rebuildSeriesSection();
    void rebuildList();
    void buildActions();
    QWidget* buildStatCard(const QString& value, const QString& label, const QString& icon, const QColor& color, QWidget* parent);
    ShellNavigator* navigator() const;
    QString displayName() const;
    void showError(const QString& key, const QString& failure);

    QString _collectionId;
    std::optional<Collection> _collection;
    Dependencies _deps;
    bool _isSeries = false;
    bool _seriesHelpDismissed = true;
    bool _loading = false;
    std::optional<QList<CollectionBook>> _books;
    std::optional<QString> _loadError;
    std::optional<QList<CollectionBook>> _reorderedBooks;
    quint64 _generation = 0;
    int _loadsApplied = 0;
    // The owned value last asked for, per book, while its toggle waits or runs.
    QHash<QString, bool> _wantedOwned;
    QHash<QString, int> _togglesPending;
    int _volumeStoresPending = 0;
    std::shared_ptr<CollectionWriteQueue> _writes;

    ShellAppBarSlot* _appBar = nullptr;
    QVBoxLayout* _bodyLayout = nullptr;
    // The coloured band behind the app bar and the header.
    QWidget* _band = nullptr;
    QWidget* _header = nullptr;
    QWidget* _seriesSection = nullptr;
    QCheckBox* _seriesSwitch = nullptr;
    QWidget* _seriesHelp = nullptr;
    QScrollArea* _scroll = nullptr;
    CollectionBookList* _list = nullptr;
    QWidget* _listState = nullptr;
    QWidget* _empty = nullptr;
    QPushButton* _fab = nullptr;
    QWidget* _actionGrid = nullptr;
    QWidget* _batchScanCard = nullptr;
};
