#pragma once

// The collections tab of the library screen: the number of collections, a grid of one card per
// collection in the core's order (each opens the collection's page; a long press, the context
// menu or the menu key opens its actions: rename, except for the favourites, and delete), the
// curated-list suggestions below it, and the add button. Without any collection an empty state
// invites to create one or to explore the curated lists. It reloads on every book refresh.
//
// The covers of the cards are read for all collections at once (CollectionsBackend::
// getFirstCovers); a collection whose books cannot be read keeps its card, marked, and the
// others show as usual.

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <QPushButton>

#include "models/collection.h"
#include "screens/collections/collection_create_dialog.h"
#include "screens/collections/collection_detail_rules.h"
#include "widgets/controls/modal_overlay.h"
#include "utils/translation_lookup.h"

class BookRefreshNotifier;
class CollectionCardGrid;
class CollectionsBackend;
class CuratedTeaserBlock;
class QLabel;
class QListView;
class QScrollArea;
class QStackedWidget;
class RecommendationSource;
class ShellNavigator;
class ThemeProvider;

class CollectionListScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollectionListScreen)

public:
    struct Dependencies {
        CollectionsBackend* collections = nullptr;
        BookRefreshNotifier* bookRefresh = nullptr;
        // The theme style; null: the light look.
        ThemeProvider* theme = nullptr;
        // Null: the shell's around the tab.
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
        // The curated lists to suggest; null: no suggestions, and the block takes no space.
        RecommendationSource* curated = nullptr;
        // The catalogue of curated lists, pushed by the empty state; it answers true after an
        // import.
        QString curatedCatalogueRoute = QStringLiteral("/curated-lists");
        // The questions; unset: the dialogs of collection_dialogs.h.
        std::function<QCoro::Task<std::optional<QString>>(QWidget*, QString currentName)> askRename;
        std::function<QCoro::Task<CollectionDeleteOutcome>(QWidget*, QString collectionId)> askDelete;
        // Called after a collection was deleted (forgetCuratedListDismissal: a curated list
        // imported as it may be suggested again); unset: nothing.
        std::function<void(const Collection&)> forgetCuratedListDismissal;
    };

    explicit CollectionListScreen(Dependencies deps, QWidget* parent = nullptr);
    ~CollectionListScreen() override;

    const QList<Collection>& collections() const { return _collections; }
    // Per collection id: at most four cover values, and the failure of a collection whose books
    // could not be read.
    const QHash<QString, QStringList>& coverUrls() const { return _coverUrls; }
    const QHash<QString, QString>& coverErrors() const { return _coverErrors; }
    bool isLoading() const { return _isLoading; }
    const std::optional<QString>& error() const { return _error; }
    // Loads that have ended (tests wait for them).
    int loadsFinished() const { return _loadsFinished; }
    // "loading", "error", "empty" or "grid".
    QString shownView() const;

    QLabel* countPill() const { return _countPill; }
    QListView* grid() const;
    QWidget* teaser() const;
    QPushButton* addButton() const { return _add; }
    QPushButton* exploreButton() const { return _explore; }
    QLabel* errorLabel() const { return _errorLabel; }
    CreateCollectionDialog* createDialog() const { return _createDialog; }
    ModalBottomSheet* actionsSheet() const { return _sheet; }
    // The actions sheet's entries (null while no sheet is open, rename also for the favourites).
    QPushButton* sheetRename() const { return _sheetRename; }
    QPushButton* sheetDelete() const { return _sheetDelete; }

    // The counter pill's text for `count` collections.
    static QString countText(int count, const TranslateFn& translate);

    QCoro::Task<> loadCollections();
    // Opens the page of the collection, then reloads once it is closed.
    QCoro::Task<> openCollection(Collection collection);
    void showCollectionActions(const Collection& collection);
    QCoro::Task<> renameCollection(Collection collection);
    QCoro::Task<> deleteCollection(Collection collection);
    // Opens the create dialog (one at a time).
    void createCollection();
    QCoro::Task<> exploreCuratedLists();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _rebuild();
    void _placeAdd();
    void _styleAdd();
    QWidget* _buildEmptyState();
    QString _tr(const char* key) const;
    ShellNavigator* _navigator();
    QCoro::Task<bool> _create(QString name, std::optional<QString> description);

    Dependencies _deps;
    QList<Collection> _collections;
    QHash<QString, QStringList> _coverUrls;
    QHash<QString, QString> _coverErrors;
    bool _isLoading = true;
    std::optional<QString> _error;
    int _loadsFinished = 0;
    quint64 _generation = 0;

    QStackedWidget* _stack = nullptr;
    QWidget* _loadingPage = nullptr;
    QLabel* _errorLabel = nullptr;
    QScrollArea* _emptyPage = nullptr;
    QScrollArea* _gridPage = nullptr;
    QLabel* _countPill = nullptr;
    CollectionCardGrid* _grid = nullptr;
    CuratedTeaserBlock* _teaser = nullptr;
    QPushButton* _add = nullptr;
    QPushButton* _explore = nullptr;
    QPointer<CreateCollectionDialog> _createDialog;
    QPointer<ModalBottomSheet> _sheet;
    QPointer<QPushButton> _sheetRename;
    QPointer<QPushButton> _sheetDelete;
};
