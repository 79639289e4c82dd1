/*
 * Shows the genre table as chips in two groups and turns clicks into changes of the owner's
 * references. The selected genres are derived from _selectedTags at each rebuild, which also makes
 * the chips anew. A click reaches _toggle through a queued call; it either drops references at
 * once or waits for the shelf chain while _pendingGenreKey keeps the chips disabled. A successful
 * change rebuilds first and then calls the owner. Chips are found again by object names that hold
 * the genre key.
 */
#include "widgets/book_form/genre_chips_selector.h"

#include <algorithm>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/tag.h"
#include "services/genre_tag_service.h"
#include "theme/font_scale.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_form/chip_flow_layout.h"
#include "widgets/book_form/form_parts.h"
#include "widgets/book_form/removable_chip.h"
#include "widgets/book_form/status_chips.h"
#include "widgets/controls/material_icon.h"

GenreChipsSelector::GenreChipsSelector(CatalogueBackend& catalogue, TranslateFn translate, TranslateByLocaleFn translateByLocale,
                                       QStringList selectedTags, TagsChanged onTagsChanged, QWidget* parent)
    : QWidget(parent),
      _catalogue(catalogue),
      _translate(std::move(translate)),
      _translateByLocale(std::move(translateByLocale)),
      _selectedTags(std::move(selectedTags)),
      _onTagsChanged(std::move(onTagsChanged)) {
    setObjectName(QStringLiteral("genreChipsSelector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QWidget* label = book_form::sectionLabel(_translate(QStringLiteral("genre_picker_label")), QStringLiteral("category"),
                                             _translate(QStringLiteral("genre_picker_helper")), this);
    label->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(label);
    _topBox = new QWidget(this);
    _topBox->setObjectName(QStringLiteral("genreTopChips"));
    _topChips = new ChipFlowLayout(_topBox, 8);
    column->addWidget(_topBox);
    _refine = new QLabel(_translate(QStringLiteral("genre_refine")), this);
    _refine->setObjectName(QStringLiteral("genreRefine"));
    _refine->setTextFormat(Qt::PlainText);
    QFont small = _refine->font();
    scaleFont(small, 0.9);
    _refine->setFont(small);
    _refine->setStyleSheet(style_sheets::ink(ThemeData::current().colors.onSurfaceVariant.name()));
    column->addWidget(_refine);
    _subBox = new QWidget(this);
    _subBox->setObjectName(QStringLiteral("genreSubChips"));
    _subChips = new ChipFlowLayout(_subBox, 8);
    column->addWidget(_subBox);
    rebuild();
}

// Does not call _onTagsChanged, so an owner may call this from within that callback without a
// loop.
void GenreChipsSelector::setSelectedTags(const QStringList& selectedTags) {
    _selectedTags = selectedTags;
    rebuild();
}

bool GenreChipsSelector::_isSelected(const BookGenre& genre) const {
    return std::any_of(_selected.begin(), _selected.end(), [&](const BookGenre& g) { return g.key() == genre.key(); });
}

// The first selected genre that leads to a top genre with sub-genres wins, so one group at most is
// unfolded.
std::optional<BookGenre> GenreChipsSelector::_expanded() const {
    for (const BookGenre& genre : _selected) {
        // A genre without a parent is a top genre and stands for itself.
        const BookGenre top = book_genres::parentOfGenre(genre).value_or(genre);
        // The table's own entry holds the sub-genres.
        for (const BookGenre& candidate : book_genres::bookGenres()) {
            if (candidate.key() == top.key() && !candidate.subGenres().empty()) return candidate;
        }
    }
    return std::nullopt;
}

QPushButton* GenreChipsSelector::chip(const QString& key) const {
    return findChild<QPushButton*>(QStringLiteral("genreChip:") + key);
}

QPushButton* GenreChipsSelector::buildChip(const BookGenre& genre, QWidget* box) {
    const bool selected = _isSelected(genre);
    // An empty optional equals no key, so no chip counts as pending when nothing is being
    // resolved.
    const bool pending = _pendingGenreKey == genre.key();
    const QColor primary = palette().color(QPalette::Highlight);
    const QColor text = palette().color(QPalette::ButtonText);
    auto* chip = new QPushButton(book_genres::genreLabel(_translate, genre), box);
    chip->setObjectName(QStringLiteral("genreChip:") + genre.key());
    chip->setCheckable(true);
    chip->setChecked(selected);
    // Otherwise Enter elsewhere in a dialog could press the chip.
    chip->setAutoDefault(false);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setAccessibleName(chip->text());
    chip->setStyleSheet(book_form::chipStyle(primary, selected));
    // One pending genre disables all chips, not just its own.
    chip->setEnabled(!_pendingGenreKey);
    if (pending) {
        // The spinner sits where the icon would be.
        chip->setIconSize(QSize(16, 16));
        // The transparent icon keeps the spinner's room, so the label does not run under it.
        QPixmap blank(16, 16);
        blank.fill(Qt::transparent);
        chip->setIcon(QIcon(blank));
        auto* spinner = new ProgressSpinner(primary, 16, 2.0, chip);
        spinner->setObjectName(QStringLiteral("genrePending"));
        spinner->move(12, 6);
    } else if (genre.icon()) {
        chip->setIcon(material_icon::icon(*genre.icon(), selected ? primary : text, 18));
    } else if (selected) {
        chip->setIcon(material_icon::icon(QStringLiteral("check"), primary, 16));
    }
    // The click comes long after this method has returned, so the lambda needs its own copy.
    const BookGenre copy = genre;
    connect(chip, &QPushButton::clicked, this, [this, copy] {
        // Keeps the chip's look until the owner's list says otherwise.
        QMetaObject::invokeMethod(this, [this, copy] { zone::spawn(_toggle(copy)); }, Qt::QueuedConnection);
    });
    return chip;
}

void GenreChipsSelector::rebuild() {
    _selected = book_genres::selectedGenres(_selectedTags, _translateByLocale);
    // The focus stays on the chip that had it, across a rebuild and a pending choice alike.
    if (QApplication::focusWidget() != this) _focusedChip.clear();
    // An empty name leaves the remembered one alone: the chip that had the focus before a pending
    // choice must outlast the rebuilds in between.
    if (const QString name = book_form::dropChips(_topChips, this); !name.isEmpty()) _focusedChip = name;
    for (const BookGenre& genre : book_genres::bookGenres()) _topChips->addWidget(buildChip(genre, _topBox));
    if (const QString name = book_form::dropChips(_subChips, this); !name.isEmpty()) _focusedChip = name;
    const std::optional<BookGenre> expanded = _expanded();
    if (expanded) {
        for (const BookGenre& sub : expanded->subGenres()) _subChips->addWidget(buildChip(sub, _subBox));
    }
    // The line and the box below it show only when a top genre is unfolded.
    _refine->setVisible(expanded.has_value());
    _subBox->setVisible(expanded.has_value());
    _topBox->updateGeometry();
    _subBox->updateGeometry();
    if (_focusedChip.isEmpty()) return;
    QPushButton* again = findChild<QPushButton*>(_focusedChip);
    // While a genre is pending the chips are disabled, so this returns with _focusedChip still set
    // and a later rebuild gives the focus back. isVisibleTo also works when the form itself is not
    // on screen yet.
    if (!again || !again->isEnabled() || !again->parentWidget()->isVisibleTo(this)) return;
    // A new chip is shown by its layout only later; the focus needs it shown now.
    again->show();
    again->setFocus(Qt::OtherFocusReason);
    _focusedChip.clear();
}

// Tags are compared trimmed and in lower case, so " Fantasy " is dropped for the alias "fantasy".
// The rest keep their order and spelling.
QStringList GenreChipsSelector::_withoutGenre(const QStringList& tags, const BookGenre& genre) const {
    const QSet<QString> aliases = book_genres::genreAliases(genre.key(), _translateByLocale);
    QStringList kept;
    for (const QString& tag : tags) {
        if (!aliases.contains(tag.trimmed().toLower())) kept.append(tag);
    }
    return kept;
}

// The genre is taken by value because the coroutine still needs it after the caller has gone on.
QCoro::Task<> GenreChipsSelector::_toggle(BookGenre genre) {
    if (_pendingGenreKey) co_return;
    if (_isSelected(genre)) {
        QStringList remaining = _withoutGenre(_selectedTags, genre);
        // A top genre takes its sub-genres with it.
        for (const BookGenre& top : book_genres::bookGenres()) {
            // For a sub-genre no top key matches, so only its own references go.
            if (top.key() != genre.key()) continue;
            for (const BookGenre& sub : top.subGenres()) remaining = _withoutGenre(remaining, sub);
        }
        _selectedTags = remaining;
        rebuild();
        if (_onTagsChanged) _onTagsChanged(remaining);
        co_return;
    }
    // Set before the rebuild, which reads it to disable the chips and show the spinner.
    _pendingGenreKey = genre.key();
    rebuild();
    // The chain runs from the root down: root and genre for a top genre; root, parent and genre
    // for a sub-genre.
    QStringList chain{_translate(QStringLiteral("genre_root"))};
    if (const std::optional<BookGenre> parent = book_genres::parentOfGenre(genre))
        chain.append(book_genres::genreLabel(_translate, *parent));
    chain.append(book_genres::genreLabel(_translate, genre));
    // The form may be closed during the wait; no member may be touched before this pointer is
    // checked.
    QPointer<GenreChipsSelector> self(this);
    GenreTagService service(_catalogue);
    std::optional<Tag> leaf;
    try {
        leaf = co_await service.resolveShelfChain(chain);
    } catch (...) {
        // Reported below, without the failure's text.
    }
    if (!self) co_return;
    if (leaf) {
        // Read after the wait, so a list set by the owner in the meantime is extended, not
        // overwritten. A name already in it is not added twice.
        QStringList updated = _selectedTags;
        if (!updated.contains(leaf->name())) updated.append(leaf->name());
        _selectedTags = updated;
        // Cleared before the rebuild, or the new chips would come out disabled.
        _pendingGenreKey.reset();
        rebuild();
        if (_onTagsChanged) _onTagsChanged(updated);
        co_return;
    }
    // On failure the references stay as they are and the owner is not called.
    AppSnackBar::error(this, _translate(QStringLiteral("tag_creation_error")));
    _pendingGenreKey.reset();
    rebuild();
}
