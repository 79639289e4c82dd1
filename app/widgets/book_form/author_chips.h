#pragma once

// The author list of the book forms: an input with suggestions from the library's authors, an
// add button, and one removable chip per name. The forms add text left in the input when they
// save, so a typed name is never lost.

#include <QStringList>
#include <QWidget>

class ChipFlowLayout;
class QCompleter;
class QLineEdit;
class QStringListModel;
class QToolButton;

class AuthorChipsEditor final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthorChipsEditor)

public:
    struct Texts {
        QString hint, hintAdd, addTooltip, removeTooltip;
    };
    explicit AuthorChipsEditor(Texts texts, QWidget* parent = nullptr);

    const QStringList& authors() const { return _authors; }
    // Replaces the list (no signal).
    void setAuthors(const QStringList& authors);
    void setSuggestions(const QStringList& allAuthors);
    QLineEdit* input() const { return _input; }
    // Adds the input's trimmed text unless empty or already listed, then empties the input.
    void addFromInput();

signals:
    void authorsChanged(const QStringList& authors);

private:
    void rebuildChips();

    Texts _texts;
    QStringList _authors;
    QLineEdit* _input = nullptr;
    QToolButton* _add = nullptr;
    QCompleter* _completer = nullptr;
    QStringListModel* _suggestions = nullptr;
    QWidget* _chipBox = nullptr;
    ChipFlowLayout* _chips = nullptr;
};
