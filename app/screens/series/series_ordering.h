#pragma once

// Ordering the volumes of a series: moving one volume and renumbering them all 1 to n, storing
// only the numbers that changed, and the dialog that edits one volume number.

#include <optional>
#include <variant>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "models/collection_book.h"
#include "utils/translation_lookup.h"

class CollectionsBackend;
class QWidget;

// The editor's answer; an absent volume removes the number.
struct VolumeEditResult {
    std::optional<int> volume;
};

namespace series_ordering {

// `to` is a drop position: the gap before which the item lands, counted before the removal.
QList<CollectionBook> reorderedSequentialVolumes(const QList<CollectionBook>& books, int from, int to);

// Writes position + 1 for every book whose previous number differs, in order, one at a time.
// The first refused write ends it: its error goes to the caller and the writes before it stay.
QCoro::Task<> persistVolumeNumbers(CollectionsBackend& backend, QString collectionId, QList<CollectionBook> reordered,
                                   QList<CollectionBook> previous);

// What the editor's field means: a number of at least 0, removal (empty), or nothing valid.
struct InvalidVolume {};
std::variant<VolumeEditResult, InvalidVolume> parseVolumeText(const QString& text);

// "series_edit_volume" with the current number; nothing when cancelled or the text was invalid
// (then "series_invalid_volume" is shown).
QCoro::Task<std::optional<VolumeEditResult>> showVolumeEditor(QWidget* context, std::optional<int> current,
                                                              TranslateFn translate);

}  // namespace series_ordering
