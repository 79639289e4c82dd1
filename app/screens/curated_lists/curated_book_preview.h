#pragma once

// A short list of a curated list's books, one line each, with a mark on those the library
// already holds: the first few at first, all of them after "see all". Shipped lists are small,
// so each line is a widget of its own.

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

#include "models/curated_list.h"
#include "utils/translation_lookup.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

class CuratedBookPreview final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CuratedBookPreview)

public:
    // `ownedIndexes`: positions in `books`; `expandedMaxHeight`: none lets the expanded rows take
    // their full height.
    CuratedBookPreview(QList<CuratedBook> books, QSet<int> ownedIndexes, int initialCount, std::optional<int> expandedMaxHeight,
                       TranslateFn translate, QWidget* parent = nullptr);

    // The book's display title, else its ISBN as the list writes it.
    static QString displayTitle(const CuratedBook& book);

    bool showsAll() const { return _showAll; }
    void setShowAll(bool on);
    int shownRows() const;
    // Null when every book is shown without it.
    QPushButton* toggleButton() const { return _toggle; }
    // Set only while expanded with a height limit.
    QScrollArea* scrollBox() const { return _scroll; }
    // The rows shown, top to bottom (each named "curatedPreviewRow").
    QList<QWidget*> rows() const;

private:
    void rebuild();
    QWidget* buildRow(const CuratedBook& book, bool owned, QWidget* parent) const;

    QList<CuratedBook> _books;
    QSet<int> _owned;
    int _initialCount;
    std::optional<int> _maxHeight;
    TranslateFn _translate;
    bool _showAll = false;
    QVBoxLayout* _layout = nullptr;
    QWidget* _content = nullptr;
    QPushButton* _toggle = nullptr;
    QScrollArea* _scroll = nullptr;
};
