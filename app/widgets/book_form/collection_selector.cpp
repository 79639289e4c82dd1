/*
 * Lets the user pick collections by typing: edits load matching suggestions, and Enter or the add
 * button selects a collection of that name or creates one. Backend calls are coroutines that may
 * finish after the widget is gone or the text has changed, so each checks this before touching
 * members. Every change of the selection rebuilds the chips, and those made by the user also
 * report the whole list to the callback.
 */
#include "widgets/book_form/collection_selector.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include "backends/collections_backend.h"
#include "utils/collection_display.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_form/chip_flow_layout.h"
#include "widgets/book_form/form_parts.h"
#include "widgets/book_form/removable_chip.h"
#include "widgets/controls/material_icon.h"

CollectionSelector::CollectionSelector(CollectionsBackend& collections, TranslateFn translate,
                                       QList<Collection> selected, CollectionsChanged onChanged, QWidget* parent)
    : QWidget(parent),
      _collections(collections),
      _translate(std::move(translate)),
      _onChanged(std::move(onChanged)),
      _currentSelection(std::move(selected)) {
    setObjectName(QStringLiteral("collectionSelector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(book_form::sectionLabel(_translate(QStringLiteral("collections_label")), QStringLiteral("folder"),
                                              _translate(QStringLiteral("collections_helper")), this));
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    _input = new QLineEdit(this);
    _input->setObjectName(QStringLiteral("collectionInput"));
    _input->setPlaceholderText(_translate(QStringLiteral("add_collection_hint")));
    _input->setAccessibleName(_input->placeholderText());
    row->addWidget(_input, 1);
    _add = new QToolButton(this);
    _add->setObjectName(QStringLiteral("collectionAddButton"));
    _add->setIcon(material_icon::icon(QStringLiteral("add"), palette().color(QPalette::Highlight), 22));
    _add->setToolTip(_translate(QStringLiteral("add_collection")));
    _add->setAccessibleName(_add->toolTip());
    _add->setAutoRaise(true);
    row->addWidget(_add);
    column->addLayout(row);
    _chipBox = new QWidget(this);
    _chipBox->setObjectName(QStringLiteral("collectionChips"));
    _chips = new ChipFlowLayout(_chipBox, 8);
    column->addWidget(_chipBox);

    _model = new QStandardItemModel(this);
    _completer = new QCompleter(_model, this);
    // The model holds the matches already; the popup shows all of them.
    _completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    // Attached with setWidget and not as the line edit's completer, so the input does not filter
    // or open the popup by itself; refreshSuggestions() does that.
    _completer->setWidget(_input);
    // The row carries the collection's id, which is looked up among the suggestions last shown.
    // Adding is queued so the completer can finish its own handling before the input is cleared,
    // and works on a copy because the suggestions may be replaced meanwhile.
    connect(_completer, qOverload<const QModelIndex&>(&QCompleter::activated), this, [this](const QModelIndex& index) {
        const QString id = index.data(Qt::UserRole).toString();
        for (const Collection& c : std::as_const(_suggestions)) {
            if (c.id() == id) {
                const Collection chosen = c;
                QMetaObject::invokeMethod(this, [this, chosen] { _addExisting(chosen); }, Qt::QueuedConnection);
                return;
            }
        }
    });
    // textEdited reports typing only, so clearing the input from code does not start another
    // search.
    connect(_input, &QLineEdit::textEdited, this, [this](const QString& text) { zone::spawn(refreshSuggestions(text)); });
    connect(_add, &QToolButton::clicked, this, [this] { zone::spawn(_addFromText()); });
    connect(_input, &QLineEdit::returnPressed, this, [this] {
        // With the popup open, Enter belongs to the suggestion and must not also add the typed
        // text.
        if (_completer->popup() && _completer->popup()->isVisible()) return;
        zone::spawn(_addFromText());
        _input->setFocus(Qt::OtherFocusReason);
    });
    rebuildChips();
}

// Does not call the change callback, so a form can set its own list without hearing it back.
void CollectionSelector::setSelectedCollections(const QList<Collection>& selected) {
    _currentSelection = selected;
    rebuildChips();
}

QString CollectionSelector::displayName(const Collection& collection) const {
    return collection_display::collectionDisplayName(_translate, collection.source(), collection.name());
}

// Takes the text by value, since a reference could dangle across the wait. Empty text and a failed
// load both give an empty list.
QCoro::Task<QList<Collection>> CollectionSelector::_suggestionsFor(QString text) {
    QList<Collection> found;
    if (text.isEmpty()) co_return found;
    QPointer<CollectionSelector> self(this);
    CollectionsBackend& backend = _collections;
    QList<Collection> all;
    try {
        all = co_await backend.getCollections();
    } catch (...) {
        co_return found;
    }
    // The widget may have been destroyed during the wait, so members are off limits until this
    // check.
    if (!self) co_return found;
    const QString wanted = text.toLower();
    for (const Collection& c : std::as_const(all)) {
        // Compares with the name as displayed, ignoring case, and leaves out what is already
        // selected.
        if (!_isSelected(c) && displayName(c).toLower().contains(wanted)) found.append(c);
    }
    co_return found;
}

