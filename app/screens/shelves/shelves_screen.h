#pragma once

// The shelf browser of the library's shelves tab: one level of the shelf tree at a time as a
// grid of cards, with a header and breadcrumb below the root. A card descends into its shelf or,
// for a shelf without sub-shelves, opens its books; its menu scans books into it, edits or
// deletes it. Counts follow the ownership scope and change with it without a reload.

#include <functional>
#include <optional>

#include <QList>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/tag.h"
#include "screens/shelves/shelf_rules.h"
#include "utils/translation_lookup.h"

class BookRefreshNotifier;
struct QuickActionsRequest;
class OwnershipPreferenceProvider;
class QDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class RefreshTrigger;
class ShelfCardListView;
class ShelfCardModel;
class ShellNavigator;
class TagRepository;
class ThemeProvider;

struct ShelvesScreenDeps {
    TagRepository* tags = nullptr;
    OwnershipPreferenceProvider* ownership = nullptr;
    ThemeProvider* theme = nullptr;
    BookRefreshNotifier* bookRefresh = nullptr;
    ShellNavigator* navigator = nullptr;
    TranslateFn translate;
    // The sub-shelves switch; unset: the application's.
    std::function<bool()> hierarchyEnabled;
    // The management screen's app bar opens this quick-actions sheet; unset: none.
    std::function<QWidget*(const QuickActionsRequest&)> quickActionsSheet;
};

class ShelvesScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShelvesScreen)

public:
    // `changes`: the library screen's shelves counter; every change reloads. May be null.
    ShelvesScreen(ShelvesScreenDeps deps, RefreshTrigger* changes, QWidget* parent = nullptr);
    ~ShelvesScreen() override;

    const QList<Tag>& tags() const { return _tags; }
    bool isLoading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const shelf_rules::BrowserLevel& level() const { return _level; }
    QList<Tag> visibleTags() const;
    // Loads that have ended (tests wait for them).
    int loadsFinished() const { return _loadsFinished; }
    int columns() const;

    QCoro::Task<> loadTags();
    void reload();
    void openShelf(const Tag& tag);
    void goBack();
    void goToRoot();
    void jumpTo(int breadcrumbIndex);
    void openShelfBooks(const Tag& tag);
    QCoro::Task<> scanIntoShelf(Tag tag);
    QCoro::Task<> showCreateShelfDialog();
    QCoro::Task<> showEditShelfDialog(Tag tag);
    QCoro::Task<> showDeleteConfirmDialog(Tag tag);

    // The shown view: "loading", "error", "empty" or "shelves".
    QString shownView() const;
    // The cards of the level shown, and the grid that paints them (none before the first load).
    ShelfCardModel* cardModel() const { return _cards; }
    ShelfCardListView* cardList() const { return _grid; }
    // Pops up the actions of the card in `row` at `at` (global), built now; the menu shown last.
    QMenu* showActions(int row, QPoint at);
    QMenu* shownActions() const { return _actions; }
    QPushButton* addButton() const { return _fab; }
    QWidget* header() const { return _header; }
    QLabel* countBadge() const { return _badge; }
    // The dialog open now, if any.
    QDialog* openDialog() const { return _dialog; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString tr_(const QString& key) const;
    bool hierarchy() const;
    std::optional<QString> scope() const;
    void rebuild();
    void buildHeader(QVBoxLayout* into, const shelf_rules::ShelfCounts& counts);
    void buildGrid(QVBoxLayout* into, const shelf_rules::ShelfCounts& counts);
    QWidget* buildEmpty();
    QWidget* buildError();
    void placeFab();
    void spawn(QCoro::Task<> task);
    QCoro::Task<> createShelf(QString name, std::optional<QString> parentId);
    QCoro::Task<> updateShelf(QString id, QString name, std::optional<QString> parentId);
    QCoro::Task<> deleteShelf(Tag tag);

    ShelvesScreenDeps _deps;
    QList<Tag> _tags;
    bool _loading = true;
    std::optional<QString> _error;
    shelf_rules::BrowserLevel _level;
    int _loadsFinished = 0;
    int _builtColumns = 0;

    QStackedWidget* _stack = nullptr;
    QWidget* _content = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _header = nullptr;
    QLabel* _badge = nullptr;
    ShelfCardModel* _cards;
    ShelfCardListView* _grid = nullptr;
    QPointer<QMenu> _actions;
    QPushButton* _fab = nullptr;
    QPointer<QDialog> _dialog;
};
