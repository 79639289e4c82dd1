#pragma once

// The genre field of the book form: the fixed genre table as chips, selected after the owner's
// shelf references. Choosing a genre finds or creates its shelf chain under the genre root shelf
// and adds the leaf shelf's name; unchoosing drops every reference that names the genre (or one
// of its sub-genres) in any interface language. The field keeps no selection of its own.

#include <functional>
#include <optional>
#include <vector>

#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "utils/book_genres.h"
#include "utils/translation_lookup.h"

class CatalogueBackend;
class ChipFlowLayout;
class QLabel;
class QPushButton;

class GenreChipsSelector final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GenreChipsSelector)

public:
    using TagsChanged = std::function<void(const QStringList&)>;

    GenreChipsSelector(CatalogueBackend& catalogue, TranslateFn translate, TranslateByLocaleFn translateByLocale,
                       QStringList selectedTags, TagsChanged onTagsChanged, QWidget* parent = nullptr);

    // The owner's current list of references.
    void setSelectedTags(const QStringList& selectedTags);
    void setOnTagsChanged(TagsChanged onTagsChanged) { _onTagsChanged = std::move(onTagsChanged); }
    const QStringList& selectedTags() const { return _selectedTags; }

    const std::optional<QString>& pendingGenreKey() const { return _pendingGenreKey; }
    // The top genre whose sub-genres are offered, if any.
    std::optional<BookGenre> _expanded() const;
    bool _isSelected(const BookGenre& genre) const;
    QCoro::Task<> _toggle(BookGenre genre);
    // The chip of a genre key; null when not shown.
    QPushButton* chip(const QString& key) const;

private:
    void rebuild();
    QStringList _withoutGenre(const QStringList& tags, const BookGenre& genre) const;
    QPushButton* buildChip(const BookGenre& genre, QWidget* box);

    CatalogueBackend& _catalogue;
    TranslateFn _translate;
    TranslateByLocaleFn _translateByLocale;
    QStringList _selectedTags;
    TagsChanged _onTagsChanged;
    std::optional<QString> _pendingGenreKey;
    // The chip to give the focus back to once it is rebuilt and enabled.
    QString _focusedChip;
    std::vector<BookGenre> _selected;
    QWidget* _topBox = nullptr;
    ChipFlowLayout* _topChips = nullptr;
    QLabel* _refine = nullptr;
    QWidget* _subBox = nullptr;
    ChipFlowLayout* _subChips = nullptr;
};
