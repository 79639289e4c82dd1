/*
 * Edits a list of author names through an input with suggestions and one removable chip per name.
 * The name list is the single source: adding, removing and setting change it first and then
 * rebuild all chips from it. User changes are also reported with the whole new list, while setting
 * the list from outside is silent.
 */
#include "widgets/book_form/author_chips.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/book_form/chip_flow_layout.h"
#include "widgets/book_form/status_chips.h"
#include "widgets/controls/material_icon.h"

AuthorChipsEditor::AuthorChipsEditor(Texts texts, QWidget* parent) : QWidget(parent), _texts(std::move(texts)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    _input = new QLineEdit(this);
    _input->setObjectName(QStringLiteral("authorInput"));
    _input->setPlaceholderText(_texts.hint);
    _input->setAccessibleName(_texts.hint);
    row->addWidget(_input, 1);
    _add = new QToolButton(this);
    _add->setObjectName(QStringLiteral("authorAddButton"));
    _add->setIcon(material_icon::icon(QStringLiteral("add"), palette().color(QPalette::Highlight), 22));
    _add->setToolTip(_texts.addTooltip);
    _add->setAccessibleName(_texts.addTooltip);
    _add->setAutoRaise(true);
    row->addWidget(_add);
    column->addLayout(row);
    _chipBox = new QWidget(this);
    _chipBox->setObjectName(QStringLiteral("authorChips"));
    _chips = new ChipFlowLayout(_chipBox, 6);
    column->addWidget(_chipBox);
    // Stays hidden until there is a name, so an empty list takes no space below the input.
    _chipBox->hide();

    _suggestions = new QStringListModel(this);
    _completer = new QCompleter(_suggestions, this);
    _completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Matches anywhere in the name and ignores case, so "hugo" finds "Victor Hugo".
    _completer->setFilterMode(Qt::MatchContains);
    _completer->setCompletionMode(QCompleter::PopupCompletion);
    _input->setCompleter(_completer);

    connect(_add, &QToolButton::clicked, this, [this] { addFromInput(); });
    connect(_input, &QLineEdit::returnPressed, this, [this] {
        // A suggestion's Enter only fills the input; the next Enter adds it.
        if (_completer->popup() && _completer->popup()->isVisible()) return;
        addFromInput();
        _input->setFocus(Qt::OtherFocusReason);
    });
}

void AuthorChipsEditor::setAuthors(const QStringList& authors) {
    _authors = authors;
    rebuildChips();
}

void AuthorChipsEditor::setSuggestions(const QStringList& allAuthors) { _suggestions->setStringList(allAuthors); }

// Names are compared exactly, including case. A name already listed is not added again, but the
// input is still emptied and the signal still sent.
void AuthorChipsEditor::addFromInput() {
    const QString name = _input->text().trimmed();
    if (name.isEmpty()) return;
    if (!_authors.contains(name)) _authors.append(name);
    // The completer may refill the input after Enter; empty it once that is done too.
    _input->clear();
    QMetaObject::invokeMethod(_input, &QLineEdit::clear, Qt::QueuedConnection);
    rebuildChips();
    emit authorsChanged(_authors);
}

void AuthorChipsEditor::rebuildChips() {
    // Chips are deleted later, not at once, because this can run inside the click of one of them.
    _chips->clear();
    _input->setPlaceholderText(_authors.isEmpty() ? _texts.hint : _texts.hintAdd);
    const QColor primary = palette().color(QPalette::Highlight);
    for (const QString& name : _authors) {
        auto* chip = new QPushButton(name, _chipBox);
        chip->setObjectName(QStringLiteral("authorChip"));
        chip->setIcon(material_icon::icon(QStringLiteral("close"), primary, 16));
        // Puts the close icon after the name instead of before it.
        chip->setLayoutDirection(Qt::RightToLeft);
        chip->setToolTip(_texts.removeTooltip);
        chip->setAccessibleName(name);
        chip->setStyleSheet(book_form::chipStyle(primary, true));
        // The name is captured by value, since the list it came from changes here and the chip
        // itself is on its way out.
        connect(chip, &QPushButton::clicked, this, [this, name] {
            _authors.removeAll(name);
            rebuildChips();
            emit authorsChanged(_authors);
        });
        _chips->addWidget(chip);
    }
    _chipBox->setVisible(!_authors.isEmpty());
    // The number of chip rows may have changed, so the surrounding layout has to ask for the
    // height again.
    _chipBox->updateGeometry();
}
