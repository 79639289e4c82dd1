#pragma once

// The shelf field of the book form: the chosen shelves as removable chips, and a picker sheet in
// which the shelf tree is searched, shelves are ticked and new ones created. The field stores
// nothing: each change goes to its owner as the whole new list of shelf references (full paths,
// or any other text the owner's list already held).

#include <functional>
#include <optional>

#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/tag.h"
#include "utils/translation_lookup.h"
#include "widgets/controls/modal_overlay.h"

class CatalogueBackend;
class ChipFlowLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class ProgressSpinner;
class ShelfPickerSheet;

class HierarchicalTagSelector final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HierarchicalTagSelector)

public:
    using TagsChanged = std::function<void(const QStringList&)>;

    HierarchicalTagSelector(CatalogueBackend& catalogue, TranslateFn translate, QStringList selectedTags,
                            TagsChanged onTagsChanged, QWidget* parent = nullptr);

    // The owner's new list replaces the field's own copy.
    void setSelectedTags(const QStringList& selectedTags);
    void setOnTagsChanged(TagsChanged onTagsChanged) { _onTagsChanged = std::move(onTagsChanged); }
    const QStringList& currentSelection() const { return _currentSelection; }

    // "a > b" as "a › b"; three parts or more as "… › " and the last two.
    static QString _displayPath(const QString& reference);

    // Removes the first entry equal to `reference`.
    void _removeTag(const QString& reference);
    // Loads the shelves, opens the picker and applies its answer; a failed load opens nothing.
    QCoro::Task<> _showShelfPicker();
    // The picker while it is open.
    ShelfPickerSheet* openSheet() const { return _sheet; }

private:
    void rebuild();

    CatalogueBackend& _catalogue;
    TranslateFn _translate;
    TagsChanged _onTagsChanged;
    QStringList _currentSelection;
    QWidget* _chipBox = nullptr;
    ChipFlowLayout* _chips = nullptr;
    QPointer<ShelfPickerSheet> _sheet;
};

// The shelves of the picker as a tree that folds by shelf id (a flat list while sub-shelves are
// switched off). It selects nothing itself: a tap is reported, and the owner hands in the new
// selection.
class ShelfPickerTree final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShelfPickerTree)

public:
    ShelfPickerTree(TranslateFn translate, QWidget* parent = nullptr);

    // An empty or absent query shows every shelf.
    void setInputs(const QList<Tag>& tags, const QSet<QString>& selectedIds, const std::optional<QString>& query);
    QTreeWidget* tree() const { return _tree; }
    // The message shown instead of the tree ("no_shelves_yet" or "no_shelves_match"), or empty.
    QString message() const;
    // The row of a shelf id; null when it is not shown.
    QTreeWidgetItem* itemFor(const QString& id) const;

signals:
    void tapped(const Tag& tag);

private:
    void build();
    QTreeWidgetItem* addNode(const Tag& tag, QTreeWidgetItem* parent, QSet<QString>& walked);
    bool subtreeHasMatch(const Tag& tag, QSet<QString>& walked) const;
    bool matches(const Tag& tag) const;
    bool searching() const { return _query && !_query->isEmpty(); }

    TranslateFn _translate;
    QList<Tag> _tags;
    QSet<QString> _selected;
    std::optional<QString> _query;
    QSet<QString> _expanded;
    QList<Tag> _rowTags;
    bool _building = false;
    QStackedLayout* _stack = nullptr;
    QTreeWidget* _tree = nullptr;
    QLabel* _messageIcon = nullptr;
    QLabel* _message = nullptr;
    QWidget* _messageBox = nullptr;
};

// The picker sheet: answers the full paths of the ticked shelves in shelf-list order when done is
// pressed, nothing when it is closed any other way. Shelves created in it stay created either way.
class ShelfPickerSheet final : public WindowSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShelfPickerSheet)

public:
    ShelfPickerSheet(CatalogueBackend& catalogue, TranslateFn translate, QList<Tag> allTags, QStringList initialSelectedIds,
                     QWidget* parent);
    ~ShelfPickerSheet() override;

    const QStringList& selectedIds() const { return _selectedIds; }
    const QList<Tag>& tags() const { return _tags; }
    const QString& searchQuery() const { return _searchQuery; }
    bool isCreating() const { return _isCreating; }
    bool createFormShown() const { return _showCreateForm; }
    const std::optional<Tag>& selectedParent() const { return _selectedParent; }
    const std::optional<QStringList>& answer() const { return _answer; }

    void _toggleTag(const Tag& tag);
    void _setSelectedParent(std::optional<Tag> parent);
    void _setCreateFormShown(bool shown);
    // What the search timer does when it fires.
    void _applySearch();
    QCoro::Task<> _createNewTag();
    void _finish();

    QLineEdit* searchInput() const { return _searchInput; }
    QLineEdit* nameInput() const { return _nameInput; }
    QToolButton* createButton() const { return _createButton; }
    QPushButton* doneButton() const { return _doneButton; }
    QLabel* countBadge() const { return _countBadge; }
    ShelfPickerTree* treeView() const { return _tree; }
    QWidget* emptyState() const { return _emptyState; }
    QTimer* searchDebounce() const { return _searchDebounce; }

    QSize sizeHint() const override;

protected:
    QWidget* initialFocus() const override;

private:
    void refresh();
    QWidget* buildCreateSection();

    CatalogueBackend& _catalogue;
    TranslateFn _translate;
    QStringList _selectedIds;
    QList<Tag> _tags;
    QString _searchQuery;
    bool _isCreating = false;
    bool _showCreateForm = false;
    std::optional<Tag> _selectedParent;
    std::optional<QStringList> _answer;

    QLineEdit* _searchInput = nullptr;
    QLineEdit* _nameInput = nullptr;
    QTimer* _searchDebounce = nullptr;
    ShelfPickerTree* _tree = nullptr;
    QWidget* _emptyState = nullptr;
    QWidget* _createForm = nullptr;
    QToolButton* _foldArrow = nullptr;
    QToolButton* _parentButton = nullptr;
    QToolButton* _createButton = nullptr;
    ProgressSpinner* _createSpinner = nullptr;
    QWidget* _parentLine = nullptr;
    QLabel* _parentPath = nullptr;
    QLabel* _countBadge = nullptr;
    QPushButton* _doneButton = nullptr;
};