// Runs once per edit, and the answers may arrive in any order. If the one for "po" comes when the
// input already reads "poe", it is dropped.
QCoro::Task<> CollectionSelector::refreshSuggestions(QString text) {
    QPointer<CollectionSelector> self(this);
    const QList<Collection> found = co_await _suggestionsFor(text);
    // A later keystroke brings its own answer.
    if (!self || _input->text() != text) co_return;
    // Kept in step with the model, because choosing a row looks its id up in this list.
    _suggestions = found;
    _model->clear();
    for (const Collection& c : found) {
        auto* item = new QStandardItem(displayName(c));
        item->setData(c.id(), Qt::UserRole);
        _model->appendRow(item);
    }
    if (found.isEmpty()) {
        if (_completer->popup()) _completer->popup()->hide();
    } else if (_input->hasFocus() || _input->isVisible()) {
        // The empty prefix keeps the completer from filtering again what has already been matched.
        _completer->setCompletionPrefix(QString());
        _completer->complete();
    }
    // Sent also when nothing was found, but not for an answer that was dropped.
    emit suggestionsShown();
}

// Identity is the id alone, so two objects with the same id count as one collection even if their
// names differ.
bool CollectionSelector::_isSelected(const Collection& collection) const {
    return std::any_of(_currentSelection.begin(), _currentSelection.end(),
                       [&](const Collection& c) { return c.id() == collection.id(); });
}

// Checks the selection again because this runs later than the choice, after a queued call or a
// wait, and the collection may have been added in between.
void CollectionSelector::_addExisting(const Collection& collection) {
    if (_isSelected(collection)) return;
    _currentSelection.append(collection);
    rebuildChips();
    if (_onChanged) _onChanged(_currentSelection);
    _input->clear();
    if (_completer->popup()) _completer->popup()->hide();
}

void CollectionSelector::_removeCollection(const Collection& collection) {
    _currentSelection.removeIf([&](const Collection& c) { return c.id() == collection.id(); });
    rebuildChips();
    if (_onChanged) _onChanged(_currentSelection);
}

// Looks for an existing collection before creating one, so typing "fiction" selects the one shown
// as "Fiction". The name is read before the first wait; later typing does not alter what is added.
QCoro::Task<> CollectionSelector::_addFromText() {
    const QString name = _input->text().trimmed();
    if (name.isEmpty()) co_return;
    QPointer<CollectionSelector> self(this);
    CollectionsBackend& backend = _collections;
    QList<Collection> all;
    try {
        all = co_await backend.getCollections();
    } catch (...) {
        // Unknown collections: the name is created.
    }
    if (!self) co_return;
    const QString wanted = name.toLower();
    for (const Collection& c : std::as_const(all)) {
        if (displayName(c).toLower() == wanted) {
            _addExisting(c);
            co_return;
        }
    }
    // Stays empty when the creation throws, which is how the code below tells failure from
    // success.
    std::optional<Collection> created;
    QString failure;
    try {
        created = co_await backend.createCollection(name, std::nullopt);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // The second wait needs its own check, before the widget is used as the message's parent.
    if (!self) co_return;
    if (!created) {
        AppSnackBar::error(this, _translate(QStringLiteral("error_creating_collection")) + QStringLiteral(": ") + failure);
        // The input is not cleared here, so the user can try the same name again.
        co_return;
    }
    _addExisting(*created);
}

// Builds the chips anew from the selection, in its order; the selection must be up to date before
// the call.
void CollectionSelector::rebuildChips() {
    book_form::dropChips(_chips, this);
    for (const Collection& collection : std::as_const(_currentSelection)) {
        auto* chip = new RemovableChip(QStringLiteral("folder"), displayName(collection), _translate(QStringLiteral("delete")),
                                       _chipBox);
        chip->setObjectName(QStringLiteral("collectionChip"));
        chip->setProperty("collectionId", collection.id());
        // The chip needs its own copy, as the selection list it comes from changes on removal.
        const Collection copy = collection;
        connect(chip, &RemovableChip::removeRequested, this, [this, copy] {
            // Queued, because removing rebuilds the chips while this one is still sending its
            // signal.
            QMetaObject::invokeMethod(this, [this, copy] { _removeCollection(copy); }, Qt::QueuedConnection);
        });
        _chips->addWidget(chip);
    }
    _chipBox->setVisible(!_currentSelection.isEmpty());
    // More or fewer rows change the needed height, so the parent layout is told to measure again.
    _chipBox->updateGeometry();
}
