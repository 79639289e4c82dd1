#pragma once

// The collection field of the book form: the chosen collections as removable chips, and an input
// that suggests the library's collections and creates a new one when the typed name matches none.
// The owner gets the whole selection after every change and decides what to store.

#include <functional>

#include <QList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/collection.h"
#include "utils/translation_lookup.h"

class ChipFlowLayout;
class CollectionsBackend;
class QCompleter;
class QLineEdit;
class QStandardItemModel;
class QToolButton;

class CollectionSelector final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollectionSelector)

public:
    using CollectionsChanged = std::function<void(const QList<Collection>&)>;

    CollectionSelector(CollectionsBackend& collections, TranslateFn translate, QList<Collection> selected,
                       CollectionsChanged onChanged, QWidget* parent = nullptr);

    // The owner's new list replaces the field's own selection.
    void setSelectedCollections(const QList<Collection>& selected);
    const QList<Collection>& currentSelection() const { return _currentSelection; }

    void _addExisting(const Collection& collection);
    void _removeCollection(const Collection& collection);
    QCoro::Task<> _addFromText();
    // The suggestions for a typed text, in the backend's order.
    QCoro::Task<QList<Collection>> _suggestionsFor(QString text);

    QLineEdit* input() const { return _input; }
    QToolButton* addButton() const { return _add; }
    QCompleter* completer() const { return _completer; }
    // The collections the completer offers now.
    const QList<Collection>& suggestions() const { return _suggestions; }

signals:
    // Once the suggestions for the current text are in place.
    void suggestionsShown();

private:
    bool _isSelected(const Collection& collection) const;
    void rebuildChips();
    QString displayName(const Collection& collection) const;
    QCoro::Task<> refreshSuggestions(QString text);

    CollectionsBackend& _collections;
    TranslateFn _translate;
    CollectionsChanged _onChanged;
    QList<Collection> _currentSelection;
    QList<Collection> _suggestions;
    QLineEdit* _input = nullptr;
    QToolButton* _add = nullptr;
    QCompleter* _completer = nullptr;
    QStandardItemModel* _model = nullptr;
    QWidget* _chipBox = nullptr;
    ChipFlowLayout* _chips = nullptr;
};
